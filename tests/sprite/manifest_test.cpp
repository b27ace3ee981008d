// Bad manifests, through the real binary: each is refused with a message that
// names the file, the frame and the field, and nothing is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "fixtures/png_fixtures.h"
#include "sprite/manifest_json.h"
#include "sprite/sprite.h"
#include "sprite/sprite_fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using testing::ByteList;
using testing::ErrorReport;
using testing::ScratchFolder;
using Json = nlohmann::ordered_json;

struct BadManifest {
  std::string name;
  std::function<void(Json&)> edit;  // applied to the good manifest
  std::string message;              // the error, after "walk.json: "
};

// The system's words for a missing file, as the last line of a message.
const std::string kMissingWithoutLineBreak = [] {
  std::string reason = testing::SystemReason(ENOENT);
  reason.pop_back();
  return reason;
}();

const std::string kIntRange = "must be a whole number from -2147483648 to 2147483647";

const BadManifest kBad[] = {
    {"offset as text", [](Json& m) { m["frames"][1]["offset_x"] = "12"; }, "frame 1: field \"offset_x\" " + kIntRange},
    {"offset with a fraction", [](Json& m) { m["frames"][1]["offset_y"] = 1.5; },
     "frame 1: field \"offset_y\" " + kIntRange},
    {"huge offset", [](Json& m) { m["frames"][0]["offset_y"] = 1e30; }, "frame 0: field \"offset_y\" " + kIntRange},
    {"offset past 32 bits", [](Json& m) { m["frames"][0]["offset_x"] = 2147483648LL; },
     "frame 0: field \"offset_x\" " + kIntRange},
    {"huge rectangle", [](Json& m) { m["frames"][2]["x"] = 18446744073709551615ULL; },
     "frame 2: field \"x\" must be a whole number from 0 to 2147483647"},
    {"negative width", [](Json& m) { m["frames"][2]["width"] = -1; },
     "frame 2: field \"width\" must be a whole number from 0 to 2147483647"},
    {"flip beyond 32 bits", [](Json& m) { m["frames"][3]["flip"] = 4294967296LL; },
     "frame 3: field \"flip\" must be a whole number from -2147483648 to 4294967295"},
    {"missing field", [](Json& m) { m["frames"][2].erase("offset_y"); }, "frame 2: field \"offset_y\" is missing"},
    {"misspelt field", [](Json& m) { m["frames"][2]["ofset_x"] = 1; }, "frame 2: field \"ofset_x\" is not known"},
    {"frame not an object", [](Json& m) { m["frames"][1] = 5; }, "frame 1: must be an object {...}"},
    {"frames not a list", [](Json& m) { m["frames"] = Json::object(); }, "field \"frames\" must be a list [...]"},
    {"rectangle outside the sheet", [](Json& m) { m["frames"][3]["x"] = 30; },
     "frame 3: rectangle 30,7 5x6 lies outside the 11x13 sheet"},
    {"rectangle grown past the sheet", [](Json& m) { m["frames"][0]["height"] = 14; },
     "frame 0: rectangle 0,0 5x14 lies outside the 11x13 sheet"},
    {"frame given twice", [](Json& m) { m["frames"][1]["frame"] = 0; },
     "frame 1: direction 0 frame 0 is given twice (also by frame 0)\nwalk.json: direction 0 frame 1 is missing"},
    {"frame missing", [](Json& m) { m["frames"].erase(3); }, "direction 1 frame 1 is missing"},
    {"direction beyond the header", [](Json& m) { m["frames"][3]["direction"] = 2; },
     "frame 3: field \"direction\" must be a whole number from 0 to 1"},
    {"too many frames", [](Json& m) { m["header"]["frames"] = 1000; },
     "header: 2 directions of 1000 frames make 2000 frames, more than 1024"},
    {"too many listed",
     [](Json& m) {
       m["frames"] = Json::array();
       for (int i = 0; i < 1025; ++i) m["frames"].push_back(1);
     },
     "field \"frames\" lists 1025 frames, more than 1024"},
    {"frames per direction 0", [](Json& m) { m["header"]["frames"] = 0; },
     "header: field \"frames\" must be a whole number from 1 to 1024"},
    {"termination byte past 255", [](Json& m) { m["header"]["termination"][2] = 300; },
     "header: field \"termination\" must be a list of 4 whole numbers from 0 to 255"},
    {"termination too short", [](Json& m) { m["header"]["termination"].erase(0); },
     "header: field \"termination\" must be a list of 4 whole numbers from 0 to 255"},
    {"header version", [](Json& m) { m["header"]["version"] = 5; },
     "header: field \"version\" must be a whole number from 6 to 6"},
    {"header not an object", [](Json& m) { m["header"] = 6; }, "field \"header\" must be an object {...}"},
    {"transcol past 255", [](Json& m) { m["transcol"] = 256; },
     "field \"transcol\" must be a whole number from 0 to 255"},
    {"another format", [](Json& m) { m["format"] = "sprite"; }, "field \"format\" must be \"tilecast-sprite\""},
    {"a later manifest version", [](Json& m) { m["version"] = 2; },
     "field \"version\" must be a whole number from 1 to 1"},
    {"palette of 255 colours", [](Json& m) { m["palette"].erase(0); },
     "field \"palette\" must be a list of 256 colours \"#rrggbb\""},
    {"palette of 257 colours", [](Json& m) { m["palette"].push_back("#000000"); },
     "field \"palette\" must be a list of 256 colours \"#rrggbb\""},
    {"palette colour not hexadecimal", [](Json& m) { m["palette"][3] = "#12345g"; },
     "field \"palette\" must be a list of 256 colours \"#rrggbb\""},
    {"source hash too short", [](Json& m) { m["source"]["hash"] = "12ab"; },
     "source: field \"hash\" must be 16 hexadecimal digits"},
    {"cell of no width", [](Json& m) { m["cell"]["width"] = 0; },
     "cell: field \"width\" must be a whole number from 1 to 2147483647"},
    {"cell origin without its row", [](Json& m) { m["cell"].erase("origin_y"); }, "cell: field \"origin_y\" is missing"},
    {"cell field misspelt", [](Json& m) { m["cell"]["gap"] = 1; }, "cell: field \"gap\" is not known"},
    {"sheet not text", [](Json& m) { m["sheet"] = 1; }, "field \"sheet\" must be text"},
    {"sheet missing", [](Json& m) { m["sheet"] = "gone.pcx"; }, "sheet not found: gone.pcx\n" + kMissingWithoutLineBreak},
    {"sheet not a picture", [](Json& m) { m["sheet"] = "walk.json"; }, ""},
    // A manifest from elsewhere pulls in no file outside its own folder.
    {"sheet an absolute path", [](Json& m) { m["sheet"] = "/etc/passwd"; },
     "field \"sheet\" must name a file in the manifest's folder or below it, not an absolute path: /etc/passwd"},
    {"sheet on a drive", [](Json& m) { m["sheet"] = "C:/sprite.pcx"; },
     "field \"sheet\" must name a file in the manifest's folder or below it, not an absolute path: C:/sprite.pcx"},
    {"sheet a Windows absolute path", [](Json& m) { m["sheet"] = "\\sprite.pcx"; },
     "field \"sheet\" must name a file in the manifest's folder or below it, not an absolute path: \\sprite.pcx"},
    {"sheet above the folder", [](Json& m) { m["sheet"] = "../sprite.pcx"; },
     "field \"sheet\" must name a file in the manifest's folder or below it, without \"..\": ../sprite.pcx"},
    {"sheet through ..", [](Json& m) { m["sheet"] = "gfx/../sprite.pcx"; },
     "field \"sheet\" must name a file in the manifest's folder or below it, without \"..\": gfx/../sprite.pcx"},
    {"sheet through .. with backslashes", [](Json& m) { m["sheet"] = "gfx\\..\\..\\sprite.pcx"; },
     "field \"sheet\" must name a file in the manifest's folder or below it, without \"..\": "
     "gfx\\..\\..\\sprite.pcx"},
    {"sheet ending in ..", [](Json& m) { m["sheet"] = "gfx/.."; },
     "field \"sheet\" must name a file in the manifest's folder or below it, without \"..\": gfx/.."},
    // Opened, the name would stop at the NUL and read sprite.pcx.
    {"sheet with a NUL", [](Json& m) { m["sheet"] = std::string("sprite.pcx\0.png", 15); },
     "field \"sheet\" holds a NUL character"},
};

class Manifests : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two directions of two frames, each 5 x 6, all at the origin: cells of 5 x 6.
    testing::SpriteTestFile sprite;
    sprite.directions = 2;
    sprite.frames = 2;
    for (int i = 0; i < 4; ++i)
      sprite.blocks.push_back(testing::RandomFrame(5, 6, 0, 5, static_cast<std::uint32_t>(i), 77));
    dc6_ = BuildSpriteDc6(sprite);
    folder_.Write("sprite.dc6", dc6_);
    ASSERT_EQ(folder_.Run({"sprite.dc6", "-sheet"}).exit_status, 0);
    const ByteList text = folder_.Read("sprite.json");
    good_ = Json::parse(std::string(text.begin(), text.end()));
    good_["sheet"] = "sprite.pcx";
    std::filesystem::remove(folder_ / "sprite.dc6");
    std::filesystem::remove(folder_ / "sprite.json");
  }

  // Runs tilecast on walk.json holding `text`; the error message, with nothing written.
  std::string Refusal(const std::string& text) {
    folder_.WriteText("walk.json", text);
    const testing::RunResult run = folder_.Run({"walk.json"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"sprite.pcx", "walk.json"})) << "nothing is written";
    const std::string marker = "************ ERROR ************\n";
    const std::size_t at = run.output.find(marker);
    return at == std::string::npos ? "(no error) " + run.output : run.output.substr(at + marker.size());
  }

  ScratchFolder folder_;
  Json good_;
  ByteList dc6_;  // the sprite the sheet was made from
};

TEST_F(Manifests, TheGoodOneRebuilds) {
  folder_.WriteText("walk.json", good_.dump(2));
  EXPECT_EQ(folder_.Run({"walk.json"}).exit_status, 0);
  EXPECT_TRUE(folder_.Exists("walk.dc6"));
}

TEST_F(Manifests, EachFaultIsNamedAndNothingIsWritten) {
  for (const BadManifest& bad : kBad) {
    Json manifest = good_;
    bad.edit(manifest);
    const std::string refusal = Refusal(manifest.dump(2));
    // A sheet that is not a picture is refused by the picture reader, with its own reason line.
    if (bad.message.empty())
      EXPECT_TRUE(refusal.starts_with("Bad pcx file\n")) << bad.name << ": " << refusal;
    else
      EXPECT_EQ(refusal, "walk.json: " + bad.message + "\n\n") << bad.name;
  }
}

TEST_F(Manifests, EveryFaultOfTheFieldsIsNamedAtOnce) {
  Json manifest = good_;
  manifest["frames"][0]["width"] = "wide";
  manifest["frames"][0].erase("x");
  manifest["frames"][3]["offset_x"] = 0.5;
  manifest["header"]["flags"] = -1e3;
  EXPECT_EQ(Refusal(manifest.dump(2)),
            "walk.json: header: field \"flags\" must be a whole number from -2147483648 to 4294967295\n"
            "walk.json: frame 0: field \"x\" is missing\n"
            "walk.json: frame 0: field \"width\" must be a whole number from 0 to 2147483647\n"
            "walk.json: frame 3: field \"offset_x\" must be a whole number from -2147483648 to 2147483647\n\n");
  // Rectangles are checked against the sheet together too.
  manifest = good_;
  manifest["frames"][1]["x"] = 100;
  manifest["frames"][2]["height"] = 50;
  EXPECT_EQ(Refusal(manifest.dump(2)),
            "walk.json: frame 1: rectangle 100,0 5x6 lies outside the 11x13 sheet\n"
            "walk.json: frame 2: rectangle 0,7 5x50 lies outside the 11x13 sheet\n\n");
}

TEST_F(Manifests, LeftOutFieldsTakeTheValuesOfANewDc6File) {
  // The fixture's header and blocks hold those values: version 6, flags 1,
  // encoding 0, termination EE, flip and reserved 0.
  folder_.WriteText("walk.json", good_.dump(2));
  ASSERT_EQ(folder_.Run({"walk.json"}).exit_status, 0);
  const ByteList full = folder_.Read("walk.dc6");
  Json by_hand = good_;
  for (const char* field : {"source", "palette", "header"}) by_hand.erase(field);
  for (Json& frame : by_hand["frames"]) {
    frame.erase("flip");
    frame.erase("reserved");
  }
  // The counts follow the frames listed: two directions of two.
  folder_.WriteText("walk.json", by_hand.dump(2));
  const testing::RunResult run = folder_.Run({"walk.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder_.Read("walk.dc6"), full);
  // A header that gives some fields takes the rest from a new file's values.
  by_hand["header"] = {{"directions", 2}, {"termination", {238, 238, 238, 238}}};
  folder_.WriteText("walk.json", by_hand.dump(2));
  ASSERT_EQ(folder_.Run({"walk.json"}).exit_status, 0);
  EXPECT_EQ(folder_.Read("walk.dc6"), full);
}

TEST_F(Manifests, TextThatIsNotJsonOrNotAManifest) {
  const std::string good = good_.dump(2);
  EXPECT_EQ(Refusal(good.substr(0, good.size() / 2)).substr(0, 32), "walk.json: not valid JSON: parse") << "cut short";
  EXPECT_EQ(Refusal("{\"format\": tilecast}").substr(0, 26), "walk.json: not valid JSON:");
  EXPECT_EQ(Refusal("{\"format\": 1e400}").substr(0, 26), "walk.json: not valid JSON:") << "beyond a double";
  EXPECT_EQ(Refusal("{}"), "walk.json: field \"format\" is missing\n\n");
  // Text that does not open with '{' is not taken for a manifest: it is read as a picture.
  EXPECT_TRUE(Refusal("[1, 2, 3]").starts_with("Bad pcx file\n"));
}

// The parser would keep the last of two equal keys; the edit in the first would be lost.
TEST_F(Manifests, AKeyGivenTwiceIsRefusedWhereverItStands) {
  const std::string good = good_.dump();
  const auto inserted = [&](const std::string& after, std::size_t nth, const std::string& text) {
    std::size_t at = 0;
    for (std::size_t i = 0; i <= nth; ++i) at = good.find(after, i == 0 ? 0 : at + 1);
    return good.substr(0, at + after.size()) + text + good.substr(at + after.size());
  };
  EXPECT_EQ(Refusal(inserted("{", 0, "\"transcol\":3,")), "walk.json: field \"transcol\" is given twice\n\n");
  EXPECT_EQ(Refusal(inserted("\"header\":{", 0, "\"flags\":7,")),
            "walk.json: header: field \"flags\" is given twice\n\n");
  EXPECT_EQ(Refusal(inserted("{\"direction\":", 2, "0,\"offset_x\":4,\"direction\":")),
            "walk.json: frame 2: field \"direction\" is given twice\n\n");
  EXPECT_EQ(Refusal(inserted("{\"direction\":", 3, "1,\"n\":{\"a\":1,\"a\":2},\"direction\":")),
            "walk.json: frame 3.n: field \"a\" is given twice\n\n");
  EXPECT_EQ(Refusal(inserted("\"header\":{", 0, "\"n\":[0,[1,{\"a\":{\"b\":1,\"b\":2}}]],")),
            "walk.json: header.n[1][1].a: field \"b\" is given twice\n\n");
}

// Lists and objects nest at most kMaxJsonDepth deep, the top object counted:
// one level more is refused before the parser reads on.
TEST_F(Manifests, NestingIsRefusedPastItsLimit) {
  const auto nested = [&](std::size_t levels) {
    std::string manifest = good_.dump();
    manifest.pop_back();  // the top object is the first level
    return manifest + ",\"deep\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(Refusal(nested(sprite_json::kMaxJsonDepth)), "walk.json: field \"deep\" is not known\n\n");
  const std::string too_deep =
      "walk.json: nested too deeply for a manifest: more than 64 levels of lists and objects\n\n";
  EXPECT_EQ(Refusal(nested(sprite_json::kMaxJsonDepth + 1)), too_deep);
  // Cut short after the level too many: refused for the depth, not for the text's end.
  EXPECT_EQ(Refusal(nested(sprite_json::kMaxJsonDepth + 1).substr(0, good_.dump().size() + 80)), too_deep);
}

// A picture whose manifest beside it is nested 40000 deep (80 KB) is refused
// for the depth in a few MB: memory stays linear in the text.
TEST_F(Manifests, ADeepManifestBesideItsSheetIsRefusedInLittleMemory) {
  std::filesystem::rename(folder_ / "sprite.pcx", folder_ / "x.pcx");
  constexpr std::size_t kLevels = 40000;
  folder_.WriteText("x.json", "{\"format\":\"tilecast-sprite\",\"version\":1,\"sheet\":\"x.pcx\",\"deep\":" +
                                  std::string(kLevels, '[') + std::string(kLevels, ']') + "}");
  testing::RunLimits limits;
#ifndef TILECAST_SANITIZED  // the sanitizers reserve more address space than any limit allows
  limits.address_space = std::uint64_t{256} << 20;
#endif
  const testing::RunResult run = folder_.Run({"x.pcx"}, limits);
  EXPECT_TRUE(run.output.ends_with(
      ErrorReport("x.json: nested too deeply for a manifest: more than 64 levels of lists and objects\n")))
      << run.output;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_FALSE(folder_.Exists("x.dc6"));
}

#ifndef _WIN32  // a FIFO, and the POSIX reasons
// Only a missing sheet is "not found"; anything else that keeps it from being
// read says so with the system's reason, and is never taken for a picture.
TEST_F(Manifests, ASheetThatCannotBeReadGivesTheSystemsReason) {
  std::filesystem::create_directory(folder_ / "gfx");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.pcx").c_str(), 0600), 0);
  folder_.Write("empty.pcx", {});
  const struct {
    std::string sheet;
    std::string report;
  } cases[] = {
      {"gone.pcx", "sheet not found: gone.pcx\nNo such file or directory\n"},
      {"empty.pcx/x.pcx", "sheet not found: empty.pcx/x.pcx\nNot a directory\n"},
      {"gfx", "cannot read sheet: gfx\nIt is a folder\n"},
      {"pipe.pcx", "cannot read sheet: pipe.pcx\nIt is not a regular file\n"},
      {"empty.pcx", "cannot read sheet: empty.pcx\nThe file is empty\n"},
  };
  for (const auto& c : cases) {
    Json manifest = good_;
    manifest["sheet"] = c.sheet;
    folder_.WriteText("walk.json", manifest.dump());
    const testing::RunResult run = folder_.Run({"walk.json"});
    EXPECT_EQ(run.output, Banner() + ErrorReport("walk.json: " + c.report)) << c.sheet;
    EXPECT_FALSE(folder_.Exists("walk.dc6"));
  }
}
#endif

#ifndef _WIN32  // links made by any user
// A link in the manifest's folder may lead the sheet elsewhere in it, never
// out of it: that is refused as a name with ".." is.
TEST_F(Manifests, ASheetLinkedFromOutsideTheFolderIsRefused) {
  const ScratchFolder elsewhere;
  std::filesystem::copy_file(folder_ / "sprite.pcx", elsewhere / "sprite.pcx");
  for (const char* sub : {"gfx", "gfx2"}) std::filesystem::create_directory(folder_ / sub);
  std::filesystem::copy_file(folder_ / "sprite.pcx", folder_ / "gfx2" / "sprite.pcx");
  std::filesystem::create_symlink(elsewhere / "sprite.pcx", folder_ / "away.pcx");
  std::filesystem::create_directory_symlink(elsewhere.path(), folder_ / "linked");
  std::filesystem::create_symlink("../sprite.pcx", folder_ / "gfx" / "up.pcx");
  std::filesystem::create_symlink("../gfx2/sprite.pcx", folder_ / "gfx" / "beside.pcx");
  std::filesystem::create_symlink("sprite.pcx", folder_ / "here.pcx");
  std::filesystem::create_symlink("../gfx2", folder_ / "gfx" / "in");
  std::filesystem::copy_file(folder_ / "sprite.pcx", folder_ / "gfx" / "sprite.pcx");
  const struct {
    std::string manifest;
    std::string sheet;
    bool refused;
  } cases[] = {
      {"walk.json", "away.pcx", true},            // a link to a file elsewhere
      {"walk.json", "linked/sprite.pcx", true},   // through a link to a folder elsewhere
      {"gfx/walk.json", "up.pcx", true},          // to the folder above the manifest's
      {"gfx/walk.json", "beside.pcx", true},      // to a folder whose name begins with the manifest folder's
      {"walk.json", "here.pcx", false},           // to a file beside it
      {"walk.json", "gfx/up.pcx", false},         // up, and still in the manifest's folder
      {"walk.json", "gfx/in/sprite.pcx", false},  // through a link to a folder beside, in the manifest's folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest + " " + c.sheet);
    Json manifest = good_;
    manifest["sheet"] = c.sheet;
    folder_.WriteText(c.manifest, manifest.dump());
    const testing::RunResult run = folder_.Run({c.manifest});
    const std::string rebuilt = c.manifest.substr(0, c.manifest.size() - 4) + "dc6";
    if (c.refused) {
      EXPECT_EQ(run.output, Banner() + ErrorReport(c.manifest +
                                                   ": field \"sheet\" must name a file in the manifest's "
                                                   "folder or below it, not a link out of it: " +
                                                   c.sheet + "\n"));
      EXPECT_FALSE(folder_.Exists(rebuilt));
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.output;
      EXPECT_TRUE(folder_.Exists(rebuilt));
      std::filesystem::remove(folder_ / rebuilt);
    }
  }
}
#endif

// The manifest test looks through leading blanks a piece at a time: a file
// that begins with blanks is not read whole to learn that it is no manifest.
TEST_F(Manifests, LeadingBlanksAreNotReadWhole) {
  const std::filesystem::path big = folder_ / "blank.pcx";
  folder_.WriteText("blank.pcx", std::string(std::size_t{64} << 10, ' '));
  std::filesystem::resize_file(big, std::uint64_t{3} << 30);  // zero bytes behind the blanks
  testing::RunLimits limits;
#ifndef TILECAST_SANITIZED  // the sanitizers reserve more address space than any limit allows
  limits.address_space = std::uint64_t{512} << 20;
#endif
  const testing::RunResult run = folder_.Run({"blank.pcx"}, limits);
  EXPECT_NE(run.output.find("Bad pcx file\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.exit_status, 1);

  // Blanks longer than any manifest, then a brace: not a manifest either.
  folder_.WriteText("late.json", std::string(kMaxManifestBytes + 1, '\n') + good_.dump());
  EXPECT_TRUE(folder_.Run({"late.json"}).output.find("Bad pcx file\n") != std::string::npos);
  // A manifest longer than that is refused from its length.
  folder_.WriteText("long.json", good_.dump() + std::string(kMaxManifestBytes, ' '));
  EXPECT_EQ(folder_.Run({"long.json"}).output, Banner() + ErrorReport("long.json: too large for a manifest\n"));
}

// A sheet is tested on its header like any picture read: a 60000 x 60000 PNG
// of a few bytes is refused before it is decoded, whatever the frames ask for.
TEST_F(Manifests, ASheetPastThePixelLimitIsRefusedFromItsHeader) {
  fixtures::PngRecipe huge;
  huge.width = huge.height = 60000;
  huge.plte = ByteList(768, 0);
  ByteList file = fixtures::PngHead(huge);
  for (const ByteList& part : {fixtures::PngChunk("IDAT", fixtures::ZlibStream(ByteList(1000, 0))),
                               fixtures::PngChunk("IEND", {})})
    file.insert(file.end(), part.begin(), part.end());
  folder_.Write("huge.png", file);
  Json manifest = good_;
  manifest["sheet"] = "huge.png";
  folder_.WriteText("walk.json", manifest.dump());
  const std::string limit = " pixels in one run; -maxpixels N changes it (0 for no limit)\n";
  testing::RunLimits limits;
#ifndef TILECAST_SANITIZED  // the sanitizers reserve more address space than any limit allows
  limits.address_space = std::uint64_t{1} << 30;
#endif
  testing::RunResult run = folder_.Run({"walk.json"}, limits);
  EXPECT_EQ(run.output, Banner() + ErrorReport("Too many pixels to read: 3600000000\n", "The limit is 268435456" + limit));
  run = folder_.Run({"walk.json", "-maxpixels", "100"}, limits);
  EXPECT_EQ(run.output, Banner() + ErrorReport("Too many pixels to read: 3600000000\n", "The limit is 100" + limit));
  EXPECT_FALSE(folder_.Exists("walk.dc6"));
}

// A sheet, PCX or PNG, and the DC6 file the source record names are read a
// piece at a time: a gigabyte of any costs what it costs as an input, also
// when the manifests are converted side by side.
TEST_F(Manifests, AGigabyteSheetOrSourceIsNotReadWhole) {
  constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;
  // The sheet's palette stays at its end, a gigabyte of zero bytes before it.
  const ByteList sheet = folder_.Read("sprite.pcx");
  constexpr std::size_t kPaletteTail = 769;
  ByteList head(sheet.begin(), sheet.end() - kPaletteTail);
  folder_.Write("big.pcx", head);
  std::filesystem::resize_file(folder_ / "big.pcx", kGigabyte - kPaletteTail);
  {
    std::ofstream tail(folder_ / "big.pcx", std::ios::binary | std::ios::app);
    tail.write(reinterpret_cast<const char*>(sheet.data() + head.size()), kPaletteTail);
  }
  Json big_sheet = good_;
  big_sheet["sheet"] = "big.pcx";
  big_sheet.erase("source");
  folder_.WriteText("sheet.json", big_sheet.dump());

  // A PNG sheet with a gigabyte chunk of the file's own between its image data and its end.
  folder_.Write("png.dc6", dc6_);
  ASSERT_EQ(folder_.Run({"png.dc6", "-sheet", "-png"}).exit_status, 0);
  std::filesystem::remove(folder_ / "png.dc6");
  const ByteList png = folder_.Read("png.png");
  constexpr std::size_t kEnd = 12;  // the IEND chunk
  ByteList png_head(png.begin(), png.end() - kEnd);
  const ByteList chunk_start = {0x40, 0x00, 0x00, 0x00, 'p', 'r', 'V', 't'};  // 1 GiB of a private chunk
  png_head.insert(png_head.end(), chunk_start.begin(), chunk_start.end());
  folder_.Write("png.png", png_head);
  std::filesystem::resize_file(folder_ / "png.png", png_head.size() + kGigabyte);
  {
    std::ofstream tail(folder_ / "png.png", std::ios::binary | std::ios::app);
    tail.write("\0\0\0\0", 4);  // the chunk's CRC, never read
    tail.write(reinterpret_cast<const char*>(png.data() + png.size() - kEnd), kEnd);
  }

  // The sprite the sheet was made from, a gigabyte of zero bytes after its blocks.
  folder_.Write("big.dc6", dc6_);
  std::filesystem::resize_file(folder_ / "big.dc6", kGigabyte);
  std::uint64_t hash = kContentHashStart;
  std::ifstream dc6(folder_ / "big.dc6", std::ios::binary);
  for (std::vector<char> piece(std::size_t{1} << 20);
       dc6.read(piece.data(), static_cast<std::streamsize>(piece.size()));)
    hash = ContentHash(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()), hash);
  char hash_text[24];
  std::snprintf(hash_text, sizeof hash_text, "%016llx", static_cast<unsigned long long>(hash));
  Json big_source = good_;
  big_source["source"] = {{"file", "big.dc6"}, {"bytes", kGigabyte}, {"hash", hash_text}};
  folder_.WriteText("source.json", big_source.dump());

  testing::RunLimits limits;
#ifndef TILECAST_SANITIZED  // the sanitizers reserve more address space than any limit allows
  limits.address_space = std::uint64_t{256} << 20;
#endif
  for (const std::vector<std::string>& inputs : {std::vector<std::string>{"sheet.json"},
                                                 {"png.json"},
                                                 {"source.json"},
                                                 {"sheet.json", "png.json", "source.json"}}) {
    const testing::RunResult run = folder_.Run(inputs, limits);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    for (const std::string& input : inputs) {
      const std::string rebuilt = input.substr(0, input.size() - 4) + "dc6";
      EXPECT_EQ(folder_.Read(rebuilt), dc6_) << rebuilt;
      std::filesystem::remove(folder_ / rebuilt);
    }
  }
}

TEST_F(Manifests, TheSheetIsFoundBesideTheManifest) {
  std::filesystem::create_directory(folder_ / "gfx");
  std::filesystem::rename(folder_ / "sprite.pcx", folder_ / "gfx" / "sprite.pcx");
  folder_.WriteText("gfx/walk.json", good_.dump());
  const testing::RunResult run = folder_.Run({"gfx/walk.json"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_TRUE(folder_.Exists("gfx/walk.dc6"));
}

}  // namespace
}  // namespace tilecast
