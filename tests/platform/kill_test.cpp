// Runs ended at random moments by INT, TERM or KILL, over frame sets, sheets
// with their GIF and manifest, and batches side by side. Whenever the signal
// comes, every output name holds its whole old file or its whole new one;
// INT and TERM leave every input's group all old or all new and nothing
// hidden; KILL leaves at most the groups being published mixed, one per
// thread, and hidden files only as whole files of those groups (the old ones
// kept aside, the new ones on their way to their names).
// The moments are random; what is checked holds at every one of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "fixtures/dc6_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::ScratchFolder;

struct Scenario {
  const char* what;
  std::vector<std::string> inputs;  // each a frame set of `frames` frames
  int frames;
  std::vector<std::string> options;
  int threads;
};

ByteList FrameSet(int frames, std::uint8_t shade) {
  std::vector<fixtures::Dc6Block> blocks;
  for (int i = 0; i < frames; ++i) {
    // 6 x 4 frames of two colours, each offset so that the frames stay apart.
    fixtures::Dc6Block block{6, 4, 1 + i % 3, 0, {}};
    for (int row = 0; row < 4; ++row) {
      block.stream.push_back(0x06);
      for (int x = 0; x < 6; ++x) block.stream.push_back(static_cast<std::uint8_t>(shade + (x + row + i) % 7));
      block.stream.push_back(0x80);
    }
    blocks.push_back(block);
  }
  return fixtures::BuildDc6(blocks);
}

std::vector<std::string> Arguments(const Scenario& scenario) {
  std::vector<std::string> args = {"-q"};
  args.insert(args.end(), scenario.options.begin(), scenario.options.end());
  args.insert(args.end(), scenario.inputs.begin(), scenario.inputs.end());
  return args;
}

void WriteInputs(const ScratchFolder& folder, const Scenario& scenario) {
  std::uint8_t shade = 16;
  for (const std::string& input : scenario.inputs) folder.Write(input, FrameSet(scenario.frames, shade += 8));
}

// The stem of the input an output belongs to: the name up to its '-' or '.'.
std::string GroupOf(const std::string& name) {
  const std::size_t end = name.find_first_of("-.");
  return end == std::string::npos ? name : name.substr(0, end);
}

struct Expected {
  std::map<std::string, ByteList> fresh;  // every output of a whole run
  std::map<std::string, ByteList> old;    // what stands under those names before each run
};

Expected ExpectedFiles(const Scenario& scenario) {
  ScratchFolder folder;
  WriteInputs(folder, scenario);
  EXPECT_EQ(folder.Run(Arguments(scenario)).exit_status, 0) << scenario.what;
  Expected expected;
  const std::set<std::string> inputs(scenario.inputs.begin(), scenario.inputs.end());
  for (const std::string& name : folder.Names()) {
    if (inputs.count(name) != 0) continue;
    expected.fresh[name] = folder.Read(name);
    // "Old" bytes of its own for each name; a manifest's must still be tilecast's, which a run may replace.
    const std::string old = name.ends_with(".json") ? R"({"format":"tilecast-sprite","old":")" + name + "\"}" : name;
    expected.old[name] = ByteList(old.begin(), old.end());
  }
  return expected;
}

// How long a whole run takes, in microseconds.
long RunTime(const Scenario& scenario, const Expected& expected) {
  ScratchFolder folder;
  WriteInputs(folder, scenario);
  for (const auto& [name, bytes] : expected.old) folder.Write(name, bytes);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(folder.Run(Arguments(scenario)).exit_status, 0);
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// Checks one killed run's folder; "" when it is as it may be, else what is wrong.
std::string Check(const ScratchFolder& folder, const Scenario& scenario, const Expected& expected, int signal_number) {
  std::map<std::string, std::set<std::string>> groups;  // group -> the states of its files
  for (const auto& [name, fresh] : expected.fresh) {
    if (!folder.Exists(name)) return name + " is missing";
    const ByteList bytes = folder.Read(name);
    if (bytes != fresh && bytes != expected.old.at(name)) return name + " is neither its old file nor its new one";
    groups[GroupOf(name)].insert(bytes == fresh ? "new" : "old");
  }
  int mixed = 0;
  for (const auto& [group, states] : groups) mixed += states.size() > 1 ? 1 : 0;
  // What a hidden file may hold: a replaced file kept aside, or a new one on its way to its name.
  std::set<std::string> whole_files;
  for (const auto& [name, bytes] : expected.old) whole_files.insert(std::string(bytes.begin(), bytes.end()));
  for (const auto& [name, bytes] : expected.fresh) whole_files.insert(std::string(bytes.begin(), bytes.end()));
  int hidden = 0;
  for (const std::string& name : folder.Names()) {
    if (name.rfind(".tilecast-", 0) != 0) continue;
    ++hidden;
    const ByteList bytes = folder.Read(name);
    if (whole_files.count(std::string(bytes.begin(), bytes.end())) == 0) return name + " is left and is no whole file";
  }
  if (signal_number == SIGKILL) {
    if (mixed > scenario.threads) return std::to_string(mixed) + " groups are mixed";
    return "";
  }
  if (mixed != 0) return std::to_string(mixed) + " groups are mixed";
  if (hidden != 0) return std::to_string(hidden) + " hidden files are left";
  return "";
}

TEST(KilledRuns, EveryNameHoldsAWholeFileAndEveryGroupIsWhole) {
  std::vector<std::string> batch;
  for (int i = 100; i < 124; ++i) {
    std::string name = std::to_string(i);
    batch.push_back(name.insert(0, 1, 'b').append(".dc6"));
  }
  const Scenario scenarios[] = {
      {"frame set", {"walk.dc6"}, 400, {}, 1},
      {"sheet with its gif", {"walk.dc6"}, 300, {"-sheet", "-gif"}, 1},
      {"batch side by side", batch, 12, {"-j", "4"}, 4},
      {"batch one at a time", batch, 12, {"-j", "1"}, 1},
  };
  std::mt19937 random(28);
  const int signals[] = {SIGINT, SIGTERM, SIGKILL};
  for (const Scenario& scenario : scenarios) {
    const Expected expected = ExpectedFiles(scenario);
    const long whole = RunTime(scenario, expected);
    int checked = 0;
    for (int round = 0; round < 60; ++round) {
      ScratchFolder folder;
      WriteInputs(folder, scenario);
      for (const auto& [name, bytes] : expected.old) folder.Write(name, bytes);
      const int signal_number = signals[random() % 3];
      const long delay = static_cast<long>(random() % static_cast<unsigned long>(whole + 1));
      const pid_t child = folder.Start(Arguments(scenario));
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(child, signal_number);
      int status = 0;
      ::waitpid(child, &status, 0);
      // Ended by the signal, or done before it came.
      ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal_number) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << scenario.what << ", round " << round << ": status " << status;
      const std::string wrong = Check(folder, scenario, expected, signal_number);
      EXPECT_EQ(wrong, "") << scenario.what << ", round " << round << ", signal " << signal_number << " after "
                           << delay << " us";
      checked += WIFSIGNALED(status) ? 1 : 0;
    }
    EXPECT_GT(checked, 0) << scenario.what << ": no run was ended by its signal";
  }
}

}  // namespace
}  // namespace tilecast
