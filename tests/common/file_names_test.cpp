/*
 * Checks the helpers that take file names apart and form new ones. Tables pair each name with its
 * expected result, and expectations that differ between systems are chosen at compile time. The
 * last test pins the length limit from both sides, with the longest name that fits and one a
 * character longer.
 */
#include "common/file_names.h"

#include <gtest/gtest.h>

#include <utility>

#include "common/fatal_error.h"

namespace tilecast {
namespace {

// The backslash separates folders on Windows alone: elsewhere it is a
// character of the name like any other.
#ifdef _WIN32
constexpr const char* kDotBeforeBackslashCut = "gfx.old\\sprite";
#else
// With no separator in the name, its last dot is the one in gfx.old, so the cut leaves gfx.
constexpr const char* kDotBeforeBackslashCut = "gfx";
#endif

TEST(StripExtension, CutsAtTheLastDotAfterTheLastSlash) {
  // A dot that opens the name is kept, so .dc6 stays whole, while .. loses its second dot.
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
      {"gfx.old\\sprite", kDotBeforeBackslashCut},
      {"c:\\gfx\\sprite.pcx", "c:\\gfx\\sprite"},
      {"a.b\\c.d/e.dc6", "a.b\\c.d/e"},
      {"c:sprite.pcx", "c:sprite"},
  };
  for (const auto& [before, after] : cases) {
    std::string name = before;
    StripExtension(name);
    EXPECT_EQ(name, after) << "for " << before;
  }
}

TEST(FolderOf, SplitsAtTheSystemsLastSeparator) {
  struct Case {
    const char* name;
    const char* folder;
  };
#ifdef _WIN32
  const Case cases[] = {{"sub\\frames.dc6", "sub\\"}, {"a/b\\c.json", "a/b\\"}, {"c:frames.dc6", "c:"},
                        {"frames.dc6", ""}};
#else
  const Case cases[] = {{"sub\\frames.dc6", ""}, {"a/b\\c.json", "a/"}, {"c:frames.dc6", ""}, {"frames.dc6", ""}};
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.name), c.folder) << c.name;
    // The two parts must join back to the whole name, so no character, the separator included, is
    // lost or doubled.
    EXPECT_EQ(FolderOf(c.name) + FileNameOf(c.name), c.name);
  }
}

TEST(FormOutputName, RefusesNamesLongerThanTheBuffer) {
  ConversionState state;
  // 2043 letters and the four characters of .pcx give 2047, the longest name accepted; one letter
  // more must throw.
  const std::string fits(2047 - 4, 'a');
  EXPECT_EQ(FormOutputName(state, "%s.pcx", fits.c_str()).size(), 2047u);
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
