/*
 * Builds DC6 files from frames of pixels and reads such files back into comparable values, so that
 * a test can hold one against the other. Going out, BuildSpriteDc6 takes each block's stream from
 * the caller or from EncodeTestFrame, which codes a frame row by row through AppendRow. Coming
 * back, ReadSpriteDc6 runs the program's own block decoder and works out which pixels the stream
 * never wrote; SpriteDifference then puts two such readings into words. CellsAroundOrigin takes no
 * part in that path: it computes the expected picture cells straight from the test frames, without
 * the codec. The random frames depend on their arguments alone, so a failing case can be repeated.
 */
#include "sprite/sprite_fixtures.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "common/console.h"
#include "dc6/dc6.h"
#include "fixtures/dc6_fixtures.h"
#include "support/console_capture.h"

namespace tilecast::testing {
namespace {

// Codes one row as alternating runs and closes it with 0x80. The row 5 . . 7 becomes 01 05 82 01
// 07 80; a row that is wholly clear becomes 80 alone.
void AppendRow(ByteList& out, const int* row, int width) {
  int end = width;
  while (end > 0 && row[end - 1] == kClear) --end;  // the end-of-row code stands for these
  for (int c = 0; c < end;) {
    // The pixel at c matches its own kind, so a run is at least 1 long and a transparent code is
    // never 0x80, which would end the row. The cap of 127 keeps literal counts below 0x80 and
    // transparent codes within 0xFF: 200 visible pixels are split into 127 and 73.
    int run = 0;
    const bool clear = row[c] == kClear;
    while (c + run < end && (row[c + run] == kClear) == clear && run < 127) ++run;
    if (clear) {
      out.push_back(static_cast<std::uint8_t>(0x80 + run));
    } else {
      out.push_back(static_cast<std::uint8_t>(run));
      for (int i = 0; i < run; ++i) out.push_back(static_cast<std::uint8_t>(row[c + i]));
    }
    c += run;
  }
  out.push_back(0x80);
}

}  // namespace

// Two 1 x 1 frames at offsets 0,0 and 3,-2 give left 0, right 4, top -2, bottom 1: cells of 4 x 3,
// the first pixel at 0,2 and the second at 3,0. The right and bottom edges are exclusive.
SpriteCells CellsAroundOrigin(const SpriteTestFile& sprite, std::uint8_t fill) {
  // The box, in the sprite's coordinates: a frame's rows run from offset_y - height + 1 to offset_y.
  int left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (const SpriteTestFrame& f : sprite.blocks) {
    // An empty frame does not stretch the box, yet it still gets a cell of plain fill below, so
    // cell numbers match block numbers. With nothing but empty frames the cells keep their default
    // 1 x 1.
    if (f.width <= 0 || f.height <= 0) continue;
    const int frame_top = f.offset_y - f.height + 1;
    left = any ? std::min(left, f.offset_x) : f.offset_x;
    top = any ? std::min(top, frame_top) : frame_top;
    right = any ? std::max(right, f.offset_x + f.width) : f.offset_x + f.width;
    bottom = any ? std::max(bottom, f.offset_y + 1) : f.offset_y + 1;
    any = true;
  }
  SpriteCells cells;
  if (any) {
    cells.width = right - left;
    cells.height = bottom - top;
  }
  for (const SpriteTestFrame& f : sprite.blocks) {
    ByteList cell(static_cast<std::size_t>(cells.width) * static_cast<std::size_t>(cells.height), fill);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const int pixel = f.pixels[static_cast<std::size_t>(y * f.width + x)];
        const int cell_x = f.offset_x - left + x;
        const int cell_y = f.offset_y - f.height + 1 - top + y;
        if (pixel != kClear) cell[static_cast<std::size_t>(cell_y * cells.width + cell_x)] = static_cast<std::uint8_t>(pixel);
      }
    cells.cells.push_back(std::move(cell));
  }
  return cells;
}

ByteList EncodeTestFrame(const SpriteTestFrame& frame) {
  ByteList out;
  // Rows are stored bottom first in the stream, while the pixels are held top first.
  for (int r = frame.height - 1; r >= 0; --r) {
    // A frame without columns still codes an end-of-row for each of its rows.
    if (frame.width == 0) {
      out.push_back(0x80);
      continue;
    }
    AppendRow(out, frame.pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(frame.width),
              frame.width);
  }
  return out;
}

ByteList BuildSpriteDc6(const SpriteTestFile& sprite, const std::vector<ByteList>& streams) {
  fixtures::Dc6File file;
  file.flags = static_cast<std::int32_t>(sprite.flags);
  file.encoding = static_cast<std::int32_t>(sprite.encoding);
  file.termination = sprite.termination;
  file.directions = sprite.directions;
  // The count per direction, not the total; neither count is checked against the number of blocks,
  // so tests can describe odd headers such as 0 directions.
  file.block_count = sprite.frames;
  for (std::size_t i = 0; i < sprite.blocks.size(); ++i) {
    const SpriteTestFrame& f = sprite.blocks[i];
    fixtures::Dc6Block block;
    block.width = f.width;
    block.height = f.height;
    block.offset_x = f.offset_x;
    block.offset_y = f.offset_y;
    block.flip = static_cast<std::int32_t>(f.flip);
    block.reserved = static_cast<std::int32_t>(f.reserved);
    // The index decides, not the content: an empty stream passed for block i is used as it is and
    // leaves the frame undrawn.
    block.stream = i < streams.size() ? streams[i] : EncodeTestFrame(f);
    block.trailer.assign(sprite.termination.begin() + 1, sprite.termination.end());
    file.blocks.push_back(std::move(block));
  }
  return fixtures::BuildDc6(file);
}

SpriteTestFile SpriteOf(int directions, int frames, const std::vector<SpriteTestFrame>& blocks) {
  SpriteTestFile sprite;
  sprite.directions = directions;
  sprite.frames = frames;
  sprite.blocks = blocks;
  return sprite;
}

std::vector<SpriteTestFrame> Animation(int count, std::uint32_t seed, int spread) {
  std::vector<SpriteTestFrame> frames;
  for (int i = 0; i < count; ++i) {
    // Everything about frame i derives from s. With seed 1 and spread 20, frame 1 has s = 7920,
    // hence width 3 + 0 and height 2 + 21. The remainders are taken unsigned and cast to int
    // before spread is subtracted, so that offsets can go negative.
    const std::uint32_t s = seed + static_cast<std::uint32_t>(i) * 7919u;
    frames.push_back(RandomFrame(3 + static_cast<int>(s % 20), 2 + static_cast<int>((s / 20) % 25),
                                 static_cast<int>(s % static_cast<std::uint32_t>(2 * spread + 1)) - spread,
                                 static_cast<int>((s / 7) % static_cast<std::uint32_t>(2 * spread + 1)) - spread, s, 77));
  }
  return frames;
}

SpriteTestFrame RandomFrame(int width, int height, int offset_x, int offset_y, std::uint32_t seed, int avoid,
                            int clear_one_in) {
  // The standard fixes this generator's sequence, and plain remainders are used instead of library
  // distributions, whose results may differ between implementations.
  std::mt19937 random(seed);
  SpriteTestFrame f;
  f.width = width;
  f.height = height;
  f.offset_x = offset_x;
  f.offset_y = offset_y;
  f.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int& p : f.pixels) {
    // The test for 0 comes first: it prevents a division by zero and draws no number.
    if (clear_one_in > 0 && random() % static_cast<unsigned>(clear_one_in) == 0) {
      p = kClear;
      continue;
    }
    // Redraws until the value differs from avoid; the default of -1 matches no value, so the first
    // draw stands.
    do p = static_cast<int>(random() % 256);
    while (p == avoid);
  }
  return f;
}

ReadSprite ReadSpriteDc6(const ByteList& file) {
  ConversionState state;
  ConsoleCapture console;
  state.console = console.file();
  const LoadedDc6 dc6 = GetSpriteInfoDC6(file);
  ReadSprite sprite;
  const ByteView data(file);
  // Fields are kept in 64 bits, so unsigned values such as 0xFFFFFFFF and negative ones both
  // survive unchanged.
  sprite.header = {ReadI32LE(data, 0),  ReadU32LE(data, 4),  ReadU32LE(data, 8),
                   ReadU32LE(data, 12), ReadI32LE(data, 16), ReadI32LE(data, 20)};
  ConversionState quiet;
  quiet.console = DiscardingConsole();
  for (int i = 0; i < dc6.block_count; ++i) {
    const ByteView block = dc6.blocks[static_cast<std::size_t>(i)];
    sprite.blocks.push_back({ReadU32LE(block, 0), ReadI32LE(block, 4), ReadI32LE(block, 8), ReadI32LE(block, 12),
                             ReadI32LE(block, 16), ReadU32LE(block, 20)});
    const Dc6Block selected = ReadBlockDC6(block);
    const int w = selected.width, h = selected.height;
    std::vector<int> pixels;
    if (w > 0 && h > 0) {
      // Decoded over two backgrounds, a pixel the stream skips shows 0 in one and 1 in the other,
      // while a written pixel is the same in both. A written 0 reads 0 and 0, and so stays
      // distinct from a transparent pixel.
      ImageBuffer over_0{w, h, Bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0)};
      ImageBuffer over_1{w, h, Bytes(over_0.pixels.size(), 1)};
      DecodeBlockDC6(dc6.termination, state.console, selected.data, selected.length, w, h, over_0, 0, 0);
      // The second pass prints to the discarding console, otherwise each notice would be captured
      // twice.
      DecodeBlockDC6(dc6.termination, quiet.console, selected.data, selected.length, w, h, over_1, 0, 0);
      for (std::size_t p = 0; p < over_0.pixels.size(); ++p)
        pixels.push_back(over_0.pixels[p] == 0 && over_1.pixels[p] == 1 ? kClear : over_0.pixels[p]);
    }
    // Pushed for empty frames too, keeping pixels and blocks in step.
    sprite.pixels.push_back(std::move(pixels));
  }
  sprite.notices = console.Text();
  return sprite;
}

std::string SpriteDifference(const ReadSprite& expected, const ReadSprite& actual) {
  std::ostringstream out;
  for (std::size_t i = 0; i < expected.header.size(); ++i)
    if (expected.header[i] != actual.header[i])
      out << "header field " << i << ": " << expected.header[i] << " became " << actual.header[i] << "\n";
  // Stops here because the loop below indexes both sprites by the same block number.
  if (expected.blocks.size() != actual.blocks.size()) {
    out << expected.blocks.size() << " blocks became " << actual.blocks.size() << "\n";
    return out.str();
  }
  for (std::size_t b = 0; b < expected.blocks.size(); ++b) {
    for (std::size_t i = 0; i < expected.blocks[b].size(); ++i)
      if (expected.blocks[b][i] != actual.blocks[b][i])
        out << "block " << b << " field " << i << ": " << expected.blocks[b][i] << " became " << actual.blocks[b][i]
            << "\n";
    if (expected.pixels[b] != actual.pixels[b]) {
      // Finds the first mismatch; if one list is merely the start of the other, p ends at the
      // shorter one's length.
      std::size_t p = 0;
      while (p < expected.pixels[b].size() && p < actual.pixels[b].size() &&
             expected.pixels[b][p] == actual.pixels[b][p])
        ++p;
      out << "block " << b << ": pixels differ from pixel " << p << "\n";
    }
  }
  if (expected.notices != actual.notices)
    out << "notices \"" << expected.notices << "\" became \"" << actual.notices << "\"\n";
  return out.str();
}

}  // namespace tilecast::testing
