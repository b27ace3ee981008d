// The sprite round trip as a property: a DC6 sprite made from the fuzz bytes
// (several directions, any offsets, flips and termination bytes, streams
// coded by the encoder or given raw) that decodes without notices goes to a
// sheet and a manifest and comes back with every header and block field and
// every pixel, transparent ones included, through a PCX sheet or (for inputs
// of odd length) a PNG one whose transparent index is marked. Then the sheet
// is painted over at random and rebuilt: the frames decode to exactly the
// painted pixels. Every frame lies in its cell of the sheet (the frames of
// the -gif animations), at its offsets from the origin the manifest records.
// A difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/fatal_error.h"
#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fuzz_support.h"
#include "json_memory.h"
#include "pcx/pcx.h"
#include "picture/input_picture.h"
#include "png/png.h"
#include "sprite/sprite.h"

using namespace tilecast;
using fuzzing::FuzzBytes;

namespace {

void Append32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Near the origin, or far out: wild offsets differ from each other and from
// near ones by a million or more, so that they always make the compact
// layout, and the sheet stays small enough to fuzz.
std::int32_t Offset(FuzzBytes& in, bool wild) {
  const std::int32_t near = static_cast<std::int8_t>(in.Next());
  if (!wild) return near;
  const std::uint8_t far = in.Next();
  const std::int32_t magnitude = (1 << 30) + ((far & 0x7F) << 20);
  return ((far & 0x80) != 0 ? -magnitude : magnitude) + near;
}

// One frame's stream: the encoder's codes for pixels from the bytes, or raw bytes.
Bytes FrameStream(FuzzBytes& in, int width, int height, std::uint8_t mode) {
  Bytes stream;
  if ((mode & 1) != 0) {
    const int length = in.Next() % 96;
    for (int i = 0; i < length; ++i) stream.push_back(in.Next());
    return stream;
  }
  ConversionState encoding;
  encoding.transparency = true;
  encoding.transcol = in.Next();
  ImageBuffer pixels{width, height, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  // Few colours make long runs and many transparent pixels.
  const int colours = 1 + (mode >> 4);
  for (std::uint8_t& p : pixels.pixels) p = static_cast<std::uint8_t>(encoding.transcol + in.Next() % colours);
  MemorySink sink(4096);
  EncodeBlockDC6(encoding, pixels.pixels, sink, width, height, width);
  return sink.Contents();
}

Bytes MakeSprite(FuzzBytes& in) {
  const std::int32_t directions = in.Next() % 5;
  const std::int32_t frames = 1 + in.Next() % 6;
  const std::uint8_t termination_mode = in.Next() % 4;
  std::uint8_t termination[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  for (std::uint8_t& t : termination) {
    const std::uint8_t raw = in.Next();
    if (termination_mode == 1) t = raw;
    if (termination_mode == 2) t = 0x80;
    if (termination_mode == 3) t = static_cast<std::uint8_t>(raw % 4 == 0 ? 0x80 : raw % 4);
  }
  Bytes file;
  Append32(file, 6);
  Append32(file, in.Word());
  Append32(file, in.Word());
  file.insert(file.end(), termination, termination + 4);
  Append32(file, static_cast<std::uint32_t>(directions));
  Append32(file, static_cast<std::uint32_t>(frames));
  const int count = (directions == 0 ? 1 : directions) * frames;
  const std::size_t table = file.size();
  for (int i = 0; i < count; ++i) Append32(file, 0);
  for (int i = 0; i < count; ++i) {
    const int width = in.Next() % 24;
    const int height = in.Next() % 24;
    const std::uint8_t place = in.Next();
    const std::int32_t offset_x = Offset(in, (place & 1) != 0);
    const std::int32_t offset_y = Offset(in, (place & 2) != 0);
    const std::uint32_t flip = (place & 4) != 0 ? in.Word() : 0;
    const std::uint32_t reserved = (place & 8) != 0 ? in.Word() : 0;
    const Bytes stream = FrameStream(in, width, height, in.Next());
    const auto start = static_cast<std::uint32_t>(file.size());
    for (int b = 0; b < 4; ++b)
      file[table + 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(b)] =
          static_cast<std::uint8_t>(start >> (8 * b));
    for (std::uint32_t field :
         {flip, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
          static_cast<std::uint32_t>(offset_x), static_cast<std::uint32_t>(offset_y), reserved,
          static_cast<std::uint32_t>(start + 35 + stream.size()), static_cast<std::uint32_t>(stream.size())})
      Append32(file, field);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), termination + 1, termination + 4);
  }
  return file;
}

// Every field but next_block and length, and every pixel (-1 for transparent).
struct Seen {
  std::vector<std::int64_t> fields;
  std::vector<int> pixels;
  bool operator==(const Seen&) const = default;
};

Seen Look(const Bytes& file, std::FILE* console) {
  ConversionState state;
  state.console = console;
  const LoadedDc6 dc6 = GetSpriteInfoDC6(file);
  Seen seen;
  for (std::size_t offset = 0; offset < 24; offset += 4) seen.fields.push_back(ReadU32LE(file, offset));
  ConversionState quiet;
  quiet.console = fuzzing::QuietConsole();
  for (int i = 0; i < dc6.block_count; ++i) {
    const ByteView block = dc6.blocks[static_cast<std::size_t>(i)];
    for (std::size_t offset = 0; offset < 24; offset += 4) seen.fields.push_back(ReadU32LE(block, offset));
    const Dc6Block selected = ReadBlockDC6(block);
    const int w = selected.width, h = selected.height;
    if (w <= 0 || h <= 0) continue;
    ImageBuffer over_0{w, h, Bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0)};
    ImageBuffer over_1{w, h, Bytes(over_0.pixels.size(), 1)};
    DecodeBlockDC6(dc6.termination, state.console, selected.data, selected.length, w, h, over_0, 0, 0);
    DecodeBlockDC6(dc6.termination, quiet.console, selected.data, selected.length, w, h, over_1, 0, 0);
    for (std::size_t p = 0; p < over_0.pixels.size(); ++p)
      seen.pixels.push_back(over_0.pixels[p] == 0 && over_1.pixels[p] == 1 ? -1 : over_0.pixels[p]);
  }
  return seen;
}

class Capture {
 public:
  Capture() : file_(open_memstream(&text_, &size_)) {}
  ~Capture() {
    std::fclose(file_);
    std::free(text_);
  }
  std::FILE* file() const { return file_; }
  bool Empty() {
    std::fflush(file_);
    return size_ == 0;
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// The frames' pixels as a rebuild from `sheet` must give them, -1 for the transparent index.
std::vector<int> FramePixels(const SpriteManifest& manifest, const ImageBuffer& sheet) {
  std::vector<int> pixels;
  for (const SpriteFrame& f : manifest.frames) {
    if (f.Empty()) continue;
    for (std::int64_t y = f.y; y < f.y + f.height; ++y)
      for (std::int64_t x = f.x; x < f.x + f.width; ++x) {
        const int p = sheet.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.width) +
                                   static_cast<std::size_t>(x)];
        pixels.push_back(p == manifest.transcol ? -1 : p);
      }
  }
  return pixels;
}

// Random rows: pixels painted anew from the fuzz bytes, in values that often
// spell the termination bytes. The rebuild decodes to exactly the painted
// frames, unless it says that a row could not be kept apart from the block end.
void EditedSheetComesBack(FuzzBytes& in, ConversionState& state, const SpriteManifest& manifest, ImageBuffer sheet) {
  if (sheet.pixels.empty()) return;
  const std::uint8_t values[] = {static_cast<std::uint8_t>(manifest.transcol),
                                 static_cast<std::uint8_t>(manifest.header.termination[1]),
                                 static_cast<std::uint8_t>(manifest.header.termination[2]),
                                 static_cast<std::uint8_t>(manifest.header.termination[3]), 0x80, 0x81, 0x01, 0x02};
  const int edits = in.Next() % 64;
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = (static_cast<std::size_t>(in.Next()) << 8 | in.Next()) % sheet.pixels.size();
    const std::uint8_t pick = in.Next();
    sheet.pixels[at] = (pick & 0x80) != 0 ? pick : values[pick % sizeof values];
  }
  Capture encoding;
  state.console = encoding.file();
  MemorySink rebuilt(4096);
  EncodeSpriteDC6(state, manifest, sheet, rebuilt);
  if (!encoding.Empty()) return;
  Capture redecoding;
  if (Look(rebuilt.Contents(), redecoding.file()).pixels != FramePixels(manifest, sheet) || !redecoding.Empty())
    std::abort();
}

bool CellHoldsFrame(const SpriteSheet& sheet, const SpriteFrame& f) {
  if (f.Empty()) return true;
  const SheetCells& cells = sheet.manifest.cells;
  const std::int64_t x = f.x - f.frame * (cells.width + cells.gutter);
  const std::int64_t y = f.y - f.direction * (cells.height + cells.gutter);
  if (x < 0 || y < 0 || x + f.width > cells.width || y + f.height > cells.height) return false;
  // A frame at offsets 0,0 has its left column at origin_x and its bottom row at origin_y.
  return !cells.shared_origin ||
         (x == cells.origin_x + f.offset_x && y + f.height - 1 == cells.origin_y + f.offset_y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const Bytes original = MakeSprite(in);

  Capture decoding;
  const Seen expected = Look(original, decoding.file());
  // The property holds for files that decode without notices.
  if (!decoding.Empty()) return 0;

  ConversionState state;
  state.console = fuzzing::QuietConsole();
  const LoadedDc6 dc6 = GetSpriteInfoDC6(original);
  SpriteSheet sheet;
  try {
    sheet = BuildSpriteSheet(state, dc6, "s.pcx");
  } catch (const FatalErrorReport&) {
    return 0;  // a sheet too large for its format: refused, nothing to compare
  }
  if (static_cast<std::int64_t>(sheet.picture.width) * sheet.picture.height > fuzzing::kMaxFuzzPixels) return 0;

  // Every frame lies inside its cell, at its offsets from the recorded origin
  // when the frames share one: the cells are the animations' frames.
  for (const SpriteFrame& f : sheet.manifest.frames) {
    if (!CellHoldsFrame(sheet, f)) std::abort();
    const ImageBuffer cell = CutSheetCell(sheet, f.direction, f.frame);
    if (cell.width != sheet.manifest.cells.width || cell.height != sheet.manifest.cells.height) std::abort();
  }

  // The manifest reads back as written, in memory linear in its text, and the sheet survives its picture file.
  const std::string manifest_text = ManifestText(sheet.manifest);
  fuzzing::CheckJsonMemory(manifest_text);
  const SpriteManifest manifest = ReadManifest(manifest_text, "s.json");
  if (ManifestText(manifest) != ManifestText(sheet.manifest)) std::abort();
  MemorySink picture_file(4096);
  if (size % 2 == 1 && sheet.picture.width >= 1 && sheet.picture.height >= 1)
    EncodePNG(picture_file, sheet.picture.pixels, sheet.picture.width, sheet.picture.height, sheet.picture.width,
              state.palette, manifest.transcol);
  else
    EncodePCX(picture_file, sheet.picture.pixels, sheet.picture.width, sheet.picture.height, sheet.picture.width,
              state.palette);
  ConversionState reading;
  reading.palette = state.palette;
  const ImageBuffer read_back = ReadSheetPicture(reading, picture_file.Contents(), manifest.transcol);
  if (read_back.pixels != sheet.picture.pixels) std::abort();
  CheckSheetRectangles(manifest, read_back.width, read_back.height, "s.json");

  // A visible pixel of the transparent index cannot come back: no property to test.
  bool clash = false;
  for (const int p : expected.pixels) clash = clash || p == manifest.transcol;

  Capture encoding;
  state.console = encoding.file();
  MemorySink rebuilt(4096);
  EncodeSpriteDC6(state, manifest, read_back, rebuilt);
  if (!clash) {
    if (!encoding.Empty()) std::abort();  // a row that could not be kept apart from the block end
    Capture redecoding;
    if (Look(rebuilt.Contents(), redecoding.file()) != expected || !redecoding.Empty()) std::abort();
  }
  EditedSheetComesBack(in, state, manifest, read_back);
  return 0;
}
