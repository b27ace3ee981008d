#include "driver/driver.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "driver/file_output.h"
#include "driver/file_window.h"
#include "driver/services.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "pcx/pcx_source.h"

namespace tilecast {
namespace {

constexpr const char* kTitle = "tilecast v1.0b - DC6 sprite <-> PCX picture converter";

constexpr const char* kHelpLines[] = {
    "usage: tilecast <filename>\n",
    "Parameters\n-transcol <value>\tSpecifies Transparent color for dc6/pcx creation",
    "-pal <palette file>\tSpecify Palette for pcx creation",
    "-?\t This help message",
    "\nIf the specified file has a .dc6 extension, tilecast will create a pcx with\nthe same filename, otherwise, it "
    "will attempt to convert the specified\nfile to dc6.",
    "\nOutput files are written beside the input file; existing files of the same\nname are replaced. Pictures "
    "carry the default palette unless -pal names one.\nThis is free software, provided as is, without warranty.\n",
};

void PrintBanner(std::FILE* console) {
  std::fprintf(console, "\n%s\n", kTitle);
  for (int i = 0; i < 72; ++i) std::fputc('=', console);
  std::fputc('\n', console);
}

void PrintHelp(std::FILE* console) {
  for (const char* line : kHelpLines) std::fprintf(console, "%s\n", line);
}

bool EqualIgnoringCase(const std::string& text, const char* word) {
  std::size_t i = 0;
  for (; i < text.size() && word[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return i == text.size() && word[i] == '\0';
}

// A pixel count: decimal digits only, so that a mistyped limit is not taken as 0 (no limit).
std::uint64_t ReadPixelLimit(const std::string& text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    // Digits only, and no value beyond 64 bits.
    if (!std::isdigit(static_cast<unsigned char>(c)) || value > (UINT64_MAX - 9) / 10)
      FatalError("Invalid -maxpixels value %s\n", text.c_str());
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (text.empty()) FatalError("Invalid -maxpixels value %s\n", text.c_str());
  return value;
}

// An option word with a value behind it: the index of the value, or 0.
int FindOptionValue(const ConversionState& state, const char* word) {
  const int index = FindArg(state, word);
  return index != 0 && index + 1 < state.arg_count ? index + 1 : 0;
}

}  // namespace

int FindArg(const ConversionState& state, const char* word) {
  for (int i = 1; i < state.arg_count; ++i)
    if (EqualIgnoringCase(state.arg_list[static_cast<std::size_t>(i)], word)) return i;
  return 0;
}

int ReadTranscol(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Beyond the range of int the value saturates; stop before it can overflow.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void ConvertPcxToDc6(ConversionState& state) {
  // Sizes are tested on the header, before the picture is decoded.
  const PictureInfo info = ReadPictureInfoPCX(state.input_data);
  CheckOutputPixels(state, static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height));
  CheckDc6Size(state, info.width, info.height);
  const ImageBuffer picture = DecodePCX(state, state.input_data);
  CheckDc6Size(state, picture);
  StripExtension(state.arg_list[1]);
  FormOutputName(state, "%s.dc6", state.arg_list[1].c_str());
  const std::unique_ptr<OutputFile> file =
      CreateOutputFile(state.output_folder, state.output_name, MaxDc6FileSize(picture.width, picture.height));
  WriteDC6(state, *file, picture);
  file->Commit();
  std::fprintf(state.console, "Wrote %s....\n", state.output_name.c_str());
}

void ConvertPictureToDc6(ConversionState& state, PictureSource& source) {
  const PictureInfo& info = source.Info();
  // Colour pictures are mapped to indices strip by strip before they reach here.
  if (info.kind != PictureInfo::Kind::kIndexed) throw std::invalid_argument("ConvertPictureToDc6: not indexed");
  const int width = info.width;
  const int height = info.height;
  // Sizes are tested on the header, before the picture is decoded.
  CheckOutputPixels(state, static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
  CheckDc6Size(state, width, height);
  // The exact size, where the header alone cannot settle it, is learned only from the whole picture.
  if (!Dc6SizeSettledByHeader(state, width, height))
    throw std::invalid_argument("ConvertPictureToDc6: the file may be too large for dc6");
  state.image_width = width;
  state.image_height = height;

  // Output errors wait until the whole picture is read: the whole-picture
  // path decodes before it writes, so an error in the input comes first.
  DeferredOutput output;
  std::unique_ptr<OutputFile> file;
  std::optional<Dc6TileWriter> writer;
  output.Run([&] {
    StripExtension(state.arg_list[1]);
    FormOutputName(state, "%s.dc6", state.arg_list[1].c_str());
    file = CreateOutputFile(state.output_folder, state.output_name, MaxDc6FileSize(width, height));
    writer.emplace(state, *file, width, height);
    state.block_count = writer->BlockCount();
  });
  // The size line is held until the file is complete; the whole-picture path
  // prints it once the file is open, so it also comes before a failed write.
  const bool size_line_due = !output.Failed();

  Bytes strip(static_cast<std::size_t>(width) * static_cast<std::size_t>(std::min(height, dc6::kTileSize)));
  for (int done = 0; done < height;) {
    const int rows = std::min(dc6::kTileSize, height - done);
    const std::span<std::uint8_t> rows_read(strip.data(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
    source.ReadRows(rows_read, rows);
    output.Run([&] { writer->TakeStrip(rows_read, rows); });
    done += rows;
  }
  output.Run([&] {
    writer->Finish();
    file->Commit();
  });
  if (size_line_due)
    std::fprintf(state.console, "Image Size: %i x %i Subdivides: %i\n", width, height, state.block_count);
  output.ThrowIfFailed();
  std::fprintf(state.console, "Wrote %s....\n", state.output_name.c_str());
}

void ConvertDc6ToPcx(ConversionState& state) {
  GetFileInfoDC6(state);
  if (state.has_offsets)
    ExtractFramesDC6(state);
  else
    AssembleTilesDC6(state);
}

void StreamPcxToDc6(ConversionState& state, ByteSource& input, std::size_t piece) {
  PcxSource source(input, piece);
  const PictureInfo& info = source.Info();
  // Colour pictures, and pictures whose DC6 file may pass the largest size,
  // take the whole-picture path: it refuses the first, and learns the exact
  // size of the second before anything is written.
  if (info.kind != PictureInfo::Kind::kIndexed || !Dc6SizeSettledByHeader(state, info.width, info.height)) {
    state.input_data = ReadAllBytes(input);
    ConvertPcxToDc6(state);
    return;
  }
  ConvertPictureToDc6(state, source);
}

int RunTilecast(ConversionState& state, int argc, const char* const* argv) {
  state.transparency = false;
  state.palette = DefaultPalette();
  PrintBanner(state.console);

  state.arg_count = argc;
  state.arg_list.assign(argv, argv + argc);

  if (state.arg_count <= 1 || FindArg(state, "-?") != 0) {
    PrintHelp(state.console);
    return 1;
  }

  if (const int value = FindOptionValue(state, "-transcol"); value != 0) {
    state.transparency = true;
    state.transcol = ReadTranscol(state.arg_list[static_cast<std::size_t>(value)]);
    std::fprintf(state.console, "transcol is now %i\n", state.transcol);
  }
  if (const int value = FindOptionValue(state, "-maxpixels"); value != 0)
    state.max_pixels = ReadPixelLimit(state.arg_list[static_cast<std::size_t>(value)]);
  if (const int value = FindOptionValue(state, "-pal"); value != 0)
    LoadPalette(state, state.arg_list[static_cast<std::size_t>(value)]);
  SwapPalette(state);

  const std::string& input_name = state.arg_list[1];
  // The input is read a piece at a time as the conversion needs it, never whole.
  ErrorDetail reason;
  const std::unique_ptr<FileWindow> input = FileWindow::Open(input_name, &reason);
  if (!input) FatalError(reason, "File not found %s\n", input_name.c_str());

  // The direction follows the last character of the name alone.
  if (!input_name.empty() && input_name.back() == '6') {
    StreamDc6ToPcx(state, *input);
  } else {
    StreamPcxToDc6(state, *input);
  }
  return 0;
}

}  // namespace tilecast
