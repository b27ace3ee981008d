#include "support/run_binary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tilecast::testing {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tilecast-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ScratchFolder::WriteText(const std::string& name, const std::string& text) const {
  Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> ScratchFolder::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchFolder::Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult ScratchFolder::Run(const std::vector<std::string>& args, const RunLimits& limits) const {
  std::vector<std::string> command = {TILECAST_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(command, limits);
}

bool ScratchFolder::RoundTrip(const std::string& name, const std::vector<std::string>& options) const {
  for (const char* extension : {".pcx", ".dc6"}) {
    std::vector<std::string> args = {name + extension};
    args.insert(args.end(), options.begin(), options.end());
    if (Run(args).exit_status != 0) return false;
    if (std::string(extension) == ".pcx") std::filesystem::remove(path_ / (name + extension));
  }
  return true;
}

RunResult ScratchFolder::RunProgram(const std::vector<std::string>& command, const RunLimits& limits) const {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (::chdir(path_.c_str()) != 0) ::_exit(127);
    ::umask(limits.umask_value);
    if (limits.address_space != 0) {
      const struct rlimit cap = {limits.address_space, limits.address_space};
      ::setrlimit(RLIMIT_AS, &cap);
    }
    ::signal(SIGXFSZ, limits.file_size_signal == StartingDisposition::kIgnored ? SIG_IGN : SIG_DFL);
    sigset_t blocked;
    sigemptyset(&blocked);
    if (limits.file_size_signal == StartingDisposition::kBlocked) sigaddset(&blocked, SIGXFSZ);
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
    if (limits.file_size != 0) {
      const struct rlimit cap = {limits.file_size, limits.file_size};
      ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    // A pending alarm survives exec: a process that hangs is ended by it.
    if (limits.timeout_seconds != 0) ::alarm(limits.timeout_seconds);
    std::vector<std::string> copies = command;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  RunResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string Banner() {
  return "\ntilecast v1.0b - DC6 sprite <-> PCX picture converter\n" + std::string(72, '=') + "\n";
}

std::string ErrorReport(const std::string& message, const std::string& detail) {
  return "\n************ ERROR ************\n" + message + detail + "\n";
}

std::string SystemReason(int error_number) { return std::string(std::strerror(error_number)) + "\n"; }

}  // namespace tilecast::testing
