// What happens to the file an output replaces, and to the new one while it is
// written: modes, links, files the user may not write, and runs killed midway.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using fixtures::BuildDc6;
using fixtures::ByteList;
using fixtures::Dc6Block;
using testing::ErrorReport;
using testing::ScratchFolder;

const ByteList kOld = {'o', 'l', 'd'};

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

void SetMode(const std::filesystem::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

ByteList SmallPcx() { return testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(5, 4, 2)); }

TEST(ReplacedFiles, TheNewFileTakesTheNamesOwnModeWithoutSpecialBits) {
  struct Case {
    const char* what;
    bool symlink;
    mode_t before;  // of the replaced file, or of the link's target
    mode_t after;
  };
  const Case cases[] = {
      {"plain file", false, 0640, 0640},
      {"setuid and setgid file", false, 06755, 0755},
      {"sticky file", false, 01644, 0644},
      {"link to a setuid file", true, 04755, 0644},  // a new file: 0666 less the umask
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write("sprite.pcx", SmallPcx());
    const std::string replaced = c.symlink ? "target" : "sprite.dc6";
    folder.Write(replaced, kOld);
    SetMode(folder / replaced, c.before);
    if (c.symlink) std::filesystem::create_symlink("target", folder / "sprite.dc6");
    const testing::RunResult run = folder.Run({"sprite.pcx"});
    ASSERT_EQ(run.exit_status, 0) << c.what << run.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / "sprite.dc6"))) << c.what;
    EXPECT_EQ(ModeOf(folder / "sprite.dc6"), c.after) << c.what;
    if (c.symlink) {
      EXPECT_EQ(folder.Read("target"), kOld) << "the link's target is left alone";
      EXPECT_EQ(ModeOf(folder / "target"), c.before);
    }
  }
}

TEST(ReplacedFiles, AFileTheUserMayNotWriteIsNotReplaced) {
  struct Case {
    const char* what;
    uid_t owner;  // -1: the user running the test
    gid_t group;
    mode_t mode;
    bool replaced;
  };
  const uid_t self = static_cast<uid_t>(-1);
  const uid_t other = 65534;
  const gid_t own_group = ::getegid();
  const Case cases[] = {
      {"own file", self, static_cast<gid_t>(-1), 0644, true},
      {"own read-only file", self, static_cast<gid_t>(-1), 0444, false},
      {"another user's file", other, other, 0644, false},
      {"another user's file that all may write", other, other, 0646, true},
      {"another user's file that the group may write", other, own_group, 0664, true},
      {"another user's file that only its owner may write", other, own_group, 0644, false},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write("sprite.pcx", SmallPcx());
    folder.Write("sprite.dc6", kOld);
    if (c.owner != self && ::chown((folder / "sprite.dc6").c_str(), c.owner, c.group) != 0) {
      std::printf("skipped \"%s\": files cannot be given to another user here\n", c.what);
      continue;
    }
    SetMode(folder / "sprite.dc6", c.mode);
    const testing::RunResult run = folder.Run({"sprite.pcx"});
    if (c.replaced) {
      EXPECT_EQ(run.exit_status, 0) << c.what << run.output;
      EXPECT_NE(folder.Read("sprite.dc6"), kOld) << c.what;
      continue;
    }
    EXPECT_EQ(run.output, Banner() + ErrorReport("Cannot write sprite.dc6\n", testing::SystemReason(EACCES))) << c.what;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder.Read("sprite.dc6"), kOld) << c.what;
    EXPECT_EQ(ModeOf(folder / "sprite.dc6"), c.mode);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"sprite.dc6", "sprite.pcx"}));
  }
}

// A DC6 file of 16 rows of 16 empty tiles (the last of each row 255 wide):
// with -transcol 200 it becomes a 4095 x 4096 picture whose PCX file takes
// 32 MiB, long enough to be caught while it is written.
ByteList LargeEmptyPicture() {
  std::vector<Dc6Block> blocks;
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 16; ++column) blocks.push_back({column == 15 ? 255 : 256, 256, 0, 0, ByteList(256, 0x80)});
  return BuildDc6(blocks);
}

// Starts tilecast in `folder` with its output thrown away.
pid_t Start(const ScratchFolder& folder, const std::vector<std::string>& args) { return folder.Start(args); }

// The mode of a file that `pid` holds open for writing in `folder`, other
// than `except`, found through /proc; nothing once the process has ended.
std::optional<mode_t> WaitForOutputFile(pid_t pid, const std::filesystem::path& folder, const std::string& except) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const std::string prefix = folder.string() + "/";
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return std::nullopt;
    DIR* listing = ::opendir(fds.c_str());
    if (listing == nullptr) continue;
    std::optional<mode_t> found;
    while (dirent* entry = ::readdir(listing)) {
      const std::string link = fds + "/" + entry->d_name;
      char target[4096];
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      const std::string name(target, static_cast<std::size_t>(length));
      if (!name.starts_with(prefix) || name == prefix + except) continue;
      struct stat info {};
      if (::stat(link.c_str(), &info) == 0) found = info.st_mode & 07777;
    }
    ::closedir(listing);
    if (found) return found;
  }
}

bool UnnamedFilesWork(const ScratchFolder& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#else
  (void)folder;
  return false;
#endif
}

TEST(ReplacedFiles, AFileBeingWrittenHasItsFinalModeAndAKilledRunLeavesNothing) {
  ScratchFolder folder;
  if (!UnnamedFilesWork(folder)) GTEST_SKIP() << "this file system has no unnamed files";
  folder.Write("big.dc6", LargeEmptyPicture());
  const std::filesystem::path place = std::filesystem::canonical(folder.path());
  for (int attempt = 0; attempt < 5; ++attempt) {
    folder.Write("big.pcx", kOld);
    SetMode(folder / "big.pcx", 0600);
    const pid_t child = Start(folder, {"big.dc6", "-transcol", "200"});
    const std::optional<mode_t> mode = WaitForOutputFile(child, place, "big.dc6");
    if (!mode) continue;  // the run ended before it was seen: try again
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(*mode, 0600u) << "the new file was readable by others while it was written";
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"big.dc6", "big.pcx"})) << "the killed run left a file";
    EXPECT_EQ(folder.Read("big.pcx"), kOld);
    return;
  }
  GTEST_SKIP() << "every run ended before its output file was seen";
}

// Starts tilecast in `folder` in a mount namespace of its own without /proc,
// where a file cannot be given a name later: the file it writes has a hidden
// name from the start. The signals that end a run are at their defaults.
pid_t StartWithHiddenNames(const ScratchFolder& folder, const std::vector<std::string>& args) {
  const pid_t child = ::fork();
  if (child == 0) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal_number, SIG_DFL);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(folder.path().c_str()) != 0) ::_exit(127);
    std::vector<std::string> copies = {"unshare", "-m", "sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
                                       TILECAST_BINARY};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

// True once a hidden file shows in `folder`; false when `pid` ended first.
bool WaitForHiddenFile(pid_t pid, const ScratchFolder& folder) {
  for (;;) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    for (const std::string& name : folder.Names())
      if (name.starts_with(".tilecast-")) return true;
  }
}

TEST(ReplacedFiles, ASignalThatEndsTheRunRemovesItsHiddenFile) {
  ScratchFolder folder;
  if (folder.RunProgram({"unshare", "-m", "sh", "-c", "mount -t tmpfs none /proc"}).exit_status != 0)
    GTEST_SKIP() << "no mount namespace to take /proc away in";
  folder.Write("big.dc6", LargeEmptyPicture());
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    bool seen = false;
    for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
      folder.Write("big.pcx", kOld);
      const pid_t child = StartWithHiddenNames(folder, {"big.dc6", "-transcol", "200"});
      seen = WaitForHiddenFile(child, folder);
      if (!seen) continue;  // the run ended before its file was seen: try again
      ::kill(child, signal_number);
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
          << "signal " << signal_number << ": the run must end as the signal ends it";
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"big.dc6", "big.pcx"})) << "signal " << signal_number;
      EXPECT_EQ(folder.Read("big.pcx"), kOld);
    }
    if (!seen) GTEST_SKIP() << "every run ended before its hidden file was seen";
  }
}

}  // namespace
}  // namespace tilecast
