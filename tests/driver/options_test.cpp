// Reading the argument list against the table of option words.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <climits>

namespace tilecast {
namespace {

// Builds the argument list the way the program receives it: index 0 holds the program's name, so a
// test lists just the words after it, and arg_count is kept equal to the list's length. Settings
// land in the caller's state, while inputs, refusal and request come back in the CommandLine.
// Nothing is reset here, so a test of defaults needs a fresh state.
CommandLine Read(ConversionState& state, std::vector<std::string> args) {
  args.insert(args.begin(), "tilecast");
  state.arg_list = args;
  state.arg_count = static_cast<int>(args.size());
  return ReadCommandLine(state);
}

// A number too large for 64 bits is still a number: 9223372036854775808, one past the maximum,
// gives INT64_MAX. An empty result is kept for text that is no whole number. Blanks may stand
// around the number but not inside it, so "- 3" fails where " -7" passes.
TEST(ReadWholeNumber, TakesBlanksAndOneSignAndSaturates) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"5", 5},
      {" -7", -7},
      {"+9 ", 9},
      {"\t300\n", 300},
      {"007", 7},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999999", INT64_MIN},
      {"99999999999999999999999", INT64_MAX},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"abc", std::nullopt},
      {"12x", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"- 3", std::nullopt},
      {"+-3", std::nullopt},
      {"-", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ReadWholeNumber(text), value) << "for '" << text << "'";
}

// Because the search skips index 0, a result of 0 can mean "not found" without ambiguity. Here
// -TransCol at index 2 wins over the exact spelling at index 4.
TEST(FindArg, MatchesWithoutCaseFromIndexOneAndTakesTheFirst) {
  ConversionState state;
  state.arg_list = {"-pal", "x.pcx", "-TransCol", "5", "-transcol", "6"};
  state.arg_count = static_cast<int>(state.arg_list.size());
  EXPECT_EQ(FindArg(state, "-transcol"), 2);
  EXPECT_EQ(FindArg(state, "-pal"), 0);  // index 0 is the program's name
  EXPECT_EQ(FindArg(state, "-?"), 0);
}

// Holds for every entry of the table, those added later included.
TEST(ReadCommandLine, EveryOptionWordIsKnownInAnyCaseAndNeedsItsValue) {
  // The loop must bind by reference: FindOptionWord is expected to return the address of the
  // table's own entry, which a copy would not have.
  for (const OptionWord& option : OptionWords()) {
    for (const char* word : {option.word, option.alias}) {
      // An option without an alias holds null there, and building a string from null is undefined.
      if (word == nullptr) continue;
      std::string upper = word;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(FindOptionWord(upper), &option) << word;
      EXPECT_NE(std::string(option.help), "") << word << " has no help line";
      // An option that takes no value cannot lack one, so the check below does not apply to it.
      if (option.value == OptionValue::kNone) continue;
      ConversionState state;
      // The word stands last, so nothing is left to serve as its value. The refusal names the word
      // as given, alias or main word.
      const CommandLine line = Read(state, {"a.pcx", word});
      EXPECT_EQ(line.refusal, "Missing value after " + std::string(word) + "\n");
    }
  }
}

TEST(ReadCommandLine, SettingsInputsAndRequests) {
  ConversionState state;
  // The second -transcol is passed over together with its 7, which must not turn up among the
  // inputs. The path ./-b.dc6 is an input since it does not begin with a dash.
  CommandLine line = Read(state, {"-transcol", "300", "a.pcx", "-PAL", "x.pal", "./-b.dc6", "-q", "-maxpixels", "0",
                                  "-transcol", "7", "c"});
  EXPECT_EQ(line.inputs, (std::vector<std::string>{"a.pcx", "./-b.dc6", "c"}));
  EXPECT_EQ(line.refusal, "");
  EXPECT_EQ(line.request, OptionRequest::kNone);
  EXPECT_EQ(state.transcol, 300) << "the first -transcol counts";
  EXPECT_TRUE(state.transparency);
  EXPECT_EQ(state.palette_file, "x.pal");
  EXPECT_TRUE(state.quiet);
  EXPECT_EQ(state.max_pixels, 0);

  ConversionState plain;
  line = Read(plain, {"a.pcx"});
  EXPECT_FALSE(plain.transparency);
  EXPECT_FALSE(plain.quiet);
  EXPECT_EQ(plain.max_pixels, kDefaultMaxPixels);

  // These two options clamp instead of refusing. -99999999999 fits 64 bits but not an int, so it
  // stops at INT_MIN; the -maxpixels value already stops at INT64_MAX when the text is read.
  ConversionState saturated;
  line = Read(saturated, {"-transcol", "-99999999999", "-maxpixels", "99999999999999999999999"});
  EXPECT_EQ(saturated.transcol, INT_MIN);
  EXPECT_EQ(saturated.max_pixels, std::uint64_t{INT64_MAX});

  // A request counts wherever it stands, even as another option's value.
  const std::pair<std::vector<std::string>, OptionRequest> requests[] = {
      {{"-transcol", "-?"}, OptionRequest::kHelpFailing},
      {{"a", "--HELP", "-?"}, OptionRequest::kHelp},
      {{"-?", "-h"}, OptionRequest::kHelpFailing},
      {{"-bad", "--version", "-h"}, OptionRequest::kVersion},
  };
  // With several requests the leftmost wins, and an unknown word before it does not hide it. Each
  // row has at least two words, so args[1] is a valid label.
  for (const auto& [args, request] : requests) {
    ConversionState any;
    EXPECT_EQ(Read(any, args).request, request) << args[1];
  }
}

TEST(ReadCommandLine, CountsAreTakenUpToTheirOptionsLimit) {
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"-delay", "655350"}, ""},
      {{"-delay", "0"}, ""},
      {{"-delay", "655351"}, "Invalid -delay value 655351\n"},
      {{"-delay", "-1"}, "Invalid -delay value -1\n"},
      {{"-width", "2147483647"}, ""},
      {{"-width", "2147483648"}, "Invalid -width value 2147483648\n"},
      {{"-width", "-256"}, "Invalid -width value -256\n"},
  };
  // The limits are inclusive: 655350 passes and 655351 is refused. A word such as -256 after
  // -width is read as its value, not as an unknown option.
  for (const auto& c : cases) {
    ConversionState state;
    std::vector<std::string> args = c.args;
    args.push_back("a.dc6");
    EXPECT_EQ(Read(state, args).refusal, c.refusal) << c.args[0] << " " << c.args[1];
  }
  ConversionState state;
  Read(state, {"a.dc6", "-gif", "-delay", "40", "-width", "768"});
  EXPECT_TRUE(state.gif);
  EXPECT_EQ(state.delay_ms, 40);
  EXPECT_EQ(state.tile_width, 768);
  ConversionState plain;
  Read(plain, {"a.dc6"});
  EXPECT_FALSE(plain.gif);
  EXPECT_EQ(plain.delay_ms, 100);
  EXPECT_EQ(plain.tile_width, 0);
}

// Unlike a lone number, a coordinate outside int refuses the whole point instead of being clamped:
// 2147483648,0 gives nothing.
TEST(ReadPoint, TwoWholeNumbersInTheRangeOfIntPartedByAComma) {
  using Point = std::optional<std::pair<int, int>>;
  const std::pair<const char*, Point> cases[] = {
      {"5,-3", Point({5, -3})},
      {" 20 , 49 ", Point({20, 49})},
      {"-2147483648,2147483647", Point({INT_MIN, INT_MAX})},
      {"2147483648,0", std::nullopt},
      {"5", std::nullopt},
      {"5,", std::nullopt},
      {",5", std::nullopt},
      {"1,2,3", std::nullopt},
      {"1;2", std::nullopt},
      {"0x1,2", std::nullopt},
  };
  for (const auto& [text, point] : cases) EXPECT_EQ(ReadPoint(text), point) << "for '" << text << "'";
  // One state serves both reads, so has_anchor must be checked before the second sets it. The flag
  // is needed because every int is a valid coordinate, leaving none to mean "not given".
  ConversionState state;
  EXPECT_EQ(Read(state, {"a.json", "-anchor", "1;2"}).refusal, "Invalid -anchor value 1;2\n");
  EXPECT_FALSE(state.has_anchor);
  Read(state, {"a.json", "-anchor", "7,-1"});
  EXPECT_TRUE(state.has_anchor);
  EXPECT_EQ(state.anchor_x, 7);
  EXPECT_EQ(state.anchor_y, -1);
}

// A hint needs a distance of at most two edits, and swapping two neighbours counts as one. So
// -trasncoll, one swap and one extra letter, still reaches -transcol, while -transcol=255 is four
// letters away and gets no hint.
TEST(ReadCommandLine, AnUnknownWordNamesTheNearestOptionWhenOneIsNear) {
  const std::pair<const char*, const char*> cases[] = {
      {"-sheeet", "-sheet"},           // a letter too many
      {"-shet", "-sheet"},             // a letter too few
      {"-shaet", "-sheet"},            // a letter changed
      {"-shete", "-sheet"},            // two neighbours swapped
      {"-trasncoll", "-transcol"},     // swapped, and a letter too many
      {"-SHEEET", "-sheet"},           // any case; the table's spelling is named
      {"-gf", "-gif"},                 // short words too
      {"-splittags", "-split-tags"},   // a dash is a letter
      {"--transcol", "-transcol"},     // one dash too many
      {"-transcoll", "-transcol"},     //
      {"-maxpixls", "-maxpixels"},     //
      {"--hlep", "--help"},            // an alias is a word of the table
      {"-version", "--version"},       //
      {"-aseprit", "-aseprite"},       //
      {"-sheeeet", "-sheet"},          // two edits
      {"-sheeeeet", nullptr},          // three edits
      {"-y", nullptr},                 // one edit, but the whole of -q, -j or -h
      {"-jj", nullptr},                //
      {"-", nullptr},                  //
      {"--", nullptr},                 //
      {"-transcol=255", nullptr},      //
      {"-pngs", "-png"},               // one edit beats two (-pal)
  };
  for (const auto& [typed, meant] : cases) {
    ConversionState state;
    // A null meant stands for no suggestion, and the refusal then ends right after the typed word.
    const std::string expected =
        std::string("Unknown option ") + typed + (meant ? std::string(": did you mean ") + meant + "?" : "") + "\n";
    EXPECT_EQ(Read(state, {"a.dc6", typed}).refusal, expected) << typed;
  }
}

// An unknown word takes no value, so the a after -x is an input. The refused 1.5 is still used up
// by -transcol and stays out of the inputs. Later refusals do not replace the first, yet -q and b
// after them still count.
TEST(ReadCommandLine, KeepsTheFirstRefusalAndReadsOn) {
  ConversionState state;
  const CommandLine line = Read(state, {"-x", "a", "-transcol", "1.5", "-q", "-maxpixels", "-1", "b"});
  EXPECT_EQ(line.refusal, "Unknown option -x\n");
  EXPECT_TRUE(state.quiet);
  EXPECT_FALSE(state.transparency) << "a refused value stores nothing";
  EXPECT_EQ(line.inputs, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tilecast
