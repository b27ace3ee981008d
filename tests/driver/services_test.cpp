/*
 * Checks four driver helpers by calling them directly: cutting an extension, allocating a filled
 * picture, loading a whole file and forming an output name. Failure shows in two ways. Loading
 * answers with an empty optional, while a picture or name that cannot be had throws
 * FatalErrorReport, whose exact text is compared.
 */
#include "driver/services.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_binary.h"

namespace tilecast {
namespace {

TEST(StripExtension, CutsAtTheLastDotAfterTheLastSlash) {
  // A backslash is an ordinary character here, so "gfx.old\sprite" is cut at the dot in its folder
  // part and leaves "gfx". The leading dot of ".dc6" is kept, but ".." loses its second dot.
  const std::pair<const char*, const char*> cases[] = {
      {"sprite.dc6", "sprite"},
      {"sprite.DC6", "sprite"},
      {"sprite", "sprite"},
      {"a.b.dc6", "a.b"},
      {"sprite.", "sprite"},
      {".dc6", ".dc6"},
      {"x", "x"},
      {"", ""},
      {"..", "."},
      {"gfx/sprite", "gfx/sprite"},
      {"gfx.old/sprite", "gfx.old/sprite"},
      {"gfx.old/sprite.dc6", "gfx.old/sprite"},
      {"./sprite", "./sprite"},
      {"gfx.old\\sprite", "gfx"},
      {"c:\\gfx\\sprite.pcx", "c:\\gfx\\sprite"},
  };
  for (const auto& [before, after] : cases) {
    std::string name = before;
    StripExtension(name);
    EXPECT_EQ(name, after) << "for " << before;
  }
}

TEST(NewImageBuffer, FillsWithTheLowEightBitsOfTranscol) {
  // The fill is transcol modulo 256: 300 - 256 = 44, and -1 becomes 255.
  const std::pair<int, std::uint8_t> cases[] = {{0, 0}, {5, 5}, {300, 44}, {-1, 255}};
  for (const auto& [transcol, expected_fill] : cases) {
    const std::uint8_t fill = expected_fill;  // a plain copy: lambdas may not capture structured bindings
    ConversionState state;
    state.transcol = transcol;
    const ImageBuffer picture = NewImageBuffer(state, 7, 3);
    ASSERT_EQ(picture.pixels.size(), 21u);
    EXPECT_TRUE(std::all_of(picture.pixels.begin(), picture.pixels.end(), [&](std::uint8_t p) { return p == fill; }))
        << "transcol " << transcol;
  }
  ConversionState state;
  EXPECT_TRUE(NewImageBuffer(state, 0, 5).pixels.empty());
}

TEST(NewImageBuffer, RefusesSizesThatCannotBeHad) {
  ConversionState state;
  for (const auto& [width, height] :
       {std::pair<std::int64_t, std::int64_t>{INT32_MAX, INT32_MAX}, {-1, 4}, {std::int64_t{1} << 40, 1}}) {
    try {
      NewImageBuffer(state, width, height);
      ADD_FAILURE() << width << " x " << height << " was allocated";
    } catch (const FatalErrorReport& error) {
      EXPECT_STREQ(error.what(), "Not enough memory\n");
    }
  }
}

TEST(LoadFileData, ReturnsTheWholeFileOrNothing) {
  testing::ScratchFolder folder;
  folder.Write("empty", {});
  std::vector<std::uint8_t> bytes(768);
  // As 7 is odd, each run of 256 bytes holds every value once. The zeros at 0, 256 and 512 would
  // expose a load that stops at a zero byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  folder.Write("palette", bytes);

  EXPECT_FALSE(LoadFileData(folder / "empty"));
  EXPECT_FALSE(LoadFileData(folder / "missing"));
  EXPECT_FALSE(LoadFileData(folder.path()));  // a folder has no content to load
  const std::optional<Bytes> loaded = LoadFileData(folder / "palette");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(std::equal(loaded->begin(), loaded->end(), bytes.begin(), bytes.end()));
}

TEST(FormOutputName, RefusesNamesLongerThanTheBuffer) {
  ConversionState state;
  // 2043 letters and the four characters of ".pcx" make 2047, the longest name accepted here; one
  // letter more is refused.
  const std::string fits(2047 - 4, 'a');
  FormOutputName(state, "%s.pcx", fits.c_str());
  EXPECT_EQ(state.output_name.size(), 2047u);
  const std::string too_long(2048 - 4, 'a');
  try {
    FormOutputName(state, "%s.pcx", too_long.c_str());
    ADD_FAILURE() << "a 2048-character name was formed";
  } catch (const FatalErrorReport& error) {
    EXPECT_STREQ(error.what(), "File name too long\n");
  }
}

}  // namespace
}  // namespace tilecast
