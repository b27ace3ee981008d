/*
 * Builds PNG files from a recipe of raw samples, using zlib for compression and checksums.
 * PngImageData turns the samples into filtered rows, either once or for each interlacing pass, and
 * compresses them into a single stream. PngHead writes what comes before the image data, and
 * BuildPng joins the two and closes the file. The parts can also be called alone, to assemble a
 * file with one piece changed.
 */
#include "support/png_builder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace tilecast::testing {
namespace {

// PNG stores numbers high byte first, the reverse of AppendU32.
void PutU32BE(ByteList& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

int Channels(int colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    case 6:
      return 4;
    default:
      // PngHead does not come through here, so it can still write a header with an unknown colour
      // type; the image data cannot be built for one.
      throw std::invalid_argument("no such colour type");
  }
}

// The rows of a (sub-)picture of the given pixels, each behind filter byte 0, samples packed high bits first.
void PutRows(const PngRecipe& recipe, int x0, int y0, int dx, int dy, ByteList& out) {
  const int channels = Channels(recipe.colour_type);
  for (int y = y0; y < recipe.height; y += dy) {
    // An interlacing pass without columns must add nothing, not even filter bytes. In a picture 4
    // pixels wide, the second pass starts at column 4 and is skipped here.
    if (x0 >= recipe.width) return;
    out.push_back(0);
    // The bit buffer starts empty for each row, since PNG rows begin on a byte boundary.
    unsigned bits = 0;
    int filled = 0;
    for (int x = x0; x < recipe.width; x += dx) {
      for (int c = 0; c < channels; ++c) {
        // A recipe with too few samples throws here; surplus samples are ignored.
        const std::uint16_t sample =
            recipe.samples.at((static_cast<std::size_t>(y) * static_cast<std::size_t>(recipe.width) + x) * channels + c);
        if (recipe.bit_depth == 16) {
          out.push_back(static_cast<std::uint8_t>(sample >> 8));
          out.push_back(static_cast<std::uint8_t>(sample));
        } else if (recipe.bit_depth == 8) {
          out.push_back(static_cast<std::uint8_t>(sample));
        } else {
          // Any depth below 8, even one PNG lacks (for damaged files): whole bytes go out as they fill.
          bits = (bits << recipe.bit_depth) | (sample & ((1u << recipe.bit_depth) - 1));
          filled += recipe.bit_depth;
          // At depth 3, samples 5, 6 and 7 make the nine bits 101110111. The upper eight go out as
          // 0xBB and the last 1 stays for the next byte.
          while (filled >= 8) {
            filled -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> filled));
            bits &= (1u << filled) - 1;
          }
        }
      }
    }
    // The leftover bits move to the top of a last byte and zeros fill the rest: a single 1 left
    // over becomes 0x80.
    if (filled > 0) out.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
  }
}

}  // namespace

ByteList PngChunk(const std::string& type, const ByteList& data) {
  // Sized up front and filled by index (push_back here trips a false g++ 12 warning).
  ByteList out(12 + data.size());
  auto store = [&out](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  // The length counts the data alone, while the 12 extra bytes hold the length, type and CRC.
  store(0, static_cast<std::uint32_t>(data.size()));
  for (std::size_t i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(type.at(i));
  std::copy(data.begin(), data.end(), out.begin() + 8);
  // The CRC covers the type and the data but not the length, so it has to wait until both are in
  // place.
  const uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()));
  store(8 + data.size(), static_cast<std::uint32_t>(crc));
  return out;
}

ByteList PngHead(const PngRecipe& recipe) {
  ByteList out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ByteList header;
  PutU32BE(header, static_cast<std::uint32_t>(recipe.width));
  PutU32BE(header, static_cast<std::uint32_t>(recipe.height));
  header.insert(header.end(), {static_cast<std::uint8_t>(recipe.bit_depth), static_cast<std::uint8_t>(recipe.colour_type),
                               0, 0, static_cast<std::uint8_t>(recipe.interlaced ? 1 : 0)});
  const ByteList ihdr = PngChunk("IHDR", header);
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  // PLTE goes before tRNS, the order PNG requires.
  if (!recipe.plte.empty()) {
    const ByteList chunk = PngChunk("PLTE", recipe.plte);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  if (!recipe.trns.empty()) {
    const ByteList chunk = PngChunk("tRNS", recipe.trns);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

ByteList PngImageData(const PngRecipe& recipe) {
  ByteList raw;
  if (recipe.interlaced) {
    // Adam7: the seven passes' starting column and row and their steps.
    constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& pass : kPasses) PutRows(recipe, pass[0], pass[1], pass[2], pass[3], raw);
  } else {
    PutRows(recipe, 0, 0, 1, 1, raw);
  }
  // compressBound gives the largest size the result can have. compress2 then replaces it with the
  // actual size, to which the buffer is cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  ByteList compressed(size);
  if (compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    throw std::runtime_error("zlib failed");
  compressed.resize(size);
  return compressed;
}

ByteList BuildPng(const PngRecipe& recipe) {
  ByteList out = PngHead(recipe);
  const ByteList idat = PngChunk("IDAT", PngImageData(recipe));
  out.insert(out.end(), idat.begin(), idat.end());
  const ByteList iend = PngChunk("IEND", {});
  out.insert(out.end(), iend.begin(), iend.end());
  return out;
}

}  // namespace tilecast::testing
