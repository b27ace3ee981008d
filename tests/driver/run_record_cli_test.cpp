// One record for the whole run: an output that is a file the run was given or
// reads, or that an earlier input wrote, is refused however its name is
// spelled (./f and f, a folder reached through a link, a link given as an
// input), and a parallel run prints, writes and exits as one at a time does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::RunResult;
using testing::ScratchFolder;

using Files = std::map<std::string, std::string>;
using Preparation = std::function<void(const ScratchFolder&)>;

// The map is keyed by entry name, so two folders can be compared whole with == and single entries
// looked up with at().
Files Snapshot(const ScratchFolder& folder) { return folder.Entries(); }

// The bytes are a PCX file whatever name they are later stored under: the tests write them to
// f.png and sub/a.png as well as to f.pcx.
ByteList Picture(int width, int height, std::uint32_t seed) {
  return testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(width, height, seed));
}

// `frames` frames of `side` x `side`, each row a run of one colour: at an
// offset a frame set, without one the tiles of a joined picture.
ByteList Frames(int frames, int side, std::uint8_t shade, std::int32_t offset_x = 1) {
  // Frame i is filled with the one colour shade + i, so Frames(8, 300, 10) holds the colours 10 to
  // 17 and no two of its frames are alike.
  std::vector<fixtures::Dc6Block> blocks;
  for (int i = 0; i < frames; ++i) {
    fixtures::Dc6Block block;
    block.width = side;
    block.height = side;
    block.offset_x = offset_x;
    for (int r = 0; r < side; ++r) {
      // A run holds at most 100 pixels so that its count byte stays below 0x80, the byte that ends
      // a row. A row of 300 becomes three runs of 100, one of 256 becomes 100, 100 and 56, and one
      // of 4 a single run.
      for (int left = side; left > 0; left -= 100) {
        block.stream.push_back(static_cast<std::uint8_t>(std::min(left, 100)));
        block.stream.insert(block.stream.end(), static_cast<std::size_t>(std::min(left, 100)),
                            static_cast<std::uint8_t>(shade + i));
      }
      block.stream.push_back(0x80);
    }
    blocks.push_back(block);
  }
  return fixtures::BuildDc6(blocks);
}

// One tile without offsets: it is read back as the joined picture NAME.pcx.
ByteList Tile(std::uint8_t shade) { return fixtures::BuildDc6({{2, 1, 0, 0, {0x02, shade, shade, 0x80}}}); }

// What one run leaves behind: its output and exit status, and the folder's entries after it ended.
struct Outcome {
  RunResult result;
  Files files;
};

// The entries a setup makes before any run under test. They come from a folder of their own, so
// comparing them with a run's files works only if the setup makes the same entries each time it is
// called.
Files Prepared(const Preparation& setup) {
  const ScratchFolder folder;
  setup(folder);
  return Snapshot(folder);
}

// Each call gets a new folder and repeats the setup there, so that outputs of one run cannot be
// taken for inputs or older files by the next.
Outcome RunIn(const Preparation& setup, const std::vector<std::string>& args) {
  const ScratchFolder folder;
  setup(folder);
  const RunResult result = folder.Run(args);
  return {result, Snapshot(folder)};
}

// The run with -j 1, after checking that -j 8 and the default give the same
// lines, status and files, in a few rounds (which input finishes first varies).
Outcome ExpectSideBySideAsOneAtATime(const Preparation& setup, const std::vector<std::string>& args) {
  // The job count goes in front of the case's arguments, which may themselves begin with an option
  // such as -sheet or -pal.
  std::vector<std::string> serial_args = {"-j", "1"};
  serial_args.insert(serial_args.end(), args.begin(), args.end());
  const Outcome serial = RunIn(setup, serial_args);
  // The empty list is the run without -j. With four rounds for each setting, a case costs one
  // serial and eight parallel runs, all in separate folders.
  for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "8"}, std::vector<std::string>{}}) {
    for (int round = 0; round < 4; ++round) {
      std::vector<std::string> parallel_args = jobs;
      parallel_args.insert(parallel_args.end(), args.begin(), args.end());
      const Outcome parallel = RunIn(setup, parallel_args);
      SCOPED_TRACE((jobs.empty() ? std::string("default -j") : "-j 8") + ", round " + std::to_string(round));
      EXPECT_EQ(parallel.result.output, serial.result.output);
      EXPECT_EQ(parallel.result.exit_status, serial.result.exit_status);
      // The maps are compared inside EXPECT_TRUE, so a failure reports only that they differ;
      // EXPECT_EQ would print both maps.
      EXPECT_TRUE(parallel.files == serial.files);
    }
  }
  // The checks above do not stop the test, so the serial outcome is returned even after a mismatch
  // and the caller can still check its refusal.
  return serial;
}

// Builds the whole error report for one refused input. For "./f.dc6" and "./f.png" the reason line
// ends in "wrote it; nothing of ./f.png is written". Callers search for this text inside the
// output, which may hold lines about other inputs too.
std::string Refused(const std::string& output, const std::string& reason, const std::string& input) {
  return testing::ErrorReport("Cannot write " + output + "\n", reason + "; nothing of " + input + " is written\n");
}

// walk.dc6 made into the sheet walk.pcx and the manifest walk.json by the program itself.
void WriteSheetAndManifest(const ScratchFolder& folder) {
  // This run belongs to the setup: its output and status do not enter the compared outcome. A
  // failed ASSERT_EQ returns from this helper only, not from the setup that called it.
  folder.Write("walk.dc6", fixtures::ExampleWalkDc6());
  ASSERT_EQ(folder.Run({"-q", "-sheet", "walk.dc6"}).exit_status, 0);
}

// The manifest's text with its sheet named `sheet`.
std::string ManifestNaming(const ScratchFolder& folder, const std::string& sheet) {
  // Needs walk.json, so WriteSheetAndManifest has to come first. The file itself is left as it is;
  // callers store the returned text as m.json.
  const std::vector<std::uint8_t> bytes = folder.Read("walk.json");
  std::string text(bytes.begin(), bytes.end());
  const std::string field = "\"sheet\": \"walk.pcx\"";
  // The field must occur with exactly this spacing: if find returned npos, replace would throw
  // std::out_of_range.
  text.replace(text.find(field), field.size(), "\"sheet\": \"" + sheet + "\"");
  return text;
}

// The order of the arguments decides who is refused, not which input finishes first. The report
// spells each name as its own input did, so one file can appear in it under two spellings.
TEST(RunRecord, OutputsOfOneNameHoweverSpelledAreRefusedToTheLaterInput) {
  struct Case {
    const char* what;
    Preparation setup;
    std::vector<std::string> args;
    std::string refusal;  // what one at a time prints for the later input
  };
  // Returns a setup that can be called many times. It holds its own copy of the names because the
  // parameter is gone by the time the setup runs.
  const auto pictures = [](std::vector<std::string> names) {
    return [names](const ScratchFolder& folder) {
      for (const std::string& name : names) {
        // For sub/a.pcx this makes sub; for a plain name the parent is the scratch folder, which
        // already exists, and that is no error.
        std::filesystem::create_directories((folder / name).parent_path());
        folder.Write(name, Picture(40, 30, static_cast<std::uint32_t>(name.size())));
      }
    };
  };
  const Case cases[] = {
      {"f and ./f", pictures({"f.pcx", "f.png"}), {"-q", "f.pcx", "./f.png"},
       Refused("./f.dc6", "An earlier input of this run, f.pcx, wrote it", "./f.png")},
      {"./f and f", pictures({"f.pcx", "f.png"}), {"./f.pcx", "f.png"},
       Refused("f.dc6", "An earlier input of this run, ./f.pcx, wrote it", "f.png")},
      {"./f after the run read the folder as ./", pictures({"y.pcx", "f.pcx", "f.png"}), {"./y.pcx", "f.pcx", "./f.png"},
       Refused("./f.dc6", "An earlier input of this run, f.pcx, wrote it", "./f.png")},
      {"one input twice", pictures({"x.pcx"}), {"x.pcx", "./x.pcx"},
       Refused("./x.dc6", "An earlier input of this run, x.pcx, wrote it", "./x.pcx")},
      {"a folder through a link",
       [&](const ScratchFolder& folder) {
         pictures({"sub/a.pcx", "sub/a.png"})(folder);
         // Through this link, link/a.dc6 and sub/a.dc6 are one file, though the two texts share
         // only their last part.
         std::filesystem::create_directory_symlink("sub", folder / "link");
       },
       {"sub/a.pcx", "link/a.png"}, Refused("link/a.dc6", "An earlier input of this run, sub/a.pcx, wrote it", "link/a.png")},
      {"a frame set beside its first frame's name",
       [](const ScratchFolder& folder) {
         // The frame set's first output is a-000.pcx, the name the tile also converts to. The
         // earlier input has far more to read, 8 frames of 300 rows of 304 bytes against a stream
         // of 4, so side by side the later one could easily be done first and must still be the
         // one refused.
         folder.Write("a.dc6", Frames(8, 300, 10));
         folder.Write("a-000.dc6", Tile(3));
       },
       {"a.dc6", "./a-000.dc6"}, Refused("./a-000.pcx", "An earlier input of this run, a.dc6, wrote it", "./a-000.dc6")},
      {"a frame's name before the frame set",
       [](const ScratchFolder& folder) {
         // The clash is with the second frame, a-001.pcx, not the first, so a check of the first
         // output name alone would miss it. Here the earlier input is the large one again: 16
         // tiles of 256 x 256.
         folder.Write("a.dc6", Frames(2, 4, 10));
         folder.Write("a-001.dc6", Frames(16, 256, 50, 0));
       },
       {"./a-001.dc6", "a.dc6"}, Refused("a-001.pcx", "An earlier input of this run, ./a-001.dc6, wrote it", "a.dc6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome serial = ExpectSideBySideAsOneAtATime(c.setup, c.args);
    EXPECT_EQ(serial.result.exit_status, 1);
    EXPECT_NE(serial.result.output.find(c.refusal), std::string::npos) << serial.result.output;
  }
}

// Unlike a clash between two outputs, this refusal does not go by the order of the inputs: an
// earlier input is refused too when its output is a file that a later argument names.
TEST(RunRecord, FilesTheRunWasGivenOrReadsAreNeverReplaced) {
  struct Case {
    const char* what;
    Preparation setup;
    std::vector<std::string> args;
    std::string refusal;
    std::vector<std::string> kept;  // files as they were before the run
  };
  const Case cases[] = {
      {"a manifest whose sheet is the DC6 file it is rebuilt into",
       [](const ScratchFolder& folder) {
         WriteSheetAndManifest(folder);
         folder.WriteText("m.json", ManifestNaming(folder, "m.dc6"));
         // The sheet's bytes now carry the name m.dc6, which is also what m.json would be rebuilt
         // into: the input would overwrite its own source.
         std::filesystem::rename(folder / "walk.pcx", folder / "m.dc6");
       },
       {"m.json", "walk.dc6"}, Refused("m.dc6", "It is m.dc6, which this run reads", "m.json"), {"m.dc6"}},
      {"a sheet that a later input would write",
       [](const ScratchFolder& folder) {
         WriteSheetAndManifest(folder);
         folder.WriteText("m.json", ManifestNaming(folder, "s.pcx"));
         std::filesystem::rename(folder / "walk.pcx", folder / "s.pcx");
         // s.dc6 converts to s.pcx, the sheet m.json reads. The manifest comes first, yet its
         // sheet must survive the whole run.
         folder.Write("s.dc6", Tile(7));
       },
       {"m.json", "s.dc6"}, Refused("s.pcx", "It is s.pcx, which this run reads", "s.dc6"), {"s.pcx"}},
      {"a sheet reached through a link",
       [](const ScratchFolder& folder) {
         WriteSheetAndManifest(folder);
         folder.WriteText("m.json", ManifestNaming(folder, "l.pcx"));
         std::filesystem::rename(folder / "walk.pcx", folder / "s.pcx");
         // The manifest reads l.pcx and the later input writes s.pcx: only following the link
         // shows that they are one file. The report gives the name that was read.
         std::filesystem::create_symlink("s.pcx", folder / "l.pcx");
         folder.Write("s.dc6", Tile(7));
       },
       {"m.json", "s.dc6"}, Refused("s.pcx", "It is l.pcx, which this run reads", "s.dc6"), {"s.pcx", "l.pcx"}},
      {"a sheet that is another name of a file a later input writes",
       [](const ScratchFolder& folder) {
         WriteSheetAndManifest(folder);
         folder.WriteText("m.json", ManifestNaming(folder, "h.pcx"));
         std::filesystem::rename(folder / "walk.pcx", folder / "s.pcx");
         // A hard link has no target to follow, so even resolved paths differ here. The two names
         // can be matched only by the identity of the file behind them.
         std::filesystem::create_hard_link(folder / "s.pcx", folder / "h.pcx");
         folder.Write("s.dc6", Tile(7));
       },
       {"m.json", "s.dc6"}, Refused("s.pcx", "It is h.pcx, which this run reads", "s.dc6"), {"s.pcx", "h.pcx"}},
      {"an input given as a link, which a sheet would replace",
       [](const ScratchFolder& folder) {
         folder.Write("x.dc6", Frames(2, 4, 10));
         folder.Write("y.pcx", Picture(30, 20, 1));
         // The sheet of x.dc6 would be x.pcx and so take the place of the link itself; y.pcx,
         // which holds the picture, has another name.
         std::filesystem::create_symlink("y.pcx", folder / "x.pcx");
       },
       {"-sheet", "x.dc6", "x.pcx"}, Refused("x.pcx", "It is x.pcx, which this run was given", "x.dc6"),
       {"x.pcx", "y.pcx", "x.dc6"}},
      {"an input given as a link to another input's output",
       [](const ScratchFolder& folder) {
         folder.Write("b.pcx", Picture(30, 20, 1));
         folder.Write("b.dc6", Tile(4));
         // The reverse of the case before: the output b.dc6 is the link's target. The first input
         // is refused because of the second, since l.dc6 was given to the run from the start.
         std::filesystem::create_symlink("b.dc6", folder / "l.dc6");
       },
       {"b.pcx", "l.dc6"}, Refused("b.dc6", "It is l.dc6, which this run was given", "b.pcx"), {"b.dc6", "l.dc6"}},
      {"the palette among many inputs",
       [](const ScratchFolder& folder) {
         folder.Write("q.dc6", Tile(9));
         // q.pcx is made from q.dc6 beforehand and then given as the palette, so converting q.dc6
         // again would replace it while the other inputs may need it.
         ASSERT_EQ(folder.Run({"-q", "q.dc6"}).exit_status, 0);
         for (int i = 0; i < 6; ++i) folder.Write("set" + std::to_string(i) + ".dc6", Frames(3, 40, 20));
       },
       {"-pal", "q.pcx", "set0.dc6", "set1.dc6", "set2.dc6", "q.dc6", "set3.dc6", "set4.dc6", "set5.dc6"},
       Refused("q.pcx", "It is q.pcx, which this run was given", "q.dc6"), {"q.pcx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Files before = Prepared(c.setup);
    const Outcome serial = ExpectSideBySideAsOneAtATime(c.setup, c.args);
    EXPECT_EQ(serial.result.exit_status, 1);
    EXPECT_NE(serial.result.output.find(c.refusal), std::string::npos) << serial.result.output;
    for (const std::string& name : c.kept) {
      // Checked first because at() throws for a missing name. Only the serial files are looked at:
      // the parallel ones were already compared with them.
      ASSERT_EQ(serial.files.count(name), 1u) << name;
      EXPECT_TRUE(serial.files.at(name) == before.at(name)) << name;
    }
  }
}

TEST(RunRecord, ASheetThatAnEarlierInputWritesIsReadAsWritten) {
  // One at a time, s.dc6 writes s.pcx before the manifest reads it: side by
  // side the manifest waits for it, also when it names the sheet through a link.
  for (const char* sheet : {"s.pcx", "l.pcx"}) {
    SCOPED_TRACE(sheet);
    const Preparation setup = [sheet](const ScratchFolder& folder) {
      WriteSheetAndManifest(folder);
      folder.WriteText("m.json", ManifestNaming(folder, sheet));
      // Without walk.pcx and with no s.pcx yet, no sheet exists when the run starts, so the
      // manifest can succeed only after s.dc6 is done.
      std::filesystem::remove(folder / "walk.pcx");
      // The link dangles until the run writes s.pcx. Waiting for the right input therefore has to
      // work for a link whose target does not exist yet.
      std::filesystem::create_symlink("s.pcx", folder / "l.pcx");
      // The same frames the manifest was made from, so that the sheet written from them fits its
      // description.
      folder.Write("s.dc6", fixtures::ExampleWalkDc6());
    };
    const Outcome serial = ExpectSideBySideAsOneAtATime(setup, {"-sheet", "s.dc6", "m.json"});
    EXPECT_EQ(serial.result.exit_status, 0) << serial.result.output;
    EXPECT_EQ(serial.files.count("m.dc6"), 1u);
  }
}

#ifndef TILECAST_SANITIZED  // the sanitizers reserve more address space than any limit allows
TEST(RunRecord, AnInputRefusedForMemoryBesideOthersIsTriedAgainAlone) {
  // Eight frames the editors' largest size, with no pixels: one at a time the
  // address space holds each picture, eight at once it does not.
  fixtures::Dc6Block empty;
  empty.width = kEditorSideLimit;
  empty.height = kEditorSideLimit;
  empty.offset_x = 1;
  // One end-of-row byte for each row and no pixels: the file stays tiny while the decoded picture
  // has the full size.
  empty.stream.assign(static_cast<std::size_t>(kEditorSideLimit), 0x80);
  const ByteList frame = fixtures::BuildDc6({empty});
  std::vector<std::string> inputs;
  for (int i = 0; i < 8; ++i) inputs.push_back("big" + std::to_string(i) + ".dc6");
  testing::RunLimits limits;
  // 1500000 KiB for the whole process, shared by all its jobs. The figure has to lie between the
  // need of one picture and that of eight: a limit that holds all eight would let the test pass
  // without any second try.
  limits.address_space = std::uint64_t{1500000} * 1024;
  std::string serial_output;
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const ScratchFolder folder;
    for (const std::string& name : inputs) folder.Write(name, frame);
    std::vector<std::string> args = {"-q", "-j", jobs};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const RunResult run = folder.Run(args, limits);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    // Eight inputs and one output for each, with nothing left over from an attempt that ran out of
    // memory.
    EXPECT_EQ(folder.Names().size(), 16u);
    if (serial_output.empty()) serial_output = run.output;
    EXPECT_EQ(run.output, serial_output);
  }
}
#endif

}  // namespace
}  // namespace tilecast
