// Runs the built tilecast binary in a fresh temporary folder, as a user would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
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

struct RunLimits {
  std::uint64_t address_space = 0;  // RLIMIT_AS in bytes, 0 for none
  std::uint64_t file_size = 0;      // RLIMIT_FSIZE in bytes, 0 for none
  StartingDisposition file_size_signal = StartingDisposition::kDefault;
  unsigned timeout_seconds = 0;  // when not 0, the process is killed (SIGALRM) after this long
  mode_t umask_value = 022;
};

// A fresh temporary folder, removed with everything in it when it goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  void WriteText(const std::string& name, const std::string& text) const;
  std::vector<std::uint8_t> Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

  // Runs tilecast with these arguments, in this folder.
  RunResult Run(const std::vector<std::string>& args, const RunLimits& limits = {}) const;

  // Converts NAME.pcx to NAME.dc6, removes NAME.pcx, and converts NAME.dc6
  // back, each run with `options`; true when both runs exit with status 0.
  bool RoundTrip(const std::string& name, const std::vector<std::string>& options) const;

  // Runs any program (found on PATH) in this folder.
  RunResult RunProgram(const std::vector<std::string>& command, const RunLimits& limits = {}) const;

 private:
  std::filesystem::path path_;
};

// The banner that starts every run's output.
std::string Banner();

// The report of a fatal error as printed after everything else; `detail` is
// the line that says why, when the report has one.
std::string ErrorReport(const std::string& message, const std::string& detail = "");

// The system's words for an error number, as a report's detail line.
std::string SystemReason(int error_number);

}  // namespace tilecast::testing
