/*
 * Assembles DC6 and PCX files in memory as byte lists, with multi-byte numbers stored low byte
 * first. BuildDc6 makes two passes over the blocks: the first computes where each will start and
 * writes the offset table, the second writes the blocks themselves. Both passes must agree on the
 * size of a block, or the table points to the wrong places.
 */
#include "support/dc6_builder.h"

namespace tilecast::testing {

// Low byte first: 0x01020304 is stored as 04 03 02 01. Negative fields are cast by the callers and
// keep their two's complement bits.
void AppendU32(ByteList& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendU16(ByteList& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

ByteList BuildDc6(const std::vector<Dc6TestBlock>& blocks, std::int32_t version, std::uint8_t termination) {
  ByteList file;
  AppendU32(file, static_cast<std::uint32_t>(version));
  AppendU32(file, 1);
  AppendU32(file, 0);
  for (int i = 0; i < 4; ++i) file.push_back(termination);
  AppendU32(file, 1);
  AppendU32(file, static_cast<std::uint32_t>(blocks.size()));
  // The table follows 24 bytes of header. Two blocks put the first at 24 + 8 = 32; if it has a
  // 10-byte stream and a 3-byte trailer, the second starts at 32 + 32 + 13 = 77.
  std::uint32_t offset = 24 + 4 * static_cast<std::uint32_t>(blocks.size());
  for (const Dc6TestBlock& block : blocks) {
    AppendU32(file, offset);
    offset += 32 + static_cast<std::uint32_t>(block.stream.size() + block.trailer.size());
  }
  for (const Dc6TestBlock& block : blocks) {
    AppendU32(file, 0);
    AppendU32(file, static_cast<std::uint32_t>(block.width));
    AppendU32(file, static_cast<std::uint32_t>(block.height));
    AppendU32(file, static_cast<std::uint32_t>(block.offset_x));
    AppendU32(file, static_cast<std::uint32_t>(block.offset_y));
    AppendU32(file, 0);
    // The size is taken before this field is appended, so the 8 covers this field and the length
    // after it. The result is the end of the block: 56 + 8 + 13 = 77 for a first block at 32.
    AppendU32(file, static_cast<std::uint32_t>(file.size() + 8 + block.stream.size() + block.trailer.size()));
    // A length of zero or more is written as given, even when it disagrees with the stream.
    AppendU32(file, static_cast<std::uint32_t>(block.length >= 0 ? block.length
                                                                 : static_cast<std::int32_t>(block.stream.size())));
    file.insert(file.end(), block.stream.begin(), block.stream.end());
    file.insert(file.end(), block.trailer.begin(), block.trailer.end());
  }
  return file;
}

ByteList BuildPcxHeader(int width, int height, int bytes_per_line, std::uint8_t planes) {
  ByteList header(128, 0);
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = 8;
  // The header holds the last column, not the width: 300 gives 299, stored as 2B 01.
  header[8] = static_cast<std::uint8_t>(width - 1);
  header[9] = static_cast<std::uint8_t>((width - 1) >> 8);
  header[10] = static_cast<std::uint8_t>(height - 1);
  header[11] = static_cast<std::uint8_t>((height - 1) >> 8);
  header[65] = planes;
  const int line = bytes_per_line == 0 ? width : bytes_per_line;
  header[66] = static_cast<std::uint8_t>(line);
  header[67] = static_cast<std::uint8_t>(line >> 8);
  header[68] = 1;
  return header;
}

ByteList BuildPcx(int width, int height, const ByteList& codes, int bytes_per_line) {
  ByteList file = BuildPcxHeader(width, height, bytes_per_line);
  file.insert(file.end(), codes.begin(), codes.end());
  return file;
}

}  // namespace tilecast::testing
