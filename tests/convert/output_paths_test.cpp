// Every file a conversion writes goes through the run's output folder: PNG
// pictures, sprite sheets and manifests as well as PCX and DC6 files, so that
// they are kept in memory and fail as a full disk would, leaving nothing.
#include <gtest/gtest.h>

#include <string>

#include "common/console.h"
#include "common/output_folder.h"
#include "convert/sprite_convert.h"
#include "fixtures/dc6_fixtures.h"
#include "pcx/palette.h"
#include "sprite/sprite_fixtures.h"
#include "support/conversion_paths.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::ConversionOutcome;
using testing::BuildSpriteDc6;
using testing::ConversionSetup;
using testing::RandomFrame;
using testing::ReadSpriteDc6;
using testing::SpriteDifference;
using testing::SpriteTestFile;

// Two blocks with offsets other than 0, which the conversion writes as separate numbered pictures
// instead of joining them. In the stream a count comes before its literal pixels and 0x80 ends a
// row; the second row holds two pixels for a width of three.
ByteList FrameSet() {
  fixtures::Dc6Block first;
  first.width = 3;
  first.height = 2;
  first.offset_x = 1;
  first.stream = {0x03, 1, 2, 3, 0x80, 0x02, 4, 5, 0x80};
  fixtures::Dc6Block second = first;
  second.offset_x = 2;
  return fixtures::BuildDc6({first, second});
}

// The offsets are left unset here, unlike in FrameSet, and the result is one picture, art.png,
// without a frame number.
ByteList JoinedTiles() {
  fixtures::Dc6Block tile;
  tile.width = 4;
  tile.height = 1;
  tile.stream = {0x04, 9, 8, 7, 6, 0x80};
  return fixtures::BuildDc6({tile});
}

SpriteTestFile Sprite() {
  SpriteTestFile sprite;
  sprite.frames = 2;
  sprite.blocks = {RandomFrame(5, 4, -2, 1, 7, 0, 5), RandomFrame(3, 6, 1, 2, 8, 0, 5)};
  return sprite;
}

// The outputs take their names from the input name, so the art in every expected file comes from
// here.
ConversionSetup Dc6Setup(const char* picture_format, bool sheet) {
  ConversionSetup setup;
  setup.input_name = "art.dc6";
  setup.picture_format = picture_format;
  setup.sheet = sheet;
  return setup;
}

TEST(OutputPaths, EveryFileOfADc6ConversionIsKeptInTheFolder) {
  const struct {
    const char* what;
    ByteList input;
    const char* picture_format;
    bool sheet;
    std::vector<std::string> files;  // by name
    // The file that a refused creation must name. It is not always the first of the list above,
    // which is in name order: a sheet's picture is written before its manifest, though art.json
    // sorts ahead of art.pcx.
    const char* first_written;
  } cases[] = {
      {"frames as pcx", FrameSet(), "pcx", false, {"art-000.pcx", "art-001.pcx"}, "art-000.pcx"},
      {"frames as png", FrameSet(), "png", false, {"art-000.png", "art-001.png"}, "art-000.png"},
      {"joined as png", JoinedTiles(), "png", false, {"art.png"}, "art.png"},
      {"sheet as pcx", BuildSpriteDc6(Sprite()), "pcx", true, {"art.json", "art.pcx"}, "art.pcx"},
      {"sheet as png", BuildSpriteDc6(Sprite()), "png", true, {"art.json", "art.png"}, "art.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ScratchFolder here;  // nothing may land beside the test either
    const ConversionOutcome written = testing::ConvertWholePicture(c.input, Dc6Setup(c.picture_format, c.sheet));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : written.files) names.push_back(name);
    EXPECT_EQ(names, c.files) << written.console;

    // The same conversion with every creation refused: the console must name the first file tried,
    // and nothing may be kept.
    ConversionSetup failing = Dc6Setup(c.picture_format, c.sheet);
    failing.fail_create = true;
    const ConversionOutcome refused = testing::ConvertWholePicture(c.input, failing);
    EXPECT_TRUE(refused.files.empty());
    EXPECT_NE(refused.console.find(std::string("Cannot write ") + c.first_written), std::string::npos) << refused.console;

    // Creation has to work again here, or the limit of 10 bytes would never be reached. The output
    // now breaks off partway, and what was already written must not remain as a file.
    failing.fail_create = false;
    failing.fail_after = 10;
    const ConversionOutcome cut = testing::ConvertWholePicture(c.input, failing);
    EXPECT_TRUE(cut.files.empty());
    EXPECT_NE(cut.console.find("Cannot write "), std::string::npos) << cut.console;
  }
}

// A round trip: a sprite becomes a sheet and a manifest, and the DC6 file rebuilt from them must
// hold the same sprite.
TEST(OutputPaths, ARebuiltSpriteIsKeptInTheFolder) {
  const ByteList original = BuildSpriteDc6(Sprite());
  const ConversionOutcome sheet = testing::ConvertWholePicture(original, Dc6Setup("png", true));
  ASSERT_EQ(sheet.files.size(), 2u) << sheet.console;
  const testing::ScratchFolder folder;
  // The rebuild is handed only the manifest's path and bytes, so the sheet's picture has to lie on
  // the disk beside it.
  for (const auto& [name, bytes] : sheet.files) folder.Write(name, ByteList(bytes.begin(), bytes.end()));

  MemoryFolder rebuilt;
  ConversionState state;
  state.palette = DefaultPalette();
  state.output_folder = &rebuilt;
  state.console = DiscardingConsole();
  const ByteList manifest = folder.Read("art.json");
  RebuildSpriteDC6(state, (folder / "art.json").string(), manifest);

  ASSERT_EQ(rebuilt.Files().size(), 1u);
  // The output is held under its full path, formed from the manifest's path with the extension
  // changed, not under the bare file name.
  const Bytes& dc6 = rebuilt.Files().at((folder / "art.dc6").string());
  // The sprites are compared once decoded, not byte by byte, so the rebuilt file may be encoded in
  // another way.
  EXPECT_EQ(SpriteDifference(ReadSpriteDc6(original), ReadSpriteDc6(ByteList(dc6.begin(), dc6.end()))), "");
  // The scratch folder is real, so a rebuild that went past the output folder in the state would
  // leave its file here.
  EXPECT_FALSE(folder.Exists("art.dc6"));
}

}  // namespace
}  // namespace tilecast
