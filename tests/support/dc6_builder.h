// Builds DC6 and PCX files byte by byte for tests, so that each fixture states what it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tilecast::testing {

using ByteList = std::vector<std::uint8_t>;

struct Dc6TestBlock {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  ByteList stream;                       // the pixel stream
  ByteList trailer = ByteList(3, 0xEE);  // what follows the stream
  std::int32_t length = -1;              // -1: the stream's own length
};

// A DC6 file whose blocks follow the offset table directly, each after the previous trailer.
ByteList BuildDc6(const std::vector<Dc6TestBlock>& blocks, std::int32_t version = 6, std::uint8_t termination = 0xEE);

void AppendU32(ByteList& out, std::uint32_t value);
void AppendU16(ByteList& out, std::uint16_t value);

// An 8-bit PCX header for a width x height picture; `bytes_per_line` 0 means the width.
ByteList BuildPcxHeader(int width, int height, int bytes_per_line = 0, std::uint8_t planes = 1);

// A header followed by `codes`.
ByteList BuildPcx(int width, int height, const ByteList& codes, int bytes_per_line = 0);

}  // namespace tilecast::testing
