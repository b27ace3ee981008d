#include "common/image_buffer.h"

#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/fatal_error.h"
#include "common/memory_limit.h"

namespace tilecast {
namespace {

// width * height as a byte count, or nothing when it is negative or does not fit.
std::optional<std::size_t> PictureBytes(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return std::nullopt;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  if (h != 0 && w > SIZE_MAX / h) return std::nullopt;
  return static_cast<std::size_t>(w * h);
}

void CheckPixels(const RunSettings& state, std::uint64_t pixels, const char* doing) {
  if (state.max_pixels == 0 || pixels <= state.max_pixels) return;
  FatalError(ErrorDetail("The limit is " + std::to_string(state.max_pixels) +
                         " pixels in one run; -maxpixels N changes it (0 for no limit)"),
             "Too many pixels to %s: %llu\n", doing, static_cast<unsigned long long>(pixels));
}

}  // namespace

void CheckOutputPixels(const RunSettings& state, std::uint64_t pixels) { CheckPixels(state, pixels, "write"); }

void CheckInputPixels(const RunSettings& state, std::uint64_t pixels) { CheckPixels(state, pixels, "read"); }

ImageBuffer NewUnfilledImageBuffer(std::int64_t width, std::int64_t height) {
  const std::optional<std::size_t> size = PictureBytes(width, height);
  // A size that cannot be represented is memory that cannot be had.
  if (!size || width > INT32_MAX || height > INT32_MAX || !MemoryCanHold(*size)) FatalError("Not enough memory\n");
  ImageBuffer picture;
  try {
    picture.pixels.resize(*size);
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory\n");
  } catch (const std::length_error&) {
    FatalError("Not enough memory\n");
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  return picture;
}

ImageBuffer NewImageBuffer(const RunSettings& state, std::int64_t width, std::int64_t height) {
  ImageBuffer picture = NewUnfilledImageBuffer(width, height);
  // An empty picture has no storage to fill (and memset may not be handed a null pointer).
  if (!picture.pixels.empty())
    std::memset(picture.pixels.data(), FillIndex(state), picture.pixels.size());
  return picture;
}

void RefillImageBuffer(const RunSettings& state, ImageBuffer& picture, std::int64_t width, std::int64_t height) {
  RefillImageBuffer(picture, width, height, FillIndex(state));
}

void RefillImageBuffer(ImageBuffer& picture, std::int64_t width, std::int64_t height, std::uint8_t fill) {
  const std::optional<std::size_t> size = PictureBytes(width, height);
  // A larger picture, or a size NewUnfilledImageBuffer refuses, takes the allocation's own checks.
  if (!size || *size > picture.pixels.capacity() || width > INT32_MAX || height > INT32_MAX) {
    picture = NewUnfilledImageBuffer(width, height);
  } else {
    picture.pixels.resize(*size);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
  }
  // An empty picture has no storage to fill (and memset may not be handed a null pointer).
  if (!picture.pixels.empty()) std::memset(picture.pixels.data(), fill, picture.pixels.size());
}

}  // namespace tilecast
