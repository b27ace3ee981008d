// Writes the seed inputs of the fuzz targets into FOLDER (fuzz/corpus/): small
// DC6 files (frame sets, tiles, damaged streams), PCX files (plain, padded,
// runs across scan lines) and round-trip settings.
// Usage: make_seeds [--check] FOLDER
#include <numeric>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/generated_files.h"
#include "fixtures/pcx_fixtures.h"

using namespace tilecast::fixtures;

namespace {

ByteList Concat(std::initializer_list<ByteList> parts) {
  ByteList all;
  for (const ByteList& part : parts) Append(all, part);
  return all;
}

ByteList Repeated(const ByteList& unit, int times) {
  ByteList all;
  for (int i = 0; i < times; ++i) Append(all, unit);
  return all;
}

ByteList Ascending(int from, int to) {
  ByteList bytes(static_cast<std::size_t>(to - from));
  std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(from));
  return bytes;
}

// PCX seeds carry the size in hdpi and vdpi too.
ByteList SeedPcx(int width, int height, const ByteList& codes, int bytes_per_line = 0, std::uint8_t planes = 1) {
  PcxFields fields = PcxFieldsFor(width, height);
  fields.hdpi = static_cast<std::uint16_t>(width);
  fields.vdpi = static_cast<std::uint16_t>(height);
  if (bytes_per_line != 0) fields.bytes_per_line = static_cast<std::uint16_t>(bytes_per_line);
  fields.planes = planes;
  return BuildPcx(fields, codes);
}

// Five bytes of settings (width, height, flags, transcol), then the pixels.
ByteList RoundTrip(std::initializer_list<std::uint8_t> settings, const ByteList& pixels) {
  return Concat({ByteList(settings), pixels});
}

}  // namespace

int main(int argc, char** argv) {
  const ByteList row = {4, 1, 2, 3, 4, 0x80};
  ByteList cut = BuildDc6({{8, 8, 0, 0, {0x7F, 1, 2}}});
  cut.resize(cut.size() - 3);
  const ByteList transparent_pixels = Concat({ByteList(130, 0), Repeated({7, 7, 0, 9}, 10)});

  const GeneratedFiles files = {
      {"dc6/frames", BuildDc6({{4, 2, 1, 0, Concat({row, row})}, {2, 1, 0, -3, {0x81, 1, 9, 0x80}}})},
      {"dc6/tiles",
       BuildDc6({{256, 1, 0, 0, Concat({{0x7F}, ByteList(127, 0), {0x7F}, ByteList(127, 0), {2, 5, 6, 0x80}})},
                 {3, 2, 0, 0, {3, 7, 8, 9, 0x80, 0x83, 0x80}}})},
      {"dc6/overruns", BuildDc6({{4, 3, 0, 0, {6, 1, 2, 3, 4, 5, 6, 0x85, 0x80, 0x00, 0x80, 1, 2}}})},
      {"dc6/early-end", BuildDc6({{2, 3, 0, 0, {1, 5, 0x80, 0xCD, 0xCD, 0xCD, 1, 6, 0x80}}}, 6, 0xCD)},
      {"dc6/cut", cut},

      {"pcx/plain", Concat({SeedPcx(3, 2, {1, 2, 0xC1, 200, 4, 5, 6, 0x0C}), ByteList(768, 0)})},
      {"pcx/padded", SeedPcx(3, 3, {1, 2, 3, 0, 0xC5, 7, 9, 4, 0, 0xC0, 1}, 4)},
      {"pcx/run-across", SeedPcx(4, 3, {0xC6, 9, 1, 2, 0xC3, 8, 0xC1, 200, 7, 6, 5, 4})},
      {"pcx/planes", SeedPcx(2, 2, {1, 2, 3, 4, 5, 6}, 0, 3)},
      {"pcx/short", SeedPcx(40, 40, Repeated({0xFF, 1}, 10))},

      {"roundtrip/opaque", RoundTrip({5, 0, 3, 0, 0}, Ascending(0, 40))},
      {"roundtrip/transparent", RoundTrip({44, 1, 2, 1, 0}, transparent_pixels)},
      {"roundtrip/outside-range", RoundTrip({9, 0, 1, 3, 44}, {44, 1, 2, 255})},
      {"roundtrip/escapes", RoundTrip({200, 0, 4, 0, 192}, Ascending(192, 256))},
  };
  return WriteOrCheck(argc, argv, files);
}
