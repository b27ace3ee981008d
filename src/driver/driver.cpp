#include "driver/driver.h"

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>
#include <string_view>
#include <utility>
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
#include "common/work_pool.h"
#include "common/file_output.h"
#include "common/run_record.h"
#include "convert/aseprite_convert.h"
#include "convert/dc6_to_picture.h"
#include "convert/picture_to_dc6.h"
#include "convert/sprite_convert.h"
#include "driver/input_order.h"
#include "driver/options.h"
#include "palette/palette_file.h"
#include "picture/input_kind.h"
#include "pcx/palette.h"
#include "platform/platform.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

constexpr const char* kName = "tilecast";
// TILECAST_VERSION comes from the build (CMakeLists.txt), its one place.
constexpr const char* kVersion = "v" TILECAST_VERSION;
constexpr const char* kTitle = "tilecast v" TILECAST_VERSION " - DC6 <-> PCX, PNG, sheets and Aseprite; GIF previews";

constexpr const char* kUsage = "usage: tilecast [options] <filename> [<filename>...]\n";

// The paragraphs that end the short help (-?, or no argument).
constexpr const char* kHelpParagraphs[] = {
    "\nIf the specified file has a .dc6 extension, tilecast will create a pcx with\nthe same filename, otherwise, it "
    "will attempt to convert the specified\nfile to dc6.",
    "\nSeveral files are converted in turn with the same options, which may stand\nbefore or after them. A file "
    "whose name begins with - is given as ./-name.\ntilecast --help gives an example of each option.",
    "\nOutput files are written beside the input file; existing files of the same\nname are replaced. Pictures "
    "carry the default palette unless -pal names one.\nThis is free software, provided as is, without warranty.\n",
};

// What the full help (--help) says before the options.
constexpr const char* kWhatItConverts =
    "tilecast converts DC6 sprites to PCX or PNG pictures, to a sheet with a JSON\n"
    "manifest, to an Aseprite file and to animated GIF previews, and each of these\n"
    "(GIF aside) back to DC6, with Aseprite's own sheet exports too.\n"
    "A name ending in 6 (sword.dc6) is read as DC6 and becomes pictures; any other\n"
    "input (PCX, PNG, NAME.json, .aseprite) becomes NAME.dc6, beside the input.\n";

constexpr const char* kFullHelpEnd =
    "\nThe guide is the docs/ folder beside README.md, in the download, in the\n"
    "sources and, installed, in share/doc/tilecast; the manual is man tilecast\n"
    "(tilecast.txt in the download).\n";

void PrintBanner(std::FILE* console) {
  std::fprintf(console, "\n%s\n", kTitle);
  for (int i = 0; i < 72; ++i) std::fputc('=', console);
  std::fputc('\n', console);
}

// An option's words as the help shows them: "-h, --help", "-width <pixels>".
void PrintOptionWords(std::FILE* out, const OptionWord& option) {
  std::fputs(option.word, out);
  if (option.alias != nullptr) std::fprintf(out, ", %s", option.alias);
  if (option.value != OptionValue::kNone) std::fprintf(out, " %s", option.value_name);
}

// The short help (-?, or no argument): the usage line, one line per option
// word of the table, and the paragraphs.
void PrintShortHelp(std::FILE* out) {
  std::fprintf(out, "%s\nParameters\n", kUsage);
  for (const OptionWord& option : OptionWords()) {
    PrintOptionWords(out, option);
    std::fprintf(out, "\t%s\n", option.short_help != nullptr ? option.short_help : option.help);
  }
  for (const char* paragraph : kHelpParagraphs) std::fprintf(out, "%s\n", paragraph);
}

// The full help (--help): what the program converts, the usage line, and for
// each option what it does, an example and the guide's heading that says more.
void PrintFullHelp(std::FILE* out) {
  std::fprintf(out, "%s\n%s\nOptions\n", kWhatItConverts, kUsage);
  for (const OptionWord& option : OptionWords()) {
    std::fputs("  ", out);
    PrintOptionWords(out, option);
    std::fprintf(out, "\n      %s\n      Example: tilecast %s\n      Guide:   docs/%s\n", option.help, option.example,
                 option.guide);
  }
  std::fputs(kFullHelpEnd, out);
}

// The stream -q points the console at: nothing. Empty without -q.
struct CloseStream {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedStream = std::unique_ptr<std::FILE, CloseStream>;
OwnedStream QuietSink(bool quiet) {
  if (!quiet) return nullptr;
  OwnedStream sink(platform::OpenNullStream());
  // Without a stream to drop it in, the progress would reach standard output.
  if (!sink) FatalError("Cannot open the null device for -q\n");
  return sink;
}

// An input whose name does not end in 6, of kind `kind`, to DC6: an
// Aseprite file, a manifest, a sheet given for its manifest, or a picture.
void ConvertToDc6(const ConversionState& state, FileWindow& input, const std::string& name, InputKind kind) {
  NoticeWidthIgnoredFor(state, name, "this is converted to DC6");
  if (kind == InputKind::kAseprite || HasAsepriteExtension(name)) {
    PrintConversionPath(state, {kWholeFile, "Aseprite file, its cels composited from the loaded file"});
    // Named as one, a file that is not is refused in Aseprite's words, not PCX's.
    ConvertAsepriteToDc6(state, name, ReadAllBytes(input));
  } else if (IsSpriteManifest(input)) {
    CheckManifestLength(input.Size(), name);
    RebuildSpriteDC6(state, name, ReadAllBytes(input));
  } else if (const std::optional<std::string> manifest = state.plain ? std::nullopt : ManifestBesideSheet(name)) {
    // A sheet given in place of its manifest would otherwise replace the sprite with tiles of the sheet.
    RebuildThroughManifest(state, name, *manifest);
  } else {
    PictureToDc6Plan plan = PlanPictureToDc6(state, input);
    PrintConversionPath(state, plan.path);
    ConvertPictureToDc6(state, name, input, std::move(plan));
  }
}

// Why a DC6 input to a sheet, animations or an Aseprite file is loaded whole.
ConversionPath SpritePathDC6(const ConversionState& state) {
  if (state.sheet) return {kWholeFile, "-sheet lays every frame out on one sheet"};
  if (state.gif) return {kWholeFile, "-gif lays every frame out on one sheet for the animations"};
  return {kWholeFile, "-aseprite decodes each frame from the loaded file"};
}

// Reads the input `name` and converts it in the direction its name chooses.
void ConvertInput(const ConversionState& state, const std::string& name) {
  // The input is read a piece at a time as the conversion needs it, never whole.
  ErrorDetail reason;
  const std::unique_ptr<FileWindow> input = FileWindow::Open(name, &reason);
  if (!input) FatalError(reason, "File not found %s\n", name.c_str());

  // The direction follows the last character of the name; a manifest is known by its content.
  if (!name.empty() && name.back() == '6') {
    if (state.sheet || state.gif || state.aseprite) {
      PrintConversionPath(state, SpritePathDC6(state));
      ConvertSpriteDC6(state, name, ReadAllBytes(*input));
    } else {
      const Dc6ToPicturesPlan plan = PlanDc6ToPictures(state, *input);
      PrintConversionPath(state, plan.path);
      ConvertPlannedDc6ToPictures(state, name, *input, plan);
    }
    return;
  }
  const InputKind kind = KindOfInput(*input, 0, name);
  // Read as a picture, a palette would be refused in the picture format's words, which say nothing of -pal.
  if (kind == InputKind::kPalette)
    FatalError(ErrorDetail("A palette is given with -pal, as in: tilecast sprite.dc6 -pal " + name),
               "%s is a palette file, not a picture or a sprite\n", name.c_str());
  ConvertToDc6(state, *input, name, kind);
}

// The lines one input prints, gathered while it runs beside others or while
// its loss notices wait for the line that names it: a scratch file reused for
// each input in turn.
class CapturedLines {
 public:
  CapturedLines() = default;
  ~CapturedLines() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  // The file to print to, from its start (made when first asked for); nullptr when there is none.
  std::FILE* Restart() {
    if (file_ == nullptr) file_ = platform::OpenScratchStream();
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
  std::FILE* file_ = nullptr;
};

// A refusal that the same input may not meet when it runs alone.
bool IsMemoryRefusal(const FatalErrorReport& report) {
  return std::string_view(report.what()) == "Not enough memory\n" ||
         report.detail() == "Not enough memory to load it\n";
}

enum class InputResult { kConverted, kFailed, kRefusedForMemory };

// One input of the run, number `index` in the order given; its error is
// reported here and the run goes on. With several inputs each is announced by
// name, so that every error can be told apart (under -q only the failing ones
// and those with loss notices, just before them). `record`, when the run
// writes into the file system, holds the input's files until it has
// converted, then puts them in place together. `state` is this input's own
// copy of the settings: its output folder and its loss console are made here.
InputResult ConvertOneOf(ConversionState state, const std::string& name, std::size_t index, bool several,
                         RunRecord* record, CapturedLines* losses = nullptr) {
  std::FILE* const loss_console = state.loss_console;  // where held loss notices go once the input is done
  std::optional<InputFiles> files;
  if (record != nullptr) state.output_folder = &files.emplace(*record, index, name);
  // Under -q with several inputs, loss notices wait in `losses` until the
  // input is done, so that the line naming the input can stand before them.
  CapturedLines* held_losses = nullptr;
  if (several && state.quiet && state.loss_console != nullptr && losses != nullptr) {
    if (std::FILE* file = losses->Restart()) {
      held_losses = losses;
      state.loss_console = file;
    }
  }
  if (several) std::fprintf(state.console, "Converting %s\n", name.c_str());
  std::optional<FatalErrorReport> failure;
  try {
    ConvertInput(state, name);
    if (files) files->Commit();
  } catch (const FatalErrorReport& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = FatalErrorReport("Not enough memory\n");
  }
  // What is not in place goes, and the names it held are free again.
  files.reset();
  state.output_folder = nullptr;  // gone with `files`
  const std::string loss_text = held_losses != nullptr ? held_losses->Text() : std::string();
  if ((failure || !loss_text.empty()) && several && state.quiet) {
    std::fprintf(failure ? state.error_console : loss_console, "Converting %s\n", name.c_str());
    std::fwrite(loss_text.data(), 1, loss_text.size(), loss_console);
  }
  if (!failure) return InputResult::kConverted;
  PrintFatalReport(state.error_console, *failure);
  return IsMemoryRefusal(*failure) ? InputResult::kRefusedForMemory : InputResult::kFailed;
}

// What each thread of a parallel run keeps for the inputs it converts in turn.
struct WorkerLines {
  CapturedLines lines;
  CapturedLines losses;
};

// One input converted with its lines gathered in `text`, as ConvertOneOf
// would print them; nothing when there is no scratch file to gather them in.
std::optional<InputResult> ConvertCaptured(const ConversionState& settings, const std::string& name,
                                           std::size_t index, WorkerLines& worker, RunRecord& record,
                                           std::string& text) {
  std::FILE* const file = worker.lines.Restart();
  if (file == nullptr) return std::nullopt;
  ConversionState state = settings;
  // Under -q progress goes nowhere already; whatever would reach standard output is gathered.
  if (!settings.quiet) state.console = file;
  if (settings.loss_console != nullptr) state.loss_console = file;
  state.error_console = file;
  const InputResult result = ConvertOneOf(std::move(state), name, index, true, &record, &worker.losses);
  text = worker.lines.Text();
  return result;
}

// The record of a run: it knows every file the run was given, so that no
// output replaces one of them.
void AddGivenFiles(RunRecord& record, const ConversionState& settings, const std::vector<std::string>& inputs) {
  for (const std::string& name : inputs) record.AddGiven(name);
  if (!settings.palette_file.empty()) record.AddGiven(settings.palette_file);
}

// Every input on up to `jobs` threads, the lines of each printed in input
// order once it is done, as one at a time would print them. Inputs that might
// meet run in the order given (InputOrder); an input refused for memory while
// others ran beside it is tried again alone.
bool ConvertInParallel(const ConversionState& run, const std::vector<std::string>& inputs, unsigned jobs) {
  ConversionState settings = run;
  settings.output_folder = nullptr;
  RunRecord record;
  AddGivenFiles(record, settings, inputs);
  const InputOrder order(settings, inputs);
  struct Outcome {
    std::string text;
    bool converted = false;
    bool left_to_printer = false;  // no scratch file, or refused for memory: converted in its turn
    bool alone = false;            // refused for memory: converted again with nothing beside it
  };
  std::vector<Outcome> outcomes(inputs.size());
  std::vector<bool> finished(inputs.size(), false);
  std::size_t first_unfinished = 0;
  std::size_t converting = 0;
  bool held = false;  // no input starts while one is converted alone
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  const auto finish = [&](std::size_t i) {
    finished[i] = true;
    while (first_unfinished < finished.size() && finished[first_unfinished]) ++first_unfinished;
  };
  const auto work = [&] {
    WorkerLines worker;
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        if (next == inputs.size()) return;
        i = next++;
        changed.wait(lock, [&] { return !held && order.MayStart(i, finished, first_unfinished); });
        ++converting;
      }
      std::string text;
      const std::optional<InputResult> result = ConvertCaptured(settings, inputs[i], i, worker, record, text);
      {
        const std::lock_guard lock(mutex);
        --converting;
        Outcome& outcome = outcomes[i];
        if (!result || *result == InputResult::kRefusedForMemory) {
          outcome.left_to_printer = true;
          outcome.alone = result.has_value();
        } else {
          outcome.text = std::move(text);
          outcome.converted = *result == InputResult::kConverted;
          finish(i);
        }
      }
      changed.notify_all();
    }
  };
  ShareMemoryAmong(jobs);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < jobs; ++t) workers.emplace_back(work);
  bool every_input_converted = true;
  CapturedLines losses;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    std::unique_lock lock(mutex);
    Outcome& outcome = outcomes[i];
    changed.wait(lock, [&] { return finished[i] || outcome.left_to_printer; });
    if (!finished[i]) {
      const bool alone = outcome.alone;
      if (alone) {
        held = true;
        changed.wait(lock, [&] { return converting == 0; });
      }
      lock.unlock();
      if (alone) ShareMemoryAmong(1);
      outcome.converted = ConvertOneOf(settings, inputs[i], i, true, &record, &losses) == InputResult::kConverted;
      if (alone) ShareMemoryAmong(jobs);
      lock.lock();
      held = false;
      finish(i);
      lock.unlock();
      changed.notify_all();
    } else {
      lock.unlock();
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
  // The settings every input is converted with: under -q progress goes
  // nowhere, and notices of lost pixels still reach the user.
  const OwnedStream quiet_sink = QuietSink(state.quiet);
  ConversionState run = state;
  if (quiet_sink) {
    run.console = quiet_sink.get();
    run.loss_console = state.console;
  }
  // The command line is read by now: each input's copy of the settings goes without it.
  run.arg_list.resize(std::min<std::size_t>(run.arg_list.size(), 1));
  run.arg_count = static_cast<int>(run.arg_list.size());
  PrintBanner(run.console);
  if (state.arg_count <= 1 || line.request == OptionRequest::kHelp || line.request == OptionRequest::kHelpFailing) {
    if (line.request == OptionRequest::kHelp) {
      PrintFullHelp(stdout);
      return 0;
    }
    PrintShortHelp(stdout);
    return 1;
  }
  // Refusals come before anything is loaded.
  if (!line.refusal.empty()) FatalError(ErrorDetail(kSeeHelp), "%s", line.refusal.c_str());
  // -j bounds the threads that deflate one PNG's blocks too; without it, the processors this run may use.
  if (run.jobs > 0) SetWorkThreads(static_cast<unsigned>(run.jobs));

  if (run.transparency) std::fprintf(run.console, "transcol is now %i\n", run.transcol);
  if (!run.palette_file.empty()) run.palette = LoadPalette(run, run.palette_file);
  if (!run.output_dir.empty()) MakeOutputFolder(run.output_dir);
  NoticeWidthIgnoredForRun(run);

  // Every file the run was given is known before anything is written, so
  // that no output of any input can replace one of them.
  const bool to_file_system = run.output_folder == nullptr;
  const unsigned jobs = JobsFor(run, line.inputs.size());
  // Side by side only where everything goes to standard output, whose order is kept.
  const bool to_standard_output = (run.quiet || run.console == stdout) && run.error_console == stdout;
  if (jobs > 1 && to_standard_output && to_file_system) return ConvertInParallel(run, line.inputs, jobs) ? 0 : 1;
  std::optional<RunRecord> record;
  if (to_file_system) AddGivenFiles(record.emplace(), run, line.inputs);
  bool every_input_converted = true;
  const bool several = line.inputs.size() > 1;
  CapturedLines losses;
  for (std::size_t i = 0; i < line.inputs.size(); ++i)
    every_input_converted = ConvertOneOf(run, line.inputs[i], i, several, record ? &*record : nullptr, &losses) ==
                                InputResult::kConverted &&
                            every_input_converted;
  return every_input_converted ? 0 : 1;
}

}  // namespace tilecast
