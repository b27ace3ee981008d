#include "driver/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "common/fatal_error.h"
#include "common/file_input.h"
#include "common/file_output.h"
#include "convert/dc6_to_picture.h"
#include "convert/picture_to_dc6.h"
#include "convert/sprite_convert.h"
#include "driver/options.h"
#include "palette/palette_file.h"
#include "pcx/palette.h"
#include "platform/platform.h"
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
    // Notices of lost pixels still reach the user.
    state.loss_console = kept_;
  }
  ~QuietConsole() {
    state_.console = kept_;
    state_.loss_console = nullptr;
  }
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
    if (state.sheet || state.gif) {
      state.input_data = ReadAllBytes(*input);
      ConvertSpriteDC6(state, name);
    } else {
      StreamDc6ToPictures(state, *input);
    }
  } else if (IsSpriteManifest(*input)) {
    CheckManifestLength(input->Size(), name);
    state.input_data = ReadAllBytes(*input);
    RebuildSpriteDC6(state, name);
  } else if (const std::optional<std::string> manifest = state.plain ? std::nullopt : ManifestBesideSheet(name)) {
    // A sheet given in place of its manifest would otherwise replace the sprite with tiles of the sheet.
    RebuildThroughManifest(state, name, *manifest);
  } else {
    StreamPictureToDc6(state, *input);
  }
}

// One input of the run; its error is reported here and the run goes on.
// With several inputs each is announced by name, so that every error can be
// told apart (under -q only the failing ones, just before their report).
// `outputs`, when the run writes into the file system, holds the input's files
// until it has converted, then puts them in place together.
bool ConvertOneOf(ConversionState& state, const std::string& name, bool several, RunOutputs* outputs) {
  BeginInput(state, name);
  if (outputs != nullptr) outputs->BeginInput(name);
  if (several) std::fprintf(state.console, "Converting %s\n", name.c_str());
  std::optional<FatalErrorReport> failure;
  try {
    ConvertInput(state);
    if (outputs != nullptr) outputs->CommitInput();
  } catch (const FatalErrorReport& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = FatalErrorReport("Not enough memory\n");
  }
  if (outputs != nullptr) outputs->AbandonInput();
  if (!failure) return true;
  if (several && state.quiet) std::fprintf(state.error_console, "Converting %s\n", name.c_str());
  PrintFatalReport(state.error_console, *failure);
  return false;
}

}  // namespace

int FinishStandardOutput(int status) {
  // A message that never reached the user must not end in a silent exit 0.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  const int error = errno;
  PrintFatalReport(stderr, FatalErrorReport("Cannot write standard output\n",
                                            error != 0 ? SystemErrorDetail(error).text : std::string()));
  return 1;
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

  // Every file the run was given is known before anything is written, so
  // that no output of any input can replace one of them.
  std::optional<RunOutputs> file_system;
  if (state.output_folder == nullptr) {
    file_system.emplace();
    for (const std::string& name : line.inputs) file_system->AddGiven(name);
    if (!state.palette_file.empty()) file_system->AddGiven(state.palette_file);
    state.output_folder = &*file_system;
  }
  RunOutputs* const outputs = file_system ? &*file_system : nullptr;
  bool every_input_converted = true;
  const bool several = line.inputs.size() > 1;
  for (const std::string& name : line.inputs)
    every_input_converted = ConvertOneOf(state, name, several, outputs) && every_input_converted;
  if (outputs != nullptr) state.output_folder = nullptr;
  return every_input_converted ? 0 : 1;
}

}  // namespace tilecast
