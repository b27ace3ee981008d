// Random sets of inputs that meet in every way the record knows (stems that
// collide, ./ and folder-link spellings, symbolic and hard links, frame sets
// beside tiles of their frames' names, manifests whose sheet another input
// writes) print, exit and write the same by default as with -j 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::RunResult;
using testing::ScratchFolder;

constexpr int kSets = 200;
constexpr int kSetsPerFolder = 10;
constexpr std::uint32_t kSeed = 28;

// The files every set starts from, by name.
std::map<std::string, ByteList> StartingFiles() {
  std::map<std::string, ByteList> files;
  files["f.pcx"] = testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(12, 9, 1));
  files["f.png"] = testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(7, 5, 2));  // a PCX by its bytes
  files["g.pcx"] = testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(5, 6, 3));
  files["f.dc6"] = {'o', 'l', 'd'};
  files["a.dc6"] = fixtures::BuildDc6({{1, 1, 1, 0, {0x01, 5, 0x80}}, {2, 1, 0, 1, {0x02, 6, 7, 0x80}}});
  files["a-000.dc6"] = fixtures::BuildDc6({{2, 1, 0, 0, {0x02, 8, 9, 0x80}}});
  files["b.dc6"] = fixtures::BuildDc6({{1, 2, 0, 0, {0x01, 3, 0x80, 0x01, 4, 0x80}}});
  files["w.dc6"] = fixtures::ExampleWalkDc6();
  // The sheet and manifest of w.dc6, as the program writes them.
  const ScratchFolder maker;
  maker.Write("w.dc6", files["w.dc6"]);
  EXPECT_EQ(maker.Run({"-q", "-sheet", "w.dc6"}).exit_status, 0);
  files["w.json"] = maker.Read("w.json");
  // A sheet other than the one -sheet w.dc6 writes, so that which of them a manifest reads shows.
  EXPECT_EQ(maker.Run({"-q", "-sheet", "-transcol", "5", "w.dc6"}).exit_status, 0);
  files["w.pcx"] = maker.Read("w.pcx");
  files["m.json"] = files["w.json"];  // rebuilt into m.dc6 from w.pcx, which -sheet w.dc6 writes
  const auto naming = [&](const std::string& sheet, bool with_source) {
    std::string text(files["w.json"].begin(), files["w.json"].end());
    const std::string field = "\"sheet\": \"w.pcx\"";
    text.replace(text.find(field), field.size(), "\"sheet\": \"" + sheet + "\"");
    if (!with_source) {
      const std::size_t source = text.find("  \"source\"");
      text.erase(source, text.find('\n', source) + 1 - source);
    }
    return ByteList(text.begin(), text.end());
  };
  files["n.json"] = naming("b.pcx", true);  // the picture b.dc6 writes
  // Sheets that are w.pcx by other names, with nothing else of w named.
  files["o.json"] = naming("lw.pcx", false);
  files["q.json"] = naming("hw.pcx", false);
  return files;
}

void WriteSet(const ScratchFolder& folder, const std::string& set, const std::map<std::string, ByteList>& files) {
  std::filesystem::create_directories(folder / set / "sub");
  for (const auto& [name, bytes] : files) folder.Write(set + "/" + name, bytes);
  std::filesystem::create_symlink("f.pcx", folder / set / "lf.pcx");
  std::filesystem::create_symlink("b.dc6", folder / set / "lb.dc6");
  std::filesystem::create_directory_symlink(".", folder / set / "lk");
  std::filesystem::create_hard_link(folder / set / "f.pcx", folder / set / "hf.pcx");
  std::filesystem::create_hard_link(folder / set / "f.dc6", folder / set / "hf.dc6");
  std::filesystem::create_symlink("w.pcx", folder / set / "lw.pcx");
  std::filesystem::create_hard_link(folder / set / "w.pcx", folder / set / "hw.pcx");
}

// Options and inputs of one set, each input spelled in one of several ways.
std::vector<std::string> RandomArguments(std::mt19937& random, const std::string& set) {
  static const char* const kNames[] = {"f.pcx", "f.png",  "g.pcx",  "a.dc6",  "a-000.dc6", "b.dc6",  "w.dc6",
                                       "w.pcx", "w.json", "m.json", "n.json", "o.json",    "q.json", "lf.pcx",
                                       "lb.dc6", "hf.pcx", "hf.dc6"};
  static const char* const kSpellings[] = {"", "./", "lk/", "sub/../", "lk/./"};
  const auto pick = [&random](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
  std::vector<std::string> args;
  if (pick(3) == 0) args.push_back("-q");
  if (pick(3) == 0) args.push_back("-sheet");
  const std::size_t inputs = 2 + pick(5);
  for (std::size_t i = 0; i < inputs; ++i)
    args.push_back(set + "/" + kSpellings[pick(std::size(kSpellings))] + kNames[pick(std::size(kNames))]);
  return args;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

std::string WithFolder(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(ParallelProperty, RandomInputSetsGiveByDefaultWhatOneAtATimeGives) {
  const std::map<std::string, ByteList> files = StartingFiles();
  std::mt19937 random(kSeed);
  int differing = 0;
  for (int first = 0; first < kSets; first += kSetsPerFolder) {
    const ScratchFolder folder;
    for (int set = first; set < first + kSetsPerFolder; ++set) {
      const std::string number = std::to_string(set);
      const std::string serial_set = "s" + number;
      WriteSet(folder, serial_set, files);
      std::vector<std::string> serial_args = RandomArguments(random, serial_set);
      const std::vector<std::string> inputs = serial_args;
      serial_args.insert(serial_args.begin(), {"-j", "1"});
      const RunResult serial = folder.Run(serial_args);
      SCOPED_TRACE("set " + number + " of seed " + std::to_string(kSeed) + ":" + Joined(serial_args));
      // Twice side by side: which input finishes first varies from run to run.
      bool same = true;
      for (const char* copy : {"p", "q"}) {
        const std::string parallel_set = copy + number;
        WriteSet(folder, parallel_set, files);
        std::vector<std::string> parallel_args;
        for (const std::string& arg : inputs) parallel_args.push_back(WithFolder(arg, serial_set + "/", parallel_set + "/"));
        const RunResult parallel = folder.Run(parallel_args);
        const bool this_same = WithFolder(parallel.output, parallel_set + "/", serial_set + "/") == serial.output &&
                               parallel.exit_status == serial.exit_status &&
                               folder.Entries(parallel_set) == folder.Entries(serial_set);
        EXPECT_TRUE(this_same) << "one at a time:\n" << serial.output << "by default:\n" << parallel.output;
        same = same && this_same;
      }
      differing += same ? 0 : 1;
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace tilecast
