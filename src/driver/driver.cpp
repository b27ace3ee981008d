#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "driver/file_output.h"
#include "driver/file_window.h"
#include "driver/input_picture.h"
#include "driver/options.h"
#include "driver/services.h"
#include "palette/palette_file.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "pcx/pcx_source.h"
#include "platform/platform.h"
#include "png/png.h"
#include "png/png_format.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

constexpr const char* kName = "tilecast";
constexpr const char* kVersion = "v1.0b";
constexpr const char* kTitle = "tilecast v1.0b - DC6 sprite <-> PCX picture converter";

constexpr const char* kUsage = "usage: tilecast [options] <filename> [<filename>...]\n";

constexpr const char* kHelpParagraphs[] = {
    "\nIf the specified file has a .dc6 extension, tilecast will create a pcx with\nthe same filename, otherwise, it "
    "will attempt to convert the specified\nfile to dc6.",
    "\nSeveral files are converted in turn with the same options, which may stand\nbefore or after them. A file "
    "whose name begins with - is given as ./-name.",
    "\nOutput files are written beside the input file; existing files of the same\nname are replaced. Pictures "
    "carry the default palette unless -pal names one.\nThis is free software, provided as is, without warranty.\n",
};

void PrintBanner(std::FILE* console) {
  std::fprintf(console, "\n%s\n", kTitle);
  for (int i = 0; i < 72; ++i) std::fputc('=', console);
  std::fputc('\n', console);
}

// The usage line, one line per option word of the table, and the paragraphs.
void PrintHelp(std::FILE* out) {
  std::fprintf(out, "%s\nParameters\n", kUsage);
  for (const OptionWord& option : OptionWords()) {
    std::fputs(option.word, out);
    if (option.alias != nullptr) std::fprintf(out, ", %s", option.alias);
    if (option.value != OptionValue::kNone) std::fprintf(out, " %s", option.value_name);
    std::fprintf(out, "\t%s\n", option.help);
  }
  for (const char* paragraph : kHelpParagraphs) std::fprintf(out, "%s\n", paragraph);
}

// Under -q, points the console at nothing for as long as it lives.
class QuietConsole {
 public:
  explicit QuietConsole(ConversionState& state) : state_(state), kept_(state.console) {
    if (!state.quiet) return;
    sink_.reset(platform::OpenNullStream());
    // Without a stream to drop it in, the progress would reach standard output.
    if (!sink_) FatalError("Cannot open the null device for -q\n");
    state.console = sink_.get();
  }
  ~QuietConsole() { state_.console = kept_; }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  ConversionState& state_;
  std::FILE* kept_;
  std::unique_ptr<std::FILE, Close> sink_;
};

// Tiles of a picture this wide are all 256 wide: the reader takes them for one row.
void PrintOneRowNotice(const ConversionState& state, int width, int height) {
  std::fprintf(state.console,
               "Width %i is a multiple of 256: this file will be read back as one row of tiles (%i x %i)\n", width,
               width * ((height + dc6::kTileSize - 1) / dc6::kTileSize), std::min(height, dc6::kTileSize));
}

// Reads state.input_name and converts it in the direction its name chooses.
void ConvertInput(ConversionState& state) {
  // The input is read a piece at a time as the conversion needs it, never whole.
  ErrorDetail reason;
  const std::unique_ptr<FileWindow> input = FileWindow::Open(state.input_name, &reason);
  if (!input) FatalError(reason, "File not found %s\n", state.input_name.c_str());

  // The direction follows the last character of the name; a manifest is known by its content.
  // The sprite conversions are handed a copy of the name: they cut it as they need.
  const std::string name = state.input_name;
  if (!name.empty() && name.back() == '6') {
    if (state.sheet) {
      state.input_data = ReadAllBytes(*input);
      WriteSpriteSheet(state, name);
    } else {
      StreamDc6ToPcx(state, *input);
    }
  } else if (IsSpriteManifest(*input)) {
    CheckManifestLength(input->Size(), name);
    state.input_data = ReadAllBytes(*input);
    RebuildSpriteDC6(state, name);
  } else {
    StreamPcxToDc6(state, *input);
  }
}

// One input of the run; its error is reported here and the run goes on.
// With several inputs each is announced by name, so that every error can be
// told apart (under -q only the failing ones, just before their report).
bool ConvertOneOf(ConversionState& state, const std::string& name, bool several) {
  BeginInput(state, name);
  if (several) std::fprintf(state.console, "Converting %s\n", name.c_str());
  std::optional<FatalErrorReport> failure;
  try {
    ConvertInput(state);
  } catch (const FatalErrorReport& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = FatalErrorReport("Not enough memory\n");
  }
  if (!failure) return true;
  if (several && state.quiet) std::fprintf(state.error_console, "Converting %s\n", name.c_str());
  PrintFatalReport(state.error_console, *failure);
  return false;
}

}  // namespace

void ConvertPcxToDc6(ConversionState& state) {
  // Sizes are tested on the header, before the picture is decoded.
  InputPicture input = ReadInputPicture(state);
  const ImageBuffer& picture = input.picture;
  // The picture's own transparent entries count for this input alone.
  const InputTransparency transparency(state, input.transparent_index);
  // Whether transparent runs keep the file small enough shows only in the pixels.
  CheckDc6Size(state, picture);
  if (picture.width % dc6::kTileSize == 0 && picture.height > dc6::kTileSize)
    PrintOneRowNotice(state, picture.width, picture.height);
  const std::unique_ptr<OutputFile> file =
      CreateOutputFileFor(state, "dc6", MaxDc6FileSize(picture.width, picture.height));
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
    file = CreateOutputFileFor(state, "dc6", MaxDc6FileSize(width, height));
    writer.emplace(state, *file, width, height);
    state.block_count = writer->BlockCount();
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
    std::fprintf(state.console, "Image Size: %i x %i Subdivides: %i\n", width, height, state.block_count);
  output.ThrowIfFailed();
  std::fprintf(state.console, "Wrote %s....\n", state.output_name.c_str());
}

void StreamPcxToDc6(ConversionState& state, ByteSource& input, std::size_t piece) {
  // PNG pictures are read whole: their transparent entries are found in all the pixels before any is written.
  if (HasPngSignature(input.Read(0, png::kSignature.size()))) {
    state.input_data = ReadAllBytes(input);
    ConvertPcxToDc6(state);
    return;
  }
  PcxSource source(input, piece);
  const PictureInfo& info = source.Info();
  // Colour pictures, and pictures whose DC6 file may pass the largest size,
  // take the whole-picture path: it matches or refuses the first, and learns
  // the exact size of the second before anything is written.
  if (info.kind != PictureInfo::Kind::kIndexed || !Dc6SizeSettledByHeader(state, info.width, info.height)) {
    state.input_data = ReadAllBytes(input);
    ConvertPcxToDc6(state);
    return;
  }
  // Where -pal asks for it, each strip's colours are matched on the way to the writer.
  const std::unique_ptr<PictureSource> matched = MatchToActivePalette(state, source, kPcxRefusals);
  ConvertPictureToDc6(state, matched ? *matched : source);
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
  state.arg_count = argc;
  state.arg_list.assign(argv, argv + argc);
  const CommandLine line = ReadCommandLine(state);

  if (line.request == OptionRequest::kVersion) {
    std::printf("%s %s\n", kName, kVersion);
    return 0;
  }
  const QuietConsole quiet(state);
  PrintBanner(state.console);
  if (state.arg_count <= 1 || line.request == OptionRequest::kHelp || line.request == OptionRequest::kHelpFailing) {
    PrintHelp(stdout);
    return line.request == OptionRequest::kHelp ? 0 : 1;
  }
  // Refusals come before anything is loaded.
  if (!line.refusal.empty()) FatalError(ErrorDetail(kSeeHelp), "%s", line.refusal.c_str());

  if (state.transparency) std::fprintf(state.console, "transcol is now %i\n", state.transcol);
  if (!state.palette_file.empty()) LoadPalette(state, state.palette_file);
  SwapPalette(state);

  bool every_input_converted = true;
  const bool several = line.inputs.size() > 1;
  for (const std::string& name : line.inputs)
    every_input_converted = ConvertOneOf(state, name, several) && every_input_converted;
  return every_input_converted ? 0 : 1;
}

}  // namespace tilecast
