// Runs the built tilecast binary in a fresh temporary folder, as a user would.
// run_binary.cpp holds what is the same on every system; run_binary_posix.cpp
// and run_binary_win32.cpp start the processes (fork and exec, CreateProcessW).
// Names are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tilecast::testing {

struct RunResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;
  std::string output;  // standard output
};

// How the program finds SIGXFSZ when it starts.
enum class StartingDisposition { kDefault, kIgnored, kBlocked };

// The limits, signals and umask are POSIX matters, left alone on Windows; the
// timeout holds everywhere.
struct RunLimits {
  std::uint64_t address_space = 0;  // RLIMIT_AS in bytes, 0 for none
  std::uint64_t file_size = 0;      // RLIMIT_FSIZE in bytes, 0 for none
  StartingDisposition file_size_signal = StartingDisposition::kDefault;
  unsigned timeout_seconds = 0;  // when not 0, the process is killed (SIGALRM) after this long
  unsigned umask_value = 022;
};

// A UTF-8 name as a path (a std::string alone would be read in the ANSI code page on Windows).
std::filesystem::path PathOf(const std::string& utf8_name);
// A path's name in UTF-8.
std::string Utf8Name(const std::filesystem::path& path);

// A path in a scratch folder. It converts to a std::string in UTF-8 on every
// system, as the program takes names (a std::filesystem::path converts to a
// wide string on Windows).
class ScratchPath : public std::filesystem::path {
 public:
  ScratchPath() = default;
  ScratchPath(std::filesystem::path path) : std::filesystem::path(std::move(path)) {}
  operator std::string() const { return Utf8Name(*this); }
};

// A fresh temporary folder, removed with everything in it when it goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const ScratchPath& path() const { return path_; }
  ScratchPath operator/(const std::string& name) const { return path_ / PathOf(name); }

  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  void WriteText(const std::string& name, const std::string& text) const;
  std::vector<std::uint8_t> Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

  // Every entry below `folder` (this folder when empty) by its name there: a
  // file's bytes, or "-> " and a symbolic link's target; links are not followed.
  std::map<std::string, std::string> Entries(const std::string& folder = "") const;

  // Runs tilecast with these arguments, in this folder.
  RunResult Run(const std::vector<std::string>& args, const RunLimits& limits = {}) const;

  // Converts NAME.pcx to NAME.dc6, removes NAME.pcx, and converts NAME.dc6
  // back, each run with `options`. Empty when both runs exit with status 0;
  // otherwise the failed run's command, exit status and output, for the report.
  std::string RoundTrip(const std::string& name, const std::vector<std::string>& options) const;

  // Runs any program (found on PATH) in this folder.
  RunResult RunProgram(const std::vector<std::string>& command, const RunLimits& limits = {}) const;

#ifndef _WIN32
  // Starts tilecast with these arguments in this folder, its output thrown away
  // and the signals that end a run at their defaults; the process id, for waitpid.
  int Start(const std::vector<std::string>& args) const;
#endif

 private:
  ScratchPath path_;
};

// The banner that starts every run's output.
std::string Banner();

// The report of a fatal error as printed after everything else; `detail` is
// the line that says why, when the report has one.
std::string ErrorReport(const std::string& message, const std::string& detail = "");

// The system's words for an errno value, as a report's detail line. On
// Windows, the words of the Windows error that stands for it (ENOENT: the
// file is not found, EACCES: access is denied, EISDIR: a folder).
std::string SystemReason(int error_number);

}  // namespace tilecast::testing
