#include "driver/driver.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "driver/file_output.h"
#include "driver/services.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

constexpr const char* kTitle = "tilecast v1.0b - DC6 sprite <-> PCX picture converter";

constexpr const char* kHelpLines[] = {
    "usage: tilecast <filename>\n",
    "Parameters\n-transcol <value>\tSpecifies Transparent color for dc6/pcx creation",
    "-pal <palette file>\tSpecify Palette for pcx creation",
    "-sheet\t\t\tdc6: write every direction and frame to one sheet picture\n\t\t\tand a manifest NAME.json; tilecast NAME.json rebuilds the dc6",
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
  // Tiles of a picture this wide are all 256 wide: the reader takes them for one row.
  if (picture.width % dc6::kTileSize == 0 && picture.height > dc6::kTileSize)
    std::fprintf(state.console,
                 "Width %i is a multiple of 256: this file will be read back as one row of tiles (%i x %i)\n",
                 picture.width, picture.width * ((picture.height + dc6::kTileSize - 1) / dc6::kTileSize),
                 std::min(picture.height, dc6::kTileSize));
  StripExtension(state.arg_list[1]);
  FormOutputName(state, "%s.dc6", state.arg_list[1].c_str());
  AtomicFileSink file(state.output_name, MaxDc6FileSize(picture.width, picture.height));
  WriteDC6(state, file, picture);
  file.Commit();
  std::fprintf(state.console, "Wrote %s....\n", state.output_name.c_str());
}

void ConvertDc6ToPcx(ConversionState& state) {
  GetFileInfoDC6(state);
  // Only the first direction's blocks are read on this path.
  if (const int directions = DirectionsDC6(state.input_data); directions > 1)
    std::fprintf(state.console,
                 "This file holds %i directions of %i frames; only the first direction is converted: -sheet reads "
                 "them all\n",
                 directions, state.block_count);
  if (state.has_offsets)
    ExtractFramesDC6(state);
  else
    AssembleTilesDC6(state);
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
  ErrorDetail reason;
  std::optional<Bytes> input = LoadFileData(input_name, &reason);
  if (!input) FatalError(reason, "File not found %s\n", input_name.c_str());
  state.input_data = std::move(*input);

  // The direction follows the last character of the name; a manifest is known by its content.
  if (!input_name.empty() && input_name.back() == '6') {
    if (FindArg(state, "-sheet") != 0)
      WriteSpriteSheet(state, input_name);
    else
      ConvertDc6ToPcx(state);
  } else if (IsSpriteManifest(state.input_data)) {
    RebuildSpriteDC6(state, input_name);
  } else {
    ConvertPcxToDc6(state);
  }
  return 0;
}

}  // namespace tilecast
