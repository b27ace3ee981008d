// Pictures to DC6: a PCX or PNG picture cut into tiles of at most 256 x 256
// pixels, decoded whole or, where the header settles the size, a strip at a time.
#include "convert/picture_to_dc6.h"

#include "picture/input_kind.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/fatal_error.h"
#include "common/file_names.h"
#include "common/file_output.h"
#include "common/image_buffer.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "palette/colour_match.h"
#include "pcx/pcx_source.h"
#include "picture/input_picture.h"
#include "png/png.h"
#include "png/png_format.h"
#include "png/png_stream_reader.h"

namespace tilecast {
namespace {

// Tiles of a picture this wide are all 256 wide: the reader takes them for one row.
// The picture will not come back in its shape, so the notice is printed under -q too.
void PrintOneRowNotice(const RunSettings& state, int width, int height) {
  std::fprintf(LossConsole(state),
               "Width %i is a multiple of 256: this file will be read back as one row of tiles (%i x %i); give "
               "-width %i to read it back as it is\n",
               width, width * ((height + dc6::kTileSize - 1) / dc6::kTileSize), std::min(height, dc6::kTileSize),
               width);
}

// Sizes are tested on the header, before any pixel is decoded.
void CheckInputSize(const RunSettings& state, const PictureInfo& info) {
  CheckOutputPixels(state, static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height));
  CheckDc6Size(state, info.width, info.height);
}

}  // namespace

namespace {

InputPicture ReadInputPicture(const RunSettings& state, OpenedPicture& opened) {
  return ReadPictureFile(state, opened, CheckInputSize);
}

}  // namespace

InputPicture ReadInputPicture(const RunSettings& state, ByteView file) {
  MemoryByteSource source(file);
  OpenedPicture opened = OpenPictureFile(source);
  return ReadInputPicture(state, opened);
}

void ConvertLoadedPictureToDc6(const RunSettings& state, const std::string& input_name, ByteView file) {
  MemoryByteSource source(file);
  ConvertWholePictureToDc6(state, input_name, source);
}

void ConvertWholePictureToDc6(const RunSettings& run, const std::string& input_name, ByteSource& source) {
  OpenedPicture opened = OpenPictureFile(source);
  ConvertWholePictureToDc6(run, input_name, opened);
}

void ConvertWholePictureToDc6(const RunSettings& run, const std::string& input_name, OpenedPicture& opened) {
  // Sizes are tested on the header, before the picture is decoded.
  InputPicture input = ReadInputPicture(run, opened);
  const ImageBuffer& picture = input.picture;
  // The picture's own transparent entries count for this input alone.
  const RunSettings state = WithTransparentIndex(run, input.transparent_index);
  // Whether transparent runs keep the file small enough shows only in the pixels.
  CheckDc6Size(state, picture);
  if (picture.width % dc6::kTileSize == 0 && picture.height > dc6::kTileSize)
    PrintOneRowNotice(state, picture.width, picture.height);
  const std::string output_name = OutputNameFor(state, input_name, "dc6");
  const std::unique_ptr<OutputFile> file =
      CreateOutputFile(state.output_folder, output_name, MaxDc6FileSize(picture.width, picture.height));
  WriteDC6(state, *file, picture);
  file->Commit();
  std::fprintf(state.console, "Wrote %s....\n", output_name.c_str());
}

void ConvertPictureStripsToDc6(const RunSettings& state, const std::string& input_name, PictureSource& source) {
  const PictureInfo& info = source.Info();
  // Colour pictures are mapped to indices strip by strip before they reach here.
  if (info.kind != PictureInfo::Kind::kIndexed) throw std::invalid_argument("ConvertPictureStripsToDc6: not indexed");
  const int width = info.width;
  const int height = info.height;
  // Sizes are tested on the header, before the picture is decoded.
  CheckOutputPixels(state, static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
  CheckDc6Size(state, width, height);
  // The exact size, where the header alone cannot settle it, is learned only from the whole picture.
  if (!Dc6SizeSettledByHeader(state, width, height))
    throw std::invalid_argument("ConvertPictureStripsToDc6: the file may be too large for dc6");

  // Output errors wait until the whole picture is read: the whole-picture
  // path decodes before it writes, so an error in the input comes first.
  DeferredOutput output;
  std::unique_ptr<OutputFile> file;
  std::optional<Dc6TileWriter> writer;
  std::string output_name;
  output.Run([&] {
    output_name = OutputNameFor(state, input_name, "dc6");
    file = CreateOutputFile(state.output_folder, output_name, MaxDc6FileSize(width, height));
    writer.emplace(state, *file, width, height);
  });
  // The size line is held until the file is complete; the whole-picture path
  // prints it once the file is open, so it also comes before a failed write.
  const bool size_line_due = !output.Failed();

  Bytes strip(static_cast<std::size_t>(width) * static_cast<std::size_t>(std::min(height, dc6::kTileSize)));
  for (int done = 0; done < height;) {
    const int rows = std::min(dc6::kTileSize, height - done);
    const std::span<std::uint8_t> rows_read(strip.data(),
                                            static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
    source.ReadRows(rows_read, rows);
    output.Run([&] { writer->TakeStrip(rows_read, rows); });
    done += rows;
  }
  output.Run([&] {
    writer->Finish();
    file->Commit();
  });
  // The notice of the whole-picture path, which it prints once the picture is decoded.
  if (width % dc6::kTileSize == 0 && height > dc6::kTileSize) PrintOneRowNotice(state, width, height);
  if (size_line_due)
    std::fprintf(state.console, "Image Size: %i x %i Subdivides: %i\n", width, height, writer->BlockCount());
  output.ThrowIfFailed();
  std::fprintf(state.console, "Wrote %s....\n", output_name.c_str());
}

PictureToDc6Plan PlanPictureToDc6(const RunSettings& state, ByteSource& input, std::size_t piece) {
  PictureToDc6Plan plan;
  plan.picture = OpenPictureFile(input, piece);
  const OpenedPicture& opened = plan.picture;
  const PictureInfo& info = opened.source->Info();
  // A PNG the streaming reader leaves to libspng is read whole from the loaded file.
  if (!opened.left_to_libspng.empty()) {
    plan.path = opened.WholePath();
    return plan;
  }
  // Colour pictures, and pictures whose DC6 file may pass the largest size,
  // take the whole-picture path: whether an opaque pixel in the transparent
  // index's colour stays visible is settled by the whole picture, and so is
  // the exact size of the second before anything is written. A PCX file is
  // loaded whole for it; a PNG is read from `input` still.
  const char* whole_way = opened.png ? kWholePicture : kWholeFile;
  if (info.kind != PictureInfo::Kind::kIndexed) {
    plan.path = {whole_way, opened.kind + " needs matching"};
    return plan;
  }
  if (!Dc6SizeSettledByHeader(state, info.width, info.height)) {
    plan.path = {whole_way, opened.kind + ": its DC6 size with transparent runs shows only in the pixels"};
    return plan;
  }
  plan.streamed = true;
  plan.path = {kStreamed, opened.kind};
  return plan;
}

void ConvertPictureToDc6(const RunSettings& state, const std::string& input_name, ByteSource& input,
                         PictureToDc6Plan plan) {
  OpenedPicture& opened = plan.picture;
  if (!plan.streamed && !opened.png) {
    ConvertLoadedPictureToDc6(state, input_name, ReadAllBytes(input));
    return;
  }
  if (!plan.streamed) {
    ConvertWholePictureToDc6(state, input_name, opened);
    return;
  }
  PictureSource& source = *opened.source;
  // Where -pal asks for it, each strip's colours are matched on the way to the writer.
  const std::unique_ptr<PictureSource> matched = MatchToActivePalette(state, source, opened.Words());
  PictureSource& indexed = matched ? *matched : source;
  if (!opened.png) {
    ConvertPictureStripsToDc6(state, input_name, indexed);
    return;
  }
  TransparentEntriesSource transparent(state, indexed, kPngRefusals.first_line);
  // The picture's own transparent entries count for this input alone.
  ConvertPictureStripsToDc6(WithTransparentIndex(state, transparent.Index()), input_name, transparent);
}

void StreamPictureToDc6(const RunSettings& state, const std::string& input_name, ByteSource& input,
                        std::size_t piece) {
  ConvertPictureToDc6(state, input_name, input, PlanPictureToDc6(state, input, piece));
}

}  // namespace tilecast
