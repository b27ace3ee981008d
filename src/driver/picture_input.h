// The input picture of the picture-to-DC6 direction as a PictureSource, and
// the whole-picture reading that the DC6 writer needs.
#pragma once

#include <memory>
#include <optional>

#include "common/picture_source.h"

namespace tilecast {

// A picture decoded whole, handed out in strips.
class BufferedPictureSource final : public PictureSource {
 public:
  BufferedPictureSource(ImageBuffer picture, const PictureInfo& info);

  const PictureInfo& Info() const override { return info_; }
  void ReadRows(std::span<std::uint8_t> out, int rows) override;

  // The picture itself, when no row has been handed out yet; spares a copy.
  std::optional<ImageBuffer> TakeUnread();

 private:
  ImageBuffer picture_;
  PictureInfo info_;
  int next_row_ = 0;
};

// The loaded PCX file as a source: its indices, and the palette at its end when it has one.
std::unique_ptr<PictureSource> OpenPcxPicture(ConversionState& state, ByteView file);

// Every row of an indexed source in one picture.
ImageBuffer ReadWholePicture(PictureSource& source);

}  // namespace tilecast
