#include "driver/picture_input.h"

#include <algorithm>
#include <stdexcept>

#include "driver/services.h"
#include "pcx/pcx.h"

namespace tilecast {
namespace {

// Rows handed on at a time: about a megabyte, at least one row.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;

}  // namespace

BufferedPictureSource::BufferedPictureSource(ImageBuffer picture, const PictureInfo& info)
    : picture_(std::move(picture)), info_(info) {
  info_.width = picture_.width;
  info_.height = picture_.height;
  info_.kind = PictureInfo::Kind::kIndexed;
}

void BufferedPictureSource::ReadRows(std::span<std::uint8_t> out, int rows) {
  const std::size_t width = static_cast<std::size_t>(info_.width);
  // A strip of the wrong size would be copied outside the caller's buffer.
  if (rows < 0 || rows > info_.height - next_row_ || out.size() != static_cast<std::size_t>(rows) * width)
    throw std::logic_error("ReadRows: strip does not fit the picture");
  if (!out.empty()) std::copy_n(picture_.Row(next_row_), out.size(), out.data());
  next_row_ += rows;
}

std::optional<ImageBuffer> BufferedPictureSource::TakeUnread() {
  if (next_row_ != 0) return std::nullopt;
  next_row_ = info_.height;
  return std::move(picture_);
}

std::unique_ptr<PictureSource> OpenPcxPicture(ConversionState& state, ByteView file) {
  ImageBuffer picture = DecodePCX(state, file);
  PictureInfo info;
  if (std::optional<Palette> palette = ReadPcxPalette(file)) {
    info.has_palette = true;
    info.palette = *palette;
  }
  return std::make_unique<BufferedPictureSource>(std::move(picture), info);
}

ImageBuffer ReadWholePicture(PictureSource& source) {
  if (auto* buffered = dynamic_cast<BufferedPictureSource*>(&source))
    if (std::optional<ImageBuffer> picture = buffered->TakeUnread()) return std::move(*picture);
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
