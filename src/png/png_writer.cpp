// EncodePNG and WritePNG: a whole picture handed to the streaming writer.
#include <stdexcept>

#include "common/fatal_error.h"
#include "common/file_output.h"
#include "png/png.h"
#include "png/png_format.h"
#include "png/png_stream_writer.h"

namespace tilecast {
namespace {

void CheckRows(ByteView pixels, int width, int height, int stride) {
  // Every row read must lie inside the pixels handed in.
  if (width < 1 || height < 1 || stride < width ||
      pixels.size() < static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride) +
                          static_cast<std::size_t>(width))
    throw std::invalid_argument("EncodePNG: rows outside the pixels");
}

}  // namespace

void CheckPngSize(std::int64_t width, std::int64_t height) {
  // The header holds 31-bit sizes, and a picture of no pixels has no PNG form.
  if (width > png::kMaxSide || height > png::kMaxSide)
    FatalError("Picture too large for png: %lld x %lld\n", static_cast<long long>(width),
               static_cast<long long>(height));
  if (width < 1 || height < 1)
    FatalError("Picture too small for png: %lld x %lld\n", static_cast<long long>(width),
               static_cast<long long>(height));
}

void EncodePNG(OutputSink& stream, ByteView pixels, int width, int height, int stride, const Palette& palette,
               int transparent_index) {
  CheckRows(pixels, width, height, stride);
  PngStreamWriter writer(stream, width, height, palette, transparent_index);
  writer.TakeRows(pixels, height, stride);
  writer.Finish();
}

int WritePNG(const std::string& file_name, ByteView pixels, int width, int height, int stride,
             const Palette& palette, int transparent_index, OutputFolder* folder) {
  CheckPngSize(width, height);
  CheckRows(pixels, width, height, stride);
  // The compressed size shows only at the end: no space is reserved up front.
  const std::unique_ptr<OutputFile> file = CreateOutputFile(folder, file_name, 0);
  EncodePNG(*file, pixels, width, height, stride, palette, transparent_index);
  file->Commit();
  return 0;
}

int WritePNG(const std::string& file_name, ImageBuffer&& picture, const Palette& palette, int transparent_index,
             OutputFolder* folder) {
  const ImageBuffer kept = std::move(picture);
  // The picture must be whole: as many pixels as its size says.
  if (kept.pixels.size() != static_cast<std::size_t>(kept.width) * static_cast<std::size_t>(kept.height))
    throw std::invalid_argument("WritePNG: the picture's pixels do not match its size");
  return WritePNG(file_name, kept.pixels, kept.width, kept.height, kept.width, palette, transparent_index, folder);
}

}  // namespace tilecast
