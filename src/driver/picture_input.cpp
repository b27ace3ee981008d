#include "driver/picture_input.h"

#include <algorithm>
#include <stdexcept>

#include "driver/services.h"

namespace tilecast {
namespace {

// Rows read at a time: about a megabyte, at least one row.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;

}  // namespace

ImageBuffer ReadWholePicture(PictureSource& source) {
  const PictureInfo& info = source.Info();
  // The DC6 writer takes indices only; truecolour sources are matched to the palette first.
  if (info.kind != PictureInfo::Kind::kIndexed) throw std::logic_error("ReadWholePicture: not an indexed source");
  ImageBuffer picture = NewUnfilledImageBuffer(info.width, info.height);
  const std::size_t width = static_cast<std::size_t>(info.width);
  const int strip_rows = static_cast<int>(std::max<std::size_t>(1, kStripBytes / std::max<std::size_t>(width, 1)));
  for (int y = 0; y < info.height;) {
    const int rows = std::min(strip_rows, info.height - y);
    source.ReadRows(std::span<std::uint8_t>(picture.Row(y), static_cast<std::size_t>(rows) * width), rows);
    y += rows;
  }
  return picture;
}

}  // namespace tilecast
