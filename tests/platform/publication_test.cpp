// Publishing a group of files, through the test build of the program whose
// system calls fail, or signal, where the test says (platform/fault_seam.h):
// every way back must leave each name as it was, and nothing hidden behind.
// The steps are counted as each system takes them (platform/fault_seam.h), so
// the tables give each system its own cases; the checks are the same.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>

#include "fixtures/dc6_fixtures.h"
#include "platform/fault_seam.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::ErrorReport;
using testing::RunResult;
using testing::ScratchFolder;

const std::vector<std::string> kFrames = {"f-000.pcx", "f-001.pcx", "f-002.pcx"};

// A frame set of three frames, each a pixel of its own colour (an offset keeps them apart).
fixtures::Dc6Block Pixel(std::uint8_t colour) { return {1, 1, 1, 0, {0x01, colour, 0x80}}; }

ByteList ThreeFrames() {
  std::vector<fixtures::Dc6Block> blocks;
  for (std::uint8_t colour : {5, 6, 7}) blocks.push_back(Pixel(colour));
  return fixtures::BuildDc6(blocks);
}

ByteList OldBytes(const std::string& name) { return ByteList(name.begin(), name.end()); }

// The words of the error that a failure named `name` gives, as the report's detail says them.
std::string Reason(const std::string& name = "EIO") { return platform::ErrorText(platform::FaultError(name)); }

RunResult RunWithFaults(const ScratchFolder& folder, const std::string& faults, const std::vector<std::string>& args,
                        const std::string& shell_prefix = "") {
#ifdef _WIN32
  // The program started takes this process's environment.
  static_cast<void>(shell_prefix);
  _putenv_s("TILECAST_FAULTS", faults.empty() ? "none" : faults.c_str());
  std::vector<std::string> command = {TILECAST_FAULTS_BINARY};
#else
  std::vector<std::string> command = {"sh", "-c", shell_prefix + "exec env TILECAST_FAULTS=\"$0\" \"$@\"", faults,
                                      TILECAST_FAULTS_BINARY};
#endif
  command.insert(command.end(), args.begin(), args.end());
  testing::RunLimits limits;
  limits.timeout_seconds = 30;  // a run that waits for ever is ended (SIGALRM; on Windows, terminated)
  return folder.RunProgram(command, limits);
}

std::vector<std::string> HiddenNames(const ScratchFolder& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : folder.Names())
    if (name.starts_with(".tilecast-")) hidden.push_back(name);
  return hidden;
}

// The frames' bytes when the run converts them without a fault.
std::map<std::string, ByteList> NewFrames(const std::string& stem = "f") {
  ScratchFolder folder;
  folder.Write(stem + ".dc6", ThreeFrames());
  EXPECT_EQ(folder.Run({"-q", stem + ".dc6"}).exit_status, 0);
  std::map<std::string, ByteList> frames;
  for (const std::string& name : folder.Names())
    if (name != stem + ".dc6") frames[name] = folder.Read(name);
  return frames;
}

void WriteOldFrames(const ScratchFolder& folder, const std::string& stem = "f") {
  for (std::string name : kFrames) {
    name.replace(0, 1, stem);
    folder.Write(name, OldBytes(name));
  }
}

// "old", "new", "none" (no such file) or "mixed" for the frames of `stem`.
std::string GroupState(const ScratchFolder& folder, const std::map<std::string, ByteList>& fresh,
                       const std::string& stem = "f") {
  std::string seen;
  for (std::string name : kFrames) {
    name.replace(0, 1, stem);
    std::string state = "mixed";
    if (!folder.Exists(name))
      state = "none";
    else if (folder.Read(name) == OldBytes(name))
      state = "old";
    else if (folder.Read(name) == fresh.at(name))
      state = "new";
    if (seen.empty()) seen = state;
    if (seen != state) return "mixed";
  }
  return seen;
}

TEST(Publication, AGroupThatCannotBePublishedWholeIsPutBack) {
  const std::map<std::string, ByteList> fresh = NewFrames();
  const std::string io = Reason();
  struct Case {
    const char* faults;
    bool old_files;
    const char* refused;  // the name in the report
    std::string detail;
  };
  const std::string one_back = io + "; the file of this input already in place was put back";
  const std::string two_back = io + "; the 2 files of this input already in place were put back";
  const Case cases[] = {
      // The second file's replacement of the old one, then the third's.
      {"rename@2", true, "f-001.pcx", one_back},
      {"rename@3", true, "f-002.pcx", two_back},
      {"no-unnamed,rename@2", true, "f-001.pcx", one_back},
      // Before anything is in place.
      {"link@1", true, "f-000.pcx", io},
      {"fsync@2", true, "f-001.pcx", io},
      {"create@3", true, "f-002.pcx", io},
#ifdef _WIN32
      // Each file closed under its lasting hidden name (link) before it is moved in.
      {"link@2", true, "f-001.pcx", one_back},
      // ReplaceFileW refused (some shares): the replaced file is moved aside, then the new one moved in.
      {"no-hardlinks,rename@5", true, "f-001.pcx", one_back},
      {"no-hardlinks,rename@6", true, "f-001.pcx", one_back},
      {"no-hardlinks,rename@3", true, "f-000.pcx", io},
      // No staged file kept open: each closed under its hidden name when staged.
      {"no-unnamed,no-hardlinks,rename@6", true, "f-001.pcx", one_back},
      {"no-unnamed,link@2", true, "f-001.pcx", io},
      // Nothing replaced: the file in place is removed again.
      {"rename@2", false, "f-001.pcx", one_back},
      {"no-unnamed,rename@3", false, "f-002.pcx", two_back},
#else
      // A second name for the replaced file, a hidden name for the new one, a rename over the final name.
      {"link@3", true, "f-001.pcx", one_back},
      {"link@4", true, "f-001.pcx", one_back},
      // No second names (FAT, exFAT, some shares): the replaced file is moved aside, the new one linked in.
      {"no-hardlinks,rename@2", true, "f-001.pcx", one_back},
      {"no-hardlinks,link@2", true, "f-001.pcx", one_back},
      // Nor unnamed files: hidden names from the start, each moved over the final name.
      {"no-unnamed,no-hardlinks,rename@3", true, "f-001.pcx", one_back},
      {"no-unnamed,no-hardlinks,rename@4", true, "f-001.pcx", one_back},
      // Nothing replaced: the file in place is removed again.
      {"link@2", false, "f-001.pcx", one_back},
      {"no-unnamed,rename@2", false, "f-001.pcx", one_back},
#endif
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write("f.dc6", ThreeFrames());
    if (c.old_files) WriteOldFrames(folder);
    const RunResult run = RunWithFaults(folder, c.faults, {"-q", "f.dc6"});
    EXPECT_EQ(run.exit_status, 1) << c.faults << ": " << run.output << " signal " << run.signal;
    EXPECT_TRUE(run.output.ends_with(ErrorReport(std::string("Cannot write ") + c.refused + "\n", c.detail + "\n")))
        << c.faults << ": " << run.output;
    EXPECT_EQ(GroupState(folder, fresh), c.old_files ? "old" : "none") << c.faults;
    EXPECT_EQ(HiddenNames(folder), std::vector<std::string>{}) << c.faults;
  }
}

// A file that cannot be put back is named in the report, and its old bytes
// are kept where the report says, never removed.
TEST(Publication, AFileThatCannotBePutBackKeepsItsOldBytesWhereTheReportSays) {
  const std::string io = Reason();
  struct Case {
    const char* faults;
    const char* kept;  // the file whose old bytes stay under a hidden name
    std::string said;  // before the hidden name in the report; "" when a signal then ends the run
  };
  const std::string not_back = "f-000.pcx could not be put back (" + io + "): its old file is kept as ";
  const Case cases[] = {
      {"rename@2,rename@3", "f-000.pcx", not_back},
      // A request to end the run while the next input is published leaves it too.
      {"rename@2,rename@3,rename@4:TERM", "f-000.pcx", ""},
#ifdef _WIN32
      {"no-hardlinks,rename@5,rename@6", "f-000.pcx", not_back},
      // The refused file's own old one, moved aside, cannot come back.
      {"no-hardlinks,rename@3,rename@4", "f-000.pcx", io + "; its old file is kept as "},
#else
      {"no-hardlinks,rename@2,rename@3", "f-000.pcx", not_back},
      // The refused file's own old one, moved aside, cannot come back.
      {"no-hardlinks,link@2,rename@3", "f-001.pcx", io + "; its old file is kept as "},
#endif
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write("f.dc6", ThreeFrames());
    WriteOldFrames(folder);
    const bool then_signal = c.said.empty();
    std::vector<std::string> args = {"-q", "-j", "1", "f.dc6"};
    if (then_signal) {
      folder.Write("g.dc6", ThreeFrames());
      WriteOldFrames(folder, "g");
      args.push_back("g.dc6");
    }
    const RunResult run = RunWithFaults(folder, c.faults, args);
#ifdef _WIN32
    // The request's own thread ends the process, unless the run has ended first (with the status of its failure).
    if (!then_signal || run.signal == 0) {
      EXPECT_EQ(run.exit_status, 1) << c.faults;
    }
#else
    EXPECT_EQ(run.exit_status, then_signal ? -1 : 1) << c.faults;
#endif
    const std::vector<std::string> hidden = HiddenNames(folder);
    ASSERT_EQ(hidden.size(), 1u) << c.faults << ": " << run.output;
    EXPECT_EQ(folder.Read(hidden[0]), OldBytes(c.kept)) << c.faults;
    if (!then_signal) {
      EXPECT_NE(run.output.find(c.said + hidden[0] + "\n"), std::string::npos) << c.faults << ": " << run.output;
    }
    for (const std::string& name : kFrames) {
      if (name == c.kept || !folder.Exists(name)) continue;
      EXPECT_EQ(folder.Read(name), OldBytes(name)) << c.faults;
    }
  }
}

// A file that another program makes under a final name after the run read
// the folder is kept aside and put back as any other, never replaced unkept.
TEST(Publication, AFileMadeMeanwhileUnderAFinalNameIsKeptAsAnyOther) {
  const ByteList made = OldBytes("made by another program");
  const std::map<std::string, ByteList> fresh = NewFrames();
  struct Case {
    const char* faults;
    bool published;
  };
  const Case cases[] = {
#ifdef _WIN32
      // The move to the final name meets the new file: it is kept aside, then replaced.
      {"rename@1:MAKE", true},
      {"rename@1:MAKE,rename@2", false},
      {"rename@1:MAKE,rename@3", false},
      {"no-unnamed,rename@1:MAKE,rename@3", false},
#else
      // The link to the final name meets the new file: it is kept aside, then replaced.
      {"link@1:MAKE", true},
      {"link@1:MAKE,link@4", false},
      // Without unnamed files the rename would replace it.
      {"no-unnamed,create@1:MAKE", true},
      {"no-unnamed,create@1:MAKE,rename@2", false},
#endif
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write("f.dc6", ThreeFrames());
    const RunResult run = RunWithFaults(folder, c.faults, {"-q", "f.dc6"});
    EXPECT_EQ(run.exit_status, c.published ? 0 : 1) << c.faults << ": " << run.output;
    if (c.published) {
      EXPECT_EQ(GroupState(folder, fresh), "new") << c.faults;
    } else {
      EXPECT_EQ(folder.Read("f-000.pcx"), made) << c.faults;
      EXPECT_FALSE(folder.Exists("f-001.pcx")) << c.faults;
    }
    EXPECT_EQ(HiddenNames(folder), std::vector<std::string>{}) << c.faults;
  }
}

// Every way of publishing, without a fault: the new files in place, nothing hidden left.
TEST(Publication, EveryWayOfPublishingLeavesTheNewFilesAlone) {
  const std::map<std::string, ByteList> fresh = NewFrames();
  for (const char* faults : {"", "no-hardlinks", "no-unnamed", "no-unnamed,no-hardlinks"}) {
    for (const bool old_files : {false, true}) {
      ScratchFolder folder;
      folder.Write("f.dc6", ThreeFrames());
      if (old_files) WriteOldFrames(folder);
      const RunResult run = RunWithFaults(folder, faults, {"-q", "f.dc6"});
      EXPECT_EQ(run.exit_status, 0) << faults << ": " << run.output;
      EXPECT_EQ(GroupState(folder, fresh), "new") << faults << (old_files ? " over old files" : "");
      EXPECT_EQ(HiddenNames(folder), std::vector<std::string>{}) << faults;
    }
  }
}

// A signal that ends the run while a group is being published: the group
// ends whole, and nothing hidden stays, one input or several side by side.
TEST(Publication, ASignalDuringPublicationLeavesEveryGroupWholeAndNothingHidden) {
  const std::vector<std::string> stems = {"a", "b", "c", "d"};
  std::map<std::string, ByteList> fresh;
  for (const std::string& stem : stems) fresh.merge(NewFrames(stem));
  struct Case {
    const char* faults;
    int signal_number;
    std::size_t inputs;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"rename@2:TERM", SIGTERM, 1},
      {"no-hardlinks,rename@5:INT", SIGINT, 1},
      {"no-unnamed,rename@2:TERM", SIGTERM, 1},
      {"rename@5:TERM", SIGTERM, 4},
      {"no-unnamed,no-hardlinks,rename@7:INT", SIGINT, 4},
      {"no-unnamed,create@6:TERM", SIGTERM, 4},
      // The request comes while the last file is staged: the run refuses the
      // group and ends on its own before the request's thread is under way.
      {"no-unnamed,link@3:TERM-LATE", SIGTERM, 1},
#else
      {"rename@2:TERM", SIGTERM, 1},
      {"rename@2:INT", SIGINT, 1},
      {"rename@2:HUP", SIGHUP, 1},
      {"no-hardlinks,link@2:TERM", SIGTERM, 1},
      {"no-unnamed,rename@3:TERM", SIGTERM, 1},
      {"rename@5:TERM", SIGTERM, 4},
      {"no-unnamed,no-hardlinks,rename@7:INT", SIGINT, 4},
      {"create@6:TERM", SIGTERM, 4},
#endif
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::vector<std::string> args = {"-q", "-j", "4"};
    for (std::size_t i = 0; i < c.inputs; ++i) {
      folder.Write(stems[i] + ".dc6", ThreeFrames());
      WriteOldFrames(folder, stems[i]);
      args.push_back(stems[i] + ".dc6");
    }
    const RunResult run = RunWithFaults(folder, c.faults, args);
#ifdef _WIN32
    // The request's thread ends the process once no publication is in flight;
    // the run may end first on its own. Either way the files must be whole.
    static_cast<void>(c.signal_number);
#else
    EXPECT_EQ(run.signal, c.signal_number) << c.faults << ": exit " << run.exit_status << " " << run.output;
#endif
    // A run that refused a group and ended on its own says why.
    if (run.exit_status == 1) {
      EXPECT_NE(run.output.find(platform::ErrorText(platform::Publication::EndingError())), std::string::npos)
          << c.faults << ": " << run.output;
    }
    for (std::size_t i = 0; i < c.inputs; ++i) {
      const std::string state = GroupState(folder, fresh, stems[i]);
      EXPECT_TRUE(state == "old" || state == "new") << c.faults << ": " << stems[i] << " is " << state;
    }
    EXPECT_EQ(HiddenNames(folder), std::vector<std::string>{}) << c.faults;
  }
}

#ifndef _WIN32
// Started with SIGHUP ignored (nohup), the run takes no notice of it.
TEST(Publication, AnIgnoredHangupChangesNothing) {
  const std::map<std::string, ByteList> fresh = NewFrames();
  for (const char* faults : {"rename@2:HUP", "no-unnamed,rename@2:HUP"}) {
    ScratchFolder folder;
    folder.Write("f.dc6", ThreeFrames());
    WriteOldFrames(folder);
    const RunResult run = RunWithFaults(folder, faults, {"-q", "f.dc6"}, "trap '' HUP; ");
    EXPECT_EQ(run.exit_status, 0) << faults << ": signal " << run.signal << " " << run.output;
    EXPECT_EQ(GroupState(folder, fresh), "new") << faults;
    EXPECT_EQ(HiddenNames(folder), std::vector<std::string>{}) << faults;
  }
}

// More frames than open files to be had: the ones past the share wait under
// hidden names, and all of them are published.
TEST(Publication, AGroupLargerThanTheOpenFileShareIsPublishedWhole) {
  std::vector<fixtures::Dc6Block> blocks(150, Pixel(9));
  for (const char* faults : {"", "no-unnamed"}) {
    ScratchFolder folder;
    folder.Write("many.dc6", fixtures::BuildDc6(blocks));
    const RunResult run = RunWithFaults(folder, faults, {"-q", "many.dc6"}, "ulimit -n 64; ");
    EXPECT_EQ(run.exit_status, 0) << faults << ": " << run.output;
    EXPECT_EQ(folder.Names().size(), 151u) << faults;
    EXPECT_TRUE(folder.Exists("many-149.pcx")) << faults;
  }
}
#endif

}  // namespace
}  // namespace tilecast
