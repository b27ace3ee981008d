/*
 * Lays out a 128-byte PCX header from the given fields and can append image data to it. Values are
 * written as they come, without checks against each other, so a test can describe inconsistent
 * files too. Bytes that no field covers stay 0.
 */
#include "support/pcx_builder.h"

#include <algorithm>

namespace tilecast::testing {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::vector<std::uint8_t> BuildPcxHeader(const PcxFields& fields) {
  std::vector<std::uint8_t> header(128, 0);
  header[0] = fields.manufacturer;
  header[1] = fields.version;
  header[2] = fields.encoding;
  header[3] = fields.bits;
  Put16(header, 4, fields.xmin);
  Put16(header, 6, fields.ymin);
  Put16(header, 8, fields.xmax);
  Put16(header, 10, fields.ymax);
  // Capped at 48 bytes, so a longer map ends at offset 63 and cannot run into the fields behind
  // it.
  std::copy_n(fields.header_map.begin(), std::min<std::size_t>(fields.header_map.size(), 48), header.begin() + 16);
  header[65] = fields.planes;
  Put16(header, 66, fields.bytes_per_line);
  Put16(header, 68, 1);
  return header;
}

std::vector<std::uint8_t> BuildPcxFile(const PcxFields& fields, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> file = BuildPcxHeader(fields);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace tilecast::testing
