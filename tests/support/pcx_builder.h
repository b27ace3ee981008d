// PCX files of every kind for tests, header field by header field.
#pragma once

#include <cstdint>
#include <vector>

namespace tilecast::testing {

struct PcxFields {
  std::uint8_t manufacturer = 10;
  std::uint8_t version = 5;
  std::uint8_t encoding = 1;
  std::uint8_t bits = 8;
  std::uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  std::uint8_t planes = 1;
  std::uint16_t bytes_per_line = 0;
  std::vector<std::uint8_t> header_map;  // up to 48 bytes from offset 16; the rest stays 0
};

// The 128-byte header with these fields.
std::vector<std::uint8_t> BuildPcxHeader(const PcxFields& fields);

// The header followed by `data` (codes or uncompressed scan lines).
std::vector<std::uint8_t> BuildPcxFile(const PcxFields& fields, const std::vector<std::uint8_t>& data);

}  // namespace tilecast::testing
