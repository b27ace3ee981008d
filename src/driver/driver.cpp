#include "driver/driver.h"

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "common/file_input.h"
#include "common/file_names.h"
#include "common/memory_limit.h"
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
// TILECAST_VERSION comes from the build (CMakeLists.txt), its one place.
constexpr const char* kVersion = "v" TILECAST_VERSION;
constexpr const char* kTitle = "tilecast v" TILECAST_VERSION " - DC6 sprite <-> PCX picture converter";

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

// The lines one input prints, gathered while it runs beside others: a
// scratch file a thread reuses for each of its inputs in turn.
class CapturedLines {
 public:
  CapturedLines() : file_(platform::OpenScratchStream()) {}
  ~CapturedLines() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  // The file to print to, from its start; nullptr when there is none.
  std::FILE* Restart() {
    if (file_ != nullptr && std::fseek(file_, 0, SEEK_SET) != 0) return nullptr;
    return file_;
  }
  // What was printed since Restart.
  std::string Text() const {
    std::string text;
    const long length = std::ftell(file_);
    if (length <= 0 || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return text;
    text.resize(static_cast<std::size_t>(length));
    text.resize(std::fread(text.data(), 1, text.size(), file_));
    return text;
  }

 private:
  std::FILE* file_;
};

// One input converted with its lines gathered in `text`, as ConvertOneOf
// would print them; nothing when there is no scratch file to gather them in.
std::optional<bool> ConvertCaptured(const ConversionState& settings, const std::string& name, CapturedLines& lines,
                                    RunOutputs& outputs, std::string& text) {
  std::FILE* const file = lines.Restart();
  if (file == nullptr) return std::nullopt;
  ConversionState state = settings;
  // Under -q progress goes nowhere already; whatever would reach standard output is gathered.
  if (!settings.quiet) state.console = file;
  if (settings.loss_console != nullptr) state.loss_console = file;
  state.error_console = file;
  state.output_folder = &outputs;
  const bool converted = ConvertOneOf(state, name, true, &outputs);
  text = lines.Text();
  return converted;
}

// The output folder of one thread of the run: it knows every file the run
// was given, so that no output replaces one of them.
std::unique_ptr<RunOutputs> OutputsOfRun(const ConversionState& settings, const std::vector<std::string>& inputs) {
  auto outputs = std::make_unique<RunOutputs>();
  for (const std::string& name : inputs) outputs->AddGiven(name);
  if (!settings.palette_file.empty()) outputs->AddGiven(settings.palette_file);
  return outputs;
}

// True when two inputs might write files of the same names: their names are
// the same with the extension cut off (letters of either case), or one such
// name is the other's followed by '-' (the names of frames and directions).
// Such inputs are converted one at a time, so that the later one is refused
// as it is then. Into one folder (-o) their folders do not tell them apart.
bool OutputsMayMeet(const std::vector<std::string>& inputs, bool into_one_folder) {
  std::vector<std::string> stems;
  for (std::string name : inputs) {
    if (into_one_folder) name = FileNameOf(name);
    StripExtension(name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    stems.push_back(std::move(name));
  }
  std::sort(stems.begin(), stems.end());
  for (std::size_t i = 0; i < stems.size(); ++i) {
    if (i + 1 < stems.size() && stems[i + 1] == stems[i]) return true;
    const std::string frames = stems[i] + "-";
    const auto first = std::lower_bound(stems.begin(), stems.end(), frames);
    if (first != stems.end() && first->starts_with(frames)) return true;
  }
  return false;
}

// Every input on up to `jobs` threads, the lines of each printed in input
// order once it is done, as one at a time would print them. No two inputs
// write files of the same names (OutputsMayMeet).
bool ConvertInParallel(const ConversionState& run, const std::vector<std::string>& inputs, unsigned jobs) {
  // The command line is read by now: each input's copy of the settings goes without it.
  ConversionState settings = run;
  settings.arg_list.resize(std::min<std::size_t>(settings.arg_list.size(), 1));
  settings.arg_count = static_cast<int>(settings.arg_list.size());
  struct Outcome {
    std::string text;
    bool converted = false;
    bool done = false;
    bool left_to_printer = false;  // no scratch file: converted straight to standard output in its turn
  };
  std::vector<Outcome> outcomes(inputs.size());
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  const auto work = [&] {
    CapturedLines lines;
    const std::unique_ptr<RunOutputs> outputs = OutputsOfRun(settings, inputs);
    for (;;) {
      std::size_t i = 0;
      {
        const std::lock_guard lock(mutex);
        if (next == inputs.size()) return;
        i = next++;
      }
      std::string text;
      const std::optional<bool> converted = ConvertCaptured(settings, inputs[i], lines, *outputs, text);
      {
        const std::lock_guard lock(mutex);
        if (converted)
          outcomes[i] = {std::move(text), *converted, true, false};
        else
          outcomes[i].left_to_printer = true;
      }
      changed.notify_all();
    }
  };
  ShareMemoryAmong(jobs);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < jobs; ++t) workers.emplace_back(work);
  bool every_input_converted = true;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    std::unique_lock lock(mutex);
    Outcome& outcome = outcomes[i];
    changed.wait(lock, [&] { return outcome.done || outcome.left_to_printer; });
    if (!outcome.done) {
      lock.unlock();
      ConversionState state = settings;
      const std::unique_ptr<RunOutputs> outputs = OutputsOfRun(settings, inputs);
      state.output_folder = outputs.get();
      outcome.converted = ConvertOneOf(state, inputs[i], true, outputs.get());
      lock.lock();
      outcome.done = true;
      changed.notify_all();
    } else {
      std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
    }
    std::fflush(stdout);
    every_input_converted = every_input_converted && outcome.converted;
  }
  for (std::thread& worker : workers) worker.join();
  ShareMemoryAmong(1);
  return every_input_converted;
}

// Inputs converted at once: -j, else one per processor when there are several inputs.
unsigned JobsFor(const ConversionState& state, std::size_t inputs) {
  if (inputs <= 1) return 1;
  const unsigned asked = state.jobs > 0 ? static_cast<unsigned>(state.jobs) : std::thread::hardware_concurrency();
  return static_cast<unsigned>(std::clamp<std::size_t>(asked, 1, inputs));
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
  if (!state.output_dir.empty()) MakeOutputFolder(state.output_dir);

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
  const unsigned jobs = JobsFor(state, line.inputs.size());
  // Side by side only where everything goes to standard output, whose order is
  // kept, and no two inputs can write files of the same names.
  const bool to_standard_output = (state.quiet || state.console == stdout) && state.error_console == stdout;
  if (jobs > 1 && to_standard_output && file_system && !OutputsMayMeet(line.inputs, !state.output_dir.empty())) {
    state.output_folder = nullptr;
    return ConvertInParallel(state, line.inputs, jobs) ? 0 : 1;
  }
  bool every_input_converted = true;
  const bool several = line.inputs.size() > 1;
  for (const std::string& name : line.inputs)
    every_input_converted = ConvertOneOf(state, name, several, outputs) && every_input_converted;
  if (outputs != nullptr) state.output_folder = nullptr;
  return every_input_converted ? 0 : 1;
}

}  // namespace tilecast
