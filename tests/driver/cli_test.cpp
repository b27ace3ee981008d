// The command line as a user meets it: the real binary, run in a fresh folder per case.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <tuple>

#include "driver/options.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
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

// The system's wording for an error number differs between platforms, so it is asked for by errno
// value instead of being spelled out here. It serves as the second part of ErrorReport wherever an
// input or a palette file does not exist.
const std::string kNoSuchFile = testing::SystemReason(ENOENT);

// The short help of -? and of a run without arguments, up to its notice paragraph.
const std::string kShortHelp =
    "usage: tilecast [options] <filename> [<filename>...]\n\n"
    "Parameters\n-transcol <value>\tSpecifies Transparent color for dc6/pcx creation\n"
    "-pal <palette file>\tSpecify Palette for pcx creation\n"
    "-remap nearest|dither\tColours the palette lacks take its nearest one (dither: spread the error)\n"
    "-png\tWrite PNG pictures in place of PCX\n"
    "-maxpixels <count>\tThe most pixels one input may write or read (0: no limit)\n"
    "-sheet\tDC6: all frames on one sheet picture and NAME.json, which converts back\n"
    "-plain\tA sheet beside its NAME.json is converted as a plain picture, not rebuilt\n"
    "-gif\tDC6: a looping animated GIF per direction (NAME.gif, or NAME-d0.gif, ...)\n"
    "-delay <ms>\tMilliseconds between GIF or Aseprite frames (default 100)\n"
    "-width <pixels>\tDC6 of tiles: the joined picture's width, to lay its tiles out in rows\n"
    "-aseprite\tDC6: the sprite to NAME.aseprite; tilecast NAME.aseprite goes back\n"
    "-tag <name>\tAseprite files and exports: convert only this tag, as one direction\n"
    "-split-tags\tAseprite files and exports: each tag to its own DC6 file, NAME-TAG.dc6\n"
    "-anchor <x>,<y>\tAseprite: the origin in canvas pixels where no slice has a pivot\n"
    "-j <count>\tHow many inputs are converted at once (default: one per processor)\n"
    "-o <folder>\tWrite the output files into this folder, in place of beside each input\n"
    "-q\tQuiet: print only errors and notices of pixels that will not come back\n"
    "-v\tVerbose: for each input, whether it was streamed or read whole, and why\n"
    "-?\t This help message\n"
    "-h, --help\tThe full help, with an example of each option; exit status 0\n"
    "--version\tPrint the name and version\n"
    "\nIf the specified file has a .dc6 extension, tilecast will create a pcx with\nthe same filename, otherwise, it "
    "will attempt to convert the specified\nfile to dc6.\n"
    "\nSeveral files are converted in turn with the same options, which may stand\nbefore or after them. A file "
    "whose name begins with - is given as ./-name.\ntilecast --help gives an example of each option.\n";

// The first lines of the full help (--help, -h): what the program converts.
const std::string kFullHelpStart =
    "tilecast converts DC6 sprites to PCX or PNG pictures, to a sheet with a JSON\n"
    "manifest, to an Aseprite file and to animated GIF previews, and each of these\n"
    "(GIF aside) back to DC6, with Aseprite's own sheet exports too.\n";

// Second part of the report when the command line itself is refused. Reports about files that
// cannot be loaded or converted do not carry it, so a test that expects this line also shows that
// the run stopped while reading its options.
const std::string kSeeHelpLine = "See tilecast --help for the options.\n";

// The text has no line break at its end. The tests put "found N bytes beginning ...; " in front
// and add "\n" themselves, so a line break added here would break their exact comparison of the
// output.
const std::string kPaletteKinds =
    "-pal takes a 768-byte file of blue, green, red entries, a PCX file with a 256-colour palette at its end, a PNG "
    "file with a palette (PLTE), a GIMP palette or a JASC palette, and by its name a Photoshop .act, a Paint.NET .txt "
    "or a Lospec .hex palette";

// Serves both as an input file and as the expected output of a run without -pal. Output is
// compared as whole files, so the header, the run lengths and the palette must agree byte for
// byte, not just the pixels.
ByteList PcxOf(const ImageBuffer& picture) { return testing::ExpectedPcxWithDefaultPalette(picture); }

// The PCX file of a picture drawn with the palette of this (blue-green-red) -pal file.
ByteList PcxWithPaletteOf(const ImageBuffer& picture, const ByteList& bgr) {
  // The palette file lists blue first, while the expected PCX is built from red, green, blue.
  // Without this step the expected file would have red and blue exchanged in each entry.
  const Palette rgb = fixtures::ColoursOfPaletteFile(bgr);
  return testing::ExpectedPcx(picture, rgb);
}

// A row holds the arguments, the exit status and whether the full help is expected. Some rows put
// the help word where -transcol would take its value, or after a misspelt option: it still wins
// over the refusal that the other words would bring.
TEST(CommandLine, HelpTouchesNothingAndOnlyQuestionMarkFails) {
  // The short help for -? and no argument, the full one for -h and --help: the first word of either kind counts.
  const std::tuple<std::vector<std::string>, int, bool> calls[] = {
      {{}, 1, false},
      {{"-?"}, 1, false},
      {{"sprite.dc6", "-?"}, 1, false},
      {{"sprite.dc6", "-transcol", "-?"}, 1, false},
      {{"sprite.pcx", "-pal", "x", "-?"}, 1, false},
      {{"-?", "--help"}, 1, false},
      {{"--help"}, 0, true},
      {{"-h"}, 0, true},
      {{"sprite.dc6", "-H"}, 0, true},
      {{"-transcoll", "--help"}, 0, true},
      {{"--help", "-?"}, 0, true},
      {{"-q", "--help"}, 0, true},
  };
  for (const auto& [args, status, full] : calls) {
    ScratchFolder folder;
    folder.Write("sprite.dc6", BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}}));
    const testing::RunResult run = folder.Run(args);
    const std::string what = args.empty() ? "no argument" : args[0] + " " + args.back();
    EXPECT_EQ(run.exit_status, status) << what;
    // Only the row that begins with -q loses the banner. The size test comes first because the row
    // without arguments has no args[0] to look at.
    const std::string banner = args.size() == 2 && args[0] == "-q" ? "" : Banner();
    // The sprite given is a valid one and would convert to a picture beside it, so an unchanged
    // folder shows that the help word stopped the run before any conversion.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"sprite.dc6"});
    if (full) {
      EXPECT_TRUE(run.output.starts_with(banner + kFullHelpStart)) << what << "\n" << run.output;
      // This phrase belongs to the short help. Its absence shows that the full help replaces the
      // short one and is not printed in addition to it.
      EXPECT_EQ(run.output.find("If the specified file"), std::string::npos) << what;
      continue;
    }
    // ASSERT and not EXPECT: it leaves the test when the output is too short or different. The
    // substr below would otherwise throw for a start past the end of the output.
    ASSERT_TRUE(run.output.starts_with(banner + kShortHelp)) << what << "\n" << run.output;
    // The notice paragraph: three lines of its own, between line breaks.
    const std::string notice = run.output.substr(banner.size() + kShortHelp.size());
    EXPECT_TRUE(notice.starts_with("\n") && notice.ends_with("\n\n")) << notice;
    // Five line breaks are one that opens the paragraph, one at the end of each of its three
    // lines, and one for the blank line that closes it.
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 5) << notice;
  }
}

// Each option of the table in the full help: its words, what it does, an example and where the guide says more.
TEST(CommandLine, FullHelpGivesEachOptionAnExampleAndAGuideHeading) {
  ScratchFolder folder;
  const std::string help = folder.Run({"--help"}).output;
  // The expected entries are built from the same option table the driver headers declare, so an
  // option added there is checked here without a change to this test, and it needs a help text, an
  // example and a guide heading to pass.
  for (const OptionWord& option : OptionWords()) {
    std::string words = std::string("\n  ") + option.word;
    if (option.alias != nullptr) words += std::string(", ") + option.alias;
    if (option.value != OptionValue::kNone) words += std::string(" ") + option.value_name;
    // The entry begins with a line break and two spaces, so it matches only at the start of a
    // line. An option word that is merely mentioned inside another option's text does not count.
    const std::string entry = words + "\n      " + option.help + "\n      Example: tilecast " + option.example +
                              "\n      Guide:   docs/" + option.guide + "\n";
    EXPECT_NE(help.find(entry), std::string::npos) << option.word << " is not in --help as\n" << entry;
    // The example uses the option, by its word or its other spelling.
    const std::string example = std::string(" ") + option.example + " ";
    // The spaces around both the example and the word make this a match of whole words. An option
    // such as -tag is not found inside -split-tags, and a word at the very start or end of the
    // example is still found.
    const bool uses = example.find(std::string(" ") + option.word + " ") != std::string::npos ||
                      (option.alias != nullptr && example.find(std::string(" ") + option.alias + " ") != std::string::npos);
    EXPECT_TRUE(uses) << option.word << ": the example does not use it: " << option.example;
  }
}

TEST(CommandLine, VersionIsOneLine) {
  // The rows show that the word counts in capitals, after an unknown option and ahead of --help,
  // whichever stand beside it. The sprite.pcx named in one row does not exist, yet the status is
  // 0, so inputs are not opened.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--VERSION", "sprite.pcx"}, {"-q", "--version"}, {"-bad", "--version", "--help"}}) {
    ScratchFolder folder;
    const testing::RunResult run = folder.Run(args);
    // The comparison covers the whole output: no banner precedes the line, even without -q, and -q
    // does not silence it. TILECAST_VERSION must be a string literal, since it is joined to its
    // neighbours at compile time.
    EXPECT_EQ(run.output, "tilecast v" TILECAST_VERSION "\n") << args[0];
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(folder.Names().empty());
  }
}

TEST(CommandLine, RefusalsComeBeforeAnythingIsLoaded) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"sprite.pcx", "-transcoll", "0"}, "Unknown option -transcoll: did you mean -transcol?\n"},
      {{"sprite.pcx", "-sheeet"}, "Unknown option -sheeet: did you mean -sheet?\n"},
      {{"sprite.pcx", "--transcol", "255"}, "Unknown option --transcol: did you mean -transcol?\n"},
      {{"sprite.pcx", "-transcol=255"}, "Unknown option -transcol=255\n"},
      {{"-out", "out.dc6", "sprite.pcx"}, "Unknown option -out\n"},
      {{"sprite.pcx", "-"}, "Unknown option -\n"},
      {{"-sprite.pcx"}, "Unknown option -sprite.pcx\n"},
      {{"sprite.pcx", "-transcol", "0x10"}, "Invalid -transcol value 0x10\n"},
      {{"sprite.pcx", "-transcol", "abc"}, "Invalid -transcol value abc\n"},
      {{"sprite.pcx", "-TRANSCOL", "12x"}, "Invalid -transcol value 12x\n"},
      {{"sprite.pcx", "-transcol", ""}, "Invalid -transcol value \n"},
      {{"sprite.pcx", "-transcol", "5", "-transcol", "x"}, "Invalid -transcol value x\n"},
      {{"sprite.pcx", "-maxpixels", "-1"}, "Invalid -maxpixels value -1\n"},
      {{"sprite.pcx", "-maxpixels", "2x"}, "Invalid -maxpixels value 2x\n"},
      {{"sprite.pcx", "-pal"}, "Missing value after -pal\n"},
      {{"sprite.pcx", "-transcol"}, "Missing value after -transcol\n"},
      {{"-pal", "colours.pal"}, "No input file given\n"},
      {{"-q"}, "No input file given\n"},
      // Only the first refusal is reported.
      {{"-x", "sprite.pcx", "-y"}, "Unknown option -x\n"},
      {{"sprite.pcx", "-transcol", "q", "-x"}, "Invalid -transcol value q\n"},
  };
  // Arguments are judged from left to right: "-transcol q -x" is refused for q, "-x sprite.pcx -y"
  // for -x. A repeated -transcol has its second value checked too, although the first one is the
  // value that takes effect.
  for (const auto& [args, message] : cases) {
    ScratchFolder folder;
    folder.Write("sprite.pcx", PcxOf(fixtures::PatternPicture(3, 3, 1)));
    folder.Write("colours.pal", ByteList(767, 1));  // would be refused if it were loaded
    const testing::RunResult run = folder.Run(args);
    const std::string banner = args[0] == "-q" ? "" : Banner();
    // With a sound sprite.pcx at hand, this exact text shows that nothing was converted before the
    // refusal. For "-pal colours.pal" it also shows that the missing input is noticed before the
    // 767-byte palette is read, which would give a different report.
    EXPECT_EQ(run.output, banner + ErrorReport(message, kSeeHelpLine)) << message;
    EXPECT_EQ(run.exit_status, 1) << message;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"colours.pal", "sprite.pcx"})) << message;
  }
}

TEST(CommandLine, TranscolOptionForms) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"missing.pcx", "-TRANSCOL", "5"}, "transcol is now 5\n"},
      {{"missing.pcx", "-TransCol", "5"}, "transcol is now 5\n"},
      {{"missing.pcx", "-transcol", "7", "-transcol", "9"}, "transcol is now 7\n"},
      {{"missing.pcx", "-transcol", " +12 "}, "transcol is now 12\n"},
      {{"missing.pcx", "-transcol", "300"}, "transcol is now 300\n"},
      {{"missing.pcx", "-transcol", "-1"}, "transcol is now -1\n"},
      {{"missing.pcx", "-transcol", "99999999999"}, "transcol is now 2147483647\n"},
      {{"missing.pcx", "-transcol", "-99999999999999999999999"}, "transcol is now -2147483648\n"},
      {{"-transcol", "3", "missing.pcx"}, "transcol is now 3\n"},
  };
  // The input does not exist, so the run stops right after announcing the value, and the output
  // shows just how the number was read. Blanks and a plus sign are accepted, 300 and -1 are kept
  // as given, and numbers beyond the range of int end at its limits: 99999999999 becomes
  // 2147483647. Of two values the first counts.
  for (const auto& [args, message] : cases) {
    ScratchFolder folder;
    const testing::RunResult run = folder.Run(args);
    // args[2] is only a label for a failure, but it needs at least three words in each row of the
    // table.
    EXPECT_EQ(run.output, Banner() + message + ErrorReport("File not found missing.pcx\n", kNoSuchFile)) << args[2];
    EXPECT_EQ(run.exit_status, 1);
  }
}

TEST(CommandLine, OptionsMayStandBeforeOrAfterTheInput) {
  const ImageBuffer picture = fixtures::PatternPicture(3, 3, 1);
  ByteList palette(768);
  // The byte wraps past 255, yet no two entries are alike: entry k begins with 3k modulo 256,
  // which differs for each k below 256. Entry 1 is 3, 4, 5 and entry 86, from byte 258 on, is 2,
  // 3, 4. The pixels of the picture thus have one possible match each.
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i);
  // One text for the three orders of arguments. The transcol line comes before the palette line
  // even when -pal is given first, so the messages follow the program's own order and not that of
  // the command line.
  const std::string expected = Banner() +
                               "transcol is now 5\nLoading palette from colours.pal\n"
                               "Image Size: 3 x 3 Subdivides: 1\nWrote sprite.dc6....\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"sprite.pcx", "-transcol", "5", "-pal", "colours.pal"},
                                             {"-transcol", "5", "-pal", "colours.pal", "sprite.pcx"},
                                             {"-pal", "colours.pal", "sprite.pcx", "-transcol", "5"}}) {
    ScratchFolder folder;
    // The picture carries the very palette that -pal names, so its colours are found there under
    // their own indices and the expected DC6 can be built from the unchanged pixels.
    folder.Write("sprite.pcx", PcxWithPaletteOf(picture, palette));
    folder.Write("colours.pal", palette);
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.output, expected) << args[0];
    EXPECT_EQ(run.exit_status, 0);
    // Here and in the other tests the last two arguments are true and the value after a run with
    // -transcol, and false and 0 after a run without it.
    EXPECT_EQ(folder.Read("sprite.dc6"), testing::ExpectedDc6(picture, true, 5)) << args[0];
  }
  // A name that begins with - is given with its folder in front.
  ScratchFolder folder;
  folder.Write("-sprite.pcx", PcxOf(picture));
  EXPECT_EQ(folder.Run({"./-sprite.pcx"}).exit_status, 0);
  EXPECT_EQ(folder.Read("-sprite.dc6"), testing::ExpectedDc6(picture, false, 0));
}

TEST(CommandLine, SeveralInputsGoOnPastABadOne) {
  ScratchFolder folder;
  const ImageBuffer picture = fixtures::PatternPicture(4, 3, 2);
  ByteList bgr(768);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 7);
  folder.Write("a.pcx", PcxWithPaletteOf(picture, bgr));
  // The 200 bytes are more than the 128 of a PCX header, so the file is refused for its first
  // byte, 7 where a PCX file has 10, and not for being too short.
  folder.Write("bad.pcx", ByteList(200, 7));
  // One block with an offset other than 0 is enough to make the file a set of frames, written one
  // picture each; tiles.dc6 has only zero offsets and becomes one joined picture. In a stream 0x01
  // is followed by one pixel, 0x81 skips one and 0x80 ends the row.
  folder.Write("frames.dc6", BuildDc6({{1, 1, 2, 0, {0x01, 5, 0x80}}, {1, 1, 0, 0, {0x81, 0x80}}}));
  folder.Write("tiles.dc6", BuildDc6({{2, 1, 0, 0, {0x02, 1, 2, 0x80}}}));
  folder.Write("units.pal", bgr);
  // Options stand among the inputs on purpose: -pal comes after three of them and still holds for
  // a.pcx, the first one converted.
  const testing::RunResult run =
      folder.Run({"-transcol", "9", "a.pcx", "missing.pcx", "frames.dc6", "-pal", "units.pal", "bad.pcx", "tiles.dc6"});
  // A "Converting" line appears only when several inputs are given. Each report stands where its
  // input was reached, the later inputs are converted all the same, and a single failure is enough
  // for status 1 at the end.
  EXPECT_EQ(run.output, Banner() +
                            "transcol is now 9\nLoading palette from units.pal\n"
                            "Converting a.pcx\nImage Size: 4 x 3 Subdivides: 1\nWrote a.dc6....\n"
                            "Converting missing.pcx\n" +
                            ErrorReport("File not found missing.pcx\n", kNoSuchFile) +
                            "Converting frames.dc6\nWrote frames-000.pcx....\nWrote frames-001.pcx....\n"
                            "Image size 1 x 1: Frames:2\n"
                            "Converting bad.pcx\n" +
                            ErrorReport("Bad pcx file\n", "the first byte is 7, not 10: this is not a PCX file\n") +
                            "Converting tiles.dc6\nWrote tiles.pcx...\nImage size: 2 x 1\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Read("a.dc6"), testing::ExpectedDc6(picture, true, 9));
  // The palette is loaded and swapped once, for every input alike.
  const Palette rgb = fixtures::ColoursOfPaletteFile(bgr);
  EXPECT_EQ(folder.Read("frames-000.pcx"), testing::ExpectedPcx(ImageBuffer{1, 1, Bytes{5}}, rgb));
  // The only pixel of this frame was skipped in the stream, so it shows the fill colour, which is
  // the -transcol value 9.
  EXPECT_EQ(folder.Read("frames-001.pcx"), testing::ExpectedPcx(ImageBuffer{1, 1, Bytes{9}}, rgb));
  EXPECT_EQ(folder.Read("tiles.pcx"), testing::ExpectedPcx(ImageBuffer{2, 1, Bytes{1, 2}}, rgb));
  // The expected names stand in byte order, in which '-' comes before '.': frames-000.pcx is
  // listed ahead of frames.dc6.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.dc6", "a.pcx", "bad.pcx", "frames-000.pcx", "frames-001.pcx",
                                                      "frames.dc6", "tiles.dc6", "tiles.pcx", "units.pal"}));

  // Every input converted: status 0.
  const testing::RunResult good = folder.Run({"a.pcx", "tiles.dc6", "-q"});
  // Two inputs under -q leave no "Converting" lines either. The output files of the first run are
  // still there, so this run also shows that existing ones do not stand in the way.
  EXPECT_EQ(good.output, "");
  EXPECT_EQ(good.exit_status, 0);
}

TEST(CommandLine, QuietPrintsOnlyErrors) {
  ScratchFolder folder;
  const ImageBuffer picture = fixtures::PatternPicture(3, 2, 4);
  folder.Write("a.pcx", PcxOf(picture));
  // This stream gives two notices in a run without -q, as NoticesDoNotStopTheConversion shows.
  // They concern odd codes and not lost pixels, so -q must keep them back.
  folder.Write("odd.dc6", BuildDc6({{4, 1, 0, 0, {0x00, 0x85, 0x80}}}));
  folder.Write("short.pal", ByteList(767));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-q", "a.pcx", "-transcol", "5"}, ""},
      {{"odd.dc6", "-Q", "-transcol", "5"}, ""},
      {{"-q", "missing.pcx"}, ErrorReport("File not found missing.pcx\n", kNoSuchFile)},
      {{"-q", "a.pcx", "-pal", "short.pal"},
       ErrorReport("Invalid palette file\n",
                   "found 767 bytes beginning 00 00 00 00 00 00 00 00, none of the palette kinds; " + kPaletteKinds +
                       "\n")},
      // With several inputs a failing one is named before its report.
      {{"-q", "a.pcx", "missing.dc6", "odd.dc6", "-transcol", "5"},
       "Converting missing.dc6\n" + ErrorReport("File not found missing.dc6\n", kNoSuchFile)},
  };
  // The rows share one folder, so a file written by one is still there for the next, and the
  // checks after the loop see the result of the last row that wrote it.
  for (const auto& [args, output] : cases) {
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.output, output) << args[1];
    // In this table any output means a failed input, so the status can be derived from the text.
    // That does not hold for -q in general: a notice of lost pixels is printed with status 0.
    EXPECT_EQ(run.exit_status, output.empty() ? 0 : 1) << args[1];
  }
  // The runs that wrote this file had -transcol 5, while the expected bytes are built without a
  // transparent index. A change of the pattern must keep the two alike, which takes a picture
  // without index 5.
  EXPECT_EQ(folder.Read("a.dc6"), testing::ExpectedDc6(picture, false, 0));
  EXPECT_EQ(folder.Read("odd.pcx"), PcxOf(ImageBuffer{4, 1, Bytes{5, 5, 5, 5}}));
}

#ifndef _WIN32  // /dev/full, through the shell
// Standard output on a full device: the lost messages are reported on
// standard error and the run fails, whatever it converted.
TEST(CommandLine, MessagesThatCannotBeWrittenEndInStatus1) {
  ScratchFolder folder;
  folder.Write("a.pcx", PcxOf(fixtures::PatternPicture(3, 2, 4)));
  // A write to /dev/full fails with ENOSPC, as on a disk without room, so this is the reason
  // expected where the first failure is seen at the end of the run.
  const std::string lost = ErrorReport("Cannot write standard output\n", testing::SystemReason(ENOSPC));
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a.pcx"}, lost},
      {{"--version"}, lost},
      // The report's own flush failed first; the system's reason is no longer known at the end.
      {{"missing.pcx"}, ErrorReport("Cannot write standard output\n")},
      {{"-q", "a.pcx"}, ""},  // nothing to print, nothing lost
  };
  for (const auto& [args, errors] : cases) {
    // With sh -c, the word after the script becomes $0 and the rest "$@", so the binary and its
    // arguments pass through without further quoting. Redirections take effect from left to right:
    // standard error first goes to the captured output, then standard output alone moves to
    // /dev/full. The other order would send both there.
    std::vector<std::string> command = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/full", TILECAST_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    const testing::RunResult run = folder.RunProgram(command);
    // Only standard error is captured. The "File not found" report for missing.pcx goes to
    // standard output and is lost with it, so it is not part of the expected text.
    EXPECT_EQ(run.output, errors) << args.back();
    EXPECT_EQ(run.exit_status, errors.empty() ? 0 : 1) << args.back();
  }
  EXPECT_TRUE(folder.Exists("a.dc6")) << "the conversion itself went through";
}
#endif

TEST(CommandLine, LoadErrorsNameTheFileAndWriteNothing) {
  ScratchFolder folder;
  folder.Write("empty.pcx", {});
  folder.Write("sprite.pcx", PcxOf(fixtures::PatternPicture(3, 3, 1)));
  folder.Write("short.pal", ByteList(767));
  folder.Write("long.pal", ByteList(769));
  folder.Write("empty.pal", {});
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string reason;
  };
  const Case cases[] = {
      {{"empty.pcx"}, "File not found empty.pcx\n", "The file is empty\n"},
      {{"nowhere.dc6"}, "File not found nowhere.dc6\n", kNoSuchFile},
      {{"sprite.pcx", "-pal", "short.pal"},
       "Invalid palette file\n",
       "found 767 bytes beginning 00 00 00 00 00 00 00 00, none of the palette kinds; " + kPaletteKinds + "\n"},
      {{"sprite.pcx", "-pal", "long.pal"},
       "Invalid palette file\n",
       "found 769 bytes beginning 00 00 00 00 00 00 00 00, none of the palette kinds; " + kPaletteKinds + "\n"},
      {{"sprite.pcx", "-pal", "empty.pal"}, "Palette file not found empty.pal\n", "The file is empty\n"},
      {{"nowhere.pcx", "-pal", "nothing.pal"}, "Palette file not found nothing.pal\n", kNoSuchFile},
  };
  // No row writes a file, so they can share one folder and the count after the loop covers the
  // lot. The row with both a missing input and a missing palette names the palette, so that is
  // loaded first. A palette that fails to load does not get its "Loading palette" line.
  for (const auto& [args, message, reason] : cases) {
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.output, Banner() + ErrorReport(message, reason)) << message;
    EXPECT_EQ(run.exit_status, 1);
  }
  // Five is the number of files written at the top of this test; a new file there must raise it.
  EXPECT_EQ(folder.Names().size(), 5u);
}

TEST(CommandLine, FrameSetBecomesOneFilePerBlock) {
  ScratchFolder folder;
  // Offset 3 makes this a set of frames. Rows are stored from the bottom up: 3, 4 is the lower
  // row, and 200 begins the upper one, whose second pixel is never coded and takes the fill colour
  // 9. From the top the picture reads 200, 9, 3, 4.
  Dc6Block first{2, 2, 3, 0, {0x02, 3, 4, 0x80, 0x01, 200, 0x80}};
  Dc6Block second{3, 1, 0, 0, {0x81, 0x02, 7, 8, 0x80}};
  folder.Write("a.b.dc6", BuildDc6({first, second}));
  const testing::RunResult run = folder.Run({"a.b.dc6", "-transcol", "9"});
  EXPECT_EQ(run.exit_status, 0);
  // The "up to 3 x 2" joins the greatest width and the greatest height, which come from different
  // frames here: 2 x 2 and 3 x 1. Only the last extension is cut from the name, so a.b stays
  // whole.
  EXPECT_EQ(run.output, Banner() +
                            "transcol is now 9\nWrote a.b-000.pcx....\nWrote a.b-001.pcx....\n"
                            "Frames differ in size, up to 3 x 2; the size below is the last frame's\n"
                            "Image size 3 x 1: Frames:2\n");
  EXPECT_EQ(folder.Read("a.b-000.pcx"), PcxOf(ImageBuffer{2, 2, Bytes{200, 9, 3, 4}}));
  EXPECT_EQ(folder.Read("a.b-001.pcx"), PcxOf(ImageBuffer{3, 1, Bytes{9, 7, 8}}));
}

TEST(CommandLine, FramesCarryTheGivenPaletteSwapped) {
  ScratchFolder folder;
  ByteList bgr(768);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 5);
  folder.Write("units.pal", bgr);
  // A vertical offset alone, and a negative one, also makes the file a set of frames. The second
  // block has neither pixels nor a stream.
  folder.Write("sword.dc6", BuildDc6({{1, 1, 0, -3, {0x01, 5, 0x80}}, {0, 0, 0, 0, {}}}));
  const testing::RunResult run = folder.Run({"sword.dc6", "-pal", "units.pal"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, Banner() +
                            "Loading palette from units.pal\nWrote sword-000.pcx....\n"
                            "Frame 1 is 0 x 0: written as a 1 x 1 picture of the fill colour\n"
                            "Wrote sword-001.pcx....\n"
                            "Frames differ in size, up to 1 x 1; the size below is the last frame's\n"
                            "Image size 0 x 0: Frames:2\n");
  const Palette rgb = fixtures::ColoursOfPaletteFile(bgr);
  EXPECT_EQ(folder.Read("sword-000.pcx"), testing::ExpectedPcx(ImageBuffer{1, 1, Bytes{5}}, rgb));
  // An empty frame gives a picture every reader opens: one pixel of the fill colour.
  EXPECT_EQ(folder.Read("sword-001.pcx"), testing::ExpectedPcx(ImageBuffer{1, 1, Bytes{0}}, rgb));
}

TEST(CommandLine, TilesBecomeOneJoinedPicture) {
  ScratchFolder folder;
  // The first block is not 256 wide, so its neighbour does not stand beside it. The second has two
  // rows but codes only the lower one, 3; its upper row keeps the fill colour 0. Column by column
  // this gives 1, 0, 3, with pixel 2 of the first block cut off.
  folder.Write("panel.dc6", BuildDc6({{2, 1, 0, 0, {0x02, 1, 2, 0x80}}, {1, 2, 0, 0, {0x01, 3, 0x80}}}));
  const testing::RunResult run = folder.Run({"panel.dc6"});
  EXPECT_EQ(run.exit_status, 0);
  // The second block opens a new row; the picture is as wide as the last row, so the first is clipped.
  EXPECT_EQ(run.output, Banner() +
                            "Block 0 (2 x 1 at 0,0) reaches outside the 1 x 3 picture: 1 pixel left out\n"
                            "Wrote panel.pcx...\nImage size: 1 x 3\n");
  EXPECT_EQ(folder.Read("panel.pcx"), PcxOf(ImageBuffer{1, 3, Bytes{1, 0, 3}}));
}

// The plain DC6 path reads each block's stream where it lies: the bytes a
// stream's last code reaches past its length, and the file's very last byte,
// count as in a file read whole; each block of a row of tiles stands on the
// row's bottom edge; a frame without pixels goes out as one.
TEST(CommandLine, Dc6PicturesComeOutPixelForPixel) {
  // An offset_x of 1 makes the cases below frames and 0 makes them tiles, so the two ways of
  // writing pictures are both reached with the same stream. Unless a case replaces it, three 0xEE
  // bytes follow the stream; an empty trailer lets the stream end the file.
  const auto block = [](int width, int height, int offset_x, ByteList stream, ByteList trailer = ByteList(3, 0xEE)) {
    Dc6Block b{width, height, offset_x, 0, std::move(stream)};
    b.trailer = std::move(trailer);
    return b;
  };
  // A 127-pixel literal whose code is the stream's last byte: its data is
  // what follows the stream, and the file goes on behind it.
  ByteList past_stream(127 + 10, 0xEE);
  // The pixels count from 1 to 127, so reading even one byte too early or too late changes the
  // picture. The ten 0xEE bytes left behind them must not appear in it.
  for (std::size_t i = 0; i < 127; ++i) past_stream[i] = static_cast<std::uint8_t>(i + 1);
  // A row of tiles 256 wide and 4 high, then a block 3 x 2 beside it.
  ByteList wide_rows;
  // A literal code holds at most 127 pixels, as larger values mean a skip or the end of the row.
  // One row of 256 is therefore written as 127 + 127 + 2 and closed with 0x80.
  for (int r = 0; r < 4; ++r) {
    for (const int count : {127, 127, 2}) {
      wide_rows.push_back(static_cast<std::uint8_t>(count));
      wide_rows.insert(wide_rows.end(), static_cast<std::size_t>(count), 1);
    }
    wide_rows.push_back(0x80);
  }
  ImageBuffer banded{259, 4, Bytes(259 * 4, 1)};
  // The picture is 256 + 3 wide. The block on the right is only 2 high and stands on the bottom
  // edge, so the two rows above it keep the fill colour 0 in the last three columns.
  for (int y = 0; y < 2; ++y) std::fill(banded.Row(y) + 256, banded.Row(y) + 259, std::uint8_t{0});
  std::copy_n(std::begin({4, 5, 6}), 3, banded.Row(2) + 256);
  // The bottom row comes first in a stream, so 7, 8, 9 lead in the block below and land in row 3,
  // with 4, 5, 6 above them in row 2.
  std::copy_n(std::begin({7, 8, 9}), 3, banded.Row(3) + 256);

  struct Case {
    const char* what;
    ByteList dc6;
    std::vector<std::pair<std::string, ImageBuffer>> pictures;
    std::string lines;  // between the banner and the size line
  };
  // Frames are expected as art-000.pcx and onwards, a joined picture as art.pcx. In the case of
  // the cut literal, 0x05 announces five pixels but the file ends after one: 10 is kept, the
  // second pixel of the row stays 0, and no message is given.
  const Case cases[] = {
      {"a frame's literal run ends the file",
       BuildDc6({block(4, 1, 1, {0x04, 10, 11, 12, 13}, {})}),
       {{"art-000.pcx", {4, 1, Bytes{10, 11, 12, 13}}}},
       "Wrote art-000.pcx....\nImage size 4 x 1: Frames:1\n"},
      {"a tile's literal run ends the file",
       BuildDc6({block(4, 1, 0, {0x04, 10, 11, 12, 13}, {})}),
       {{"art.pcx", {4, 1, Bytes{10, 11, 12, 13}}}},
       "Wrote art.pcx...\nImage size: 4 x 1\n"},
      {"a literal longer than its row, cut by the end of the file, ends the block without a notice",
       BuildDc6({block(2, 1, 1, {0x05, 10}, {})}),
       {{"art-000.pcx", {2, 1, Bytes{10, 0}}}},
       "Wrote art-000.pcx....\nImage size 2 x 1: Frames:1\n"},
      {"a frame's last code reads 127 bytes past its stream",
       BuildDc6({block(127, 1, 1, {0x7F}, past_stream)}),
       {{"art-000.pcx", {127, 1, Bytes(past_stream.begin(), past_stream.begin() + 127)}}},
       "Wrote art-000.pcx....\nImage size 127 x 1: Frames:1\n"},
      {"a tile's last code reads 127 bytes past its stream",
       BuildDc6({block(127, 1, 0, {0x7F}, past_stream)}),
       {{"art.pcx", {127, 1, Bytes(past_stream.begin(), past_stream.begin() + 127)}}},
       "Wrote art.pcx...\nImage size: 127 x 1\n"},
      {"a short block stands on the bottom edge of its row",
       BuildDc6({block(256, 4, 0, wide_rows), block(3, 2, 0, {0x03, 7, 8, 9, 0x80, 0x03, 4, 5, 6, 0x80})}),
       {{"art.pcx", banded}},
       "Wrote art.pcx...\nImage size: 259 x 4\n"},
      {"frames without pixels go out as one pixel",
       BuildDc6({block(0, 5, 1, {}), block(3, 0, 1, {}), block(0, 0, 1, {})}),
       {{"art-000.pcx", {1, 1, Bytes{0}}}, {"art-001.pcx", {1, 1, Bytes{0}}}, {"art-002.pcx", {1, 1, Bytes{0}}}},
       "Frame 0 is 0 x 5: written as a 1 x 1 picture of the fill colour\nWrote art-000.pcx....\n"
       "Frame 1 is 3 x 0: written as a 1 x 1 picture of the fill colour\nWrote art-001.pcx....\n"
       "Frame 2 is 0 x 0: written as a 1 x 1 picture of the fill colour\nWrote art-002.pcx....\n"
       "Frames differ in size, up to 3 x 5; the size below is the last frame's\nImage size 0 x 0: Frames:3\n"},
      {"a block wider than 256 ends its row of tiles",
       BuildDc6({block(257, 1, 0, [] {
                   // 127 + 127 + 3 pixels make the row of 257. The next block opens a new row, and
                   // its width of 2 becomes that of the picture, so 257 - 2 = 255 pixels are left
                   // out.
                   ByteList row = {0x7F};
                   row.insert(row.end(), 127, 1);
                   row.push_back(0x7F);
                   row.insert(row.end(), 127, 1);
                   row.insert(row.end(), {0x03, 1, 1, 1, 0x80});
                   return row;
                 }()),
                 block(2, 1, 0, {0x02, 7, 8, 0x80})}),
       {{"art.pcx", {2, 2, Bytes{1, 1, 7, 8}}}},
       "Block 0 (257 x 1 at 0,0) reaches outside the 2 x 2 picture: 255 pixels left out\nWrote art.pcx...\n"
       "Image size: 2 x 2\n"},
      {"a joined picture without rows goes out as one pixel",
       BuildDc6({block(5, 0, 0, {})}),
       {{"art.pcx", {1, 1, Bytes{0}}}},
       "The joined picture is 5 x 0: written as a 1 x 1 picture of the fill colour\nWrote art.pcx...\n"
       "Image size: 1 x 1\n"},
      {"a joined picture without columns goes out as one pixel",
       BuildDc6({block(0, 3, 0, {})}),
       {{"art.pcx", {1, 1, Bytes{0}}}},
       "The joined picture is 0 x 3: written as a 1 x 1 picture of the fill colour\nWrote art.pcx...\n"
       "Image size: 1 x 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    folder.Write("art.dc6", c.dc6);
    const testing::RunResult run = folder.Run({"art.dc6"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, Banner() + c.lines);
    for (const auto& [name, picture] : c.pictures) EXPECT_EQ(folder.Read(name), PcxOf(picture)) << name;
    // The one added is the input itself; a picture beyond those listed would raise the count.
    EXPECT_EQ(folder.Names().size(), c.pictures.size() + 1);
  }
}

TEST(CommandLine, TheLastCharacterChoosesTheDirection) {
  const ByteList dc6 = BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}});
  // What the names share is the final 6, in whatever extension or none; that alone sends them down
  // the DC6 path.
  for (const std::string name : {"sprite.DC6", "sprite6", "gfx.v6"}) {
    ScratchFolder folder;
    folder.Write(name, dc6);
    const testing::RunResult run = folder.Run({name});
    EXPECT_EQ(run.exit_status, 0) << name;
    // The output name is cut at the last dot, or keeps the whole name where there is none: gfx.v6
    // gives gfx.pcx and sprite6 gives sprite6.pcx.
    EXPECT_EQ(
        folder.Read(name.substr(0, name.rfind('.') == std::string::npos ? name.size() : name.rfind('.')) + ".pcx"),
        PcxOf(ImageBuffer{1, 1, Bytes{5}}))
        << name;
  }
  ScratchFolder folder;
  // A sound PCX file whose name ends in 6 is still read as DC6 and refused for its version, so the
  // content has no say in the direction.
  folder.Write("picture6", PcxOf(fixtures::PatternPicture(2, 2, 1)));
  const testing::RunResult run = folder.Run({"picture6"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("GetFileInfoDC6: dc6 file is not version 6\n"));
  EXPECT_EQ(run.exit_status, 1);
}

TEST(CommandLine, PcxBecomesOneDc6FileOfTiles) {
  ScratchFolder folder;
  // Tiles are at most 256 on a side: a width of 300 splits into 256 + 44 and a height of 200 needs
  // one row, hence "Subdivides: 2".
  const ImageBuffer picture = fixtures::PatternPicture(300, 200, 3);
  folder.Write("sprite.pcx", PcxOf(picture));
  const testing::RunResult run = folder.Run({"sprite.pcx", "-transcol", "0"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, Banner() + "transcol is now 0\nImage Size: 300 x 200 Subdivides: 2\nWrote sprite.dc6....\n");
  EXPECT_EQ(folder.Read("sprite.dc6"), testing::ExpectedDc6(picture, true, 0));
  // Other input extensions, or none, are read as PCX too.
  for (const std::string name : {"panel.bmp", "panel"}) {
    folder.Write(name, PcxOf(picture));
    EXPECT_EQ(folder.Run({name}).exit_status, 0);
    EXPECT_EQ(folder.Read("panel.dc6"), testing::ExpectedDc6(picture, false, 0)) << name;
  }
}

TEST(CommandLine, RoundTripKeepsEveryPixel) {
  // The sizes sit around the tile limit of 256: 257 leaves a second tile one pixel wide, 600 x 600
  // takes three by three, and 255 x 256 still fits one. No width is a multiple of 256, since such
  // a picture of more than one tile row comes back in another shape, as the next test shows.
  for (const auto& [width, height] : {std::pair{1, 1}, {3, 5}, {257, 3}, {300, 200}, {600, 600}, {255, 256}}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-transcol", "0"}, {"-transcol", "7"}}) {
      ScratchFolder folder;
      const ImageBuffer picture = fixtures::PatternPicture(width, height, static_cast<std::uint32_t>(width + height));
      folder.Write("art.pcx", PcxOf(picture));
      // The comparison with an empty string lets a failure print what the helper returned.
      ASSERT_EQ(folder.RoundTrip("art", options), "");
      EXPECT_EQ(folder.Read("art.pcx"), PcxOf(picture)) << width << " x " << height << " options " << options.size();
    }
  }
}

TEST(CommandLine, WidthsThatAreMultiplesOf256ComeBackAsOneRowOfTiles) {
  ScratchFolder folder;
  const ImageBuffer picture = fixtures::PatternPicture(512, 300, 5);
  folder.Write("wide.pcx", PcxOf(picture));
  ASSERT_EQ(folder.Run({"wide.pcx"}).exit_status, 0);
  const testing::RunResult run = folder.Run({"wide.dc6"});
  // The picture is cut into two tiles of 256 x 256 and two of 256 x 44. All four are 256 wide, so
  // none ends the row on reading: 4 x 256 = 1024 wide, and as high as the tallest, 256.
  EXPECT_EQ(run.output, Banner() + "Wrote wide.pcx...\nImage size: 1024 x 256\n");
  const ImageBuffer joined = testing::DecodedPcx(folder.Read("wide.pcx"));
  // The first tile row is kept at the top left; the bottom tiles land beside it, cut to its height.
  for (int y = 0; y < 256; ++y)
    EXPECT_TRUE(std::equal(picture.Row(y), picture.Row(y) + 512, joined.Row(y))) << "row " << y;
}

TEST(CommandLine, BadInputsWriteNothing) {
  ByteList truncated = BuildDc6({{4, 4, 0, 0, ByteList(40, 0x01)}});
  // Cut to 60 bytes, the file ends before the 40-byte stream its block announces.
  truncated.resize(60);
  const std::pair<ByteList, std::string> dc6_cases[] = {
      {BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}}, 5), "GetFileInfoDC6: dc6 file is not version 6\n"},
      {[] {
         ByteList file = BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}});
         // Byte 20 is the low byte of the number of blocks per direction, so the count of one
         // becomes zero.
         file[20] = 0;
         return file;
       }(),
       "DC6 file has invalid number of blocks\n"},
      {truncated, "DC6 file is truncated or corrupt\n"},
      {BuildDc6({{70000, 1, 1, 0, {}}}), "Picture too large for pcx: 70000 x 1\n"},
      {BuildDc6({{1, 70000, 1, 0, {}}}), "Picture too large for pcx: 1 x 70000\n"},
  };
  // The two sides of 70000 are beyond what the 16-bit fields of a PCX header can hold. They are
  // refused before an output file exists, as the folder check shows.
  for (const auto& [file, message] : dc6_cases) {
    ScratchFolder folder;
    folder.Write("bad.dc6", file);
    const testing::RunResult run = folder.Run({"bad.dc6"});
    EXPECT_EQ(run.output, Banner() + ErrorReport(message));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"bad.dc6"});
  }
  ScratchFolder folder;
  ByteList pcx = PcxOf(fixtures::PatternPicture(10, 10, 1));
  // A PCX header takes 128 bytes, so 50 bytes of pixel data remain and the palette at the end is
  // gone as well. The report names the pixel data and the row where it stops.
  pcx.resize(128 + 50);
  folder.Write("bad.pcx", pcx);
  const testing::RunResult run = folder.Run({"bad.pcx"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Bad pcx file\ntruncated: the pixel data ends in row 6 of 10\n"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"bad.pcx"});
}

TEST(CommandLine, NoticesDoNotStopTheConversion) {
  ScratchFolder folder;
  // The code 0x00 is reported and passed over. 0x85 then skips five pixels in a row of four, which
  // is reported as an overrun and held to the row, so the four pixels take the fill colour 5.
  folder.Write("odd.dc6", BuildDc6({{4, 1, 0, 0, {0x00, 0x85, 0x80}}}));
  const testing::RunResult run = folder.Run({"odd.dc6", "-transcol", "5"});
  EXPECT_EQ(run.output, Banner() +
                            "transcol is now 5\nfound byte 00\nspan overrun @ 2\nWrote odd.pcx...\n"
                            "Image size: 4 x 1\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(folder.Read("odd.pcx"), PcxOf(ImageBuffer{4, 1, Bytes{5, 5, 5, 5}}));
}

TEST(CommandLine, OverlongOutputNamesAreRefused) {
  ScratchFolder folder;
  folder.Write("p.pcx", PcxOf(fixtures::PatternPicture(2, 2, 1)));
  // A name whose output form does not fit 2048 bytes: a path of many "./" steps.
  std::string name;
  while (name.size() < 2046) name += "./";
  // The loop stops at 2046 characters and this adds five, which makes 2051; the .dc6 name is just
  // as long. The path still leads to the existing p.pcx, so the refusal can only come from the
  // length.
  name += "p.pcx";
  const testing::RunResult run = folder.Run({name});
  EXPECT_EQ(run.output, Banner() + ErrorReport("File name too long\n"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"p.pcx"});
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

TEST(CommandLine, SeveralDirectionsAreAnnouncedOnThePlainPath) {
  ScratchFolder folder;
  ByteList file = BuildDc6({{1, 1, 2, 0, {0x01, 5, 0x80}}, {1, 1, 2, 0, {0x01, 6, 0x80}}});
  // Byte 16 holds the number of directions. The notice must come from this header field, because
  // the file itself still contains two blocks only.
  file[16] = 3;  // three directions of two frames; only the first direction's table entries are present
  folder.Write("walk.dc6", file);
  const testing::RunResult run = folder.Run({"walk.dc6"});
  EXPECT_EQ(run.output, Banner() +
                            "This file holds 3 directions of 2 frames; only the first direction is converted: -sheet "
                            "reads them all\nWrote walk-000.pcx....\nWrote walk-001.pcx....\n"
                            "Image size 1 x 1: Frames:2\n");
  EXPECT_EQ(run.exit_status, 0);
  // One direction, or 0 read as one, says nothing.
  file[16] = 0;
  folder.Write("walk.dc6", file);
  // Only the word is searched for, not the whole output, so this check stands even if other
  // messages change.
  EXPECT_EQ(folder.Run({"walk.dc6"}).output.find("directions"), std::string::npos);
}

TEST(CommandLine, WidthsThatAreMultiplesOf256AreAnnounced) {
  ScratchFolder folder;
  // The warning's 1024 x 256 comes from the four tiles of 256 that "Subdivides: 4" counts, laid
  // side by side. At a height of 256, as in low.pcx below, the two tiles already are one row and
  // the shape survives.
  folder.Write("wide.pcx", PcxOf(fixtures::PatternPicture(512, 300, 5)));
  EXPECT_EQ(folder.Run({"wide.pcx"}).output,
            Banner() +
                "Width 512 is a multiple of 256: this file will be read back as one row of tiles (1024 x 256); give "
                "-width 512 to read it back as it is\n"
                "Image Size: 512 x 300 Subdivides: 4\nWrote wide.dc6....\n");
  // One row of tiles comes back whole: nothing to say.
  folder.Write("low.pcx", PcxOf(fixtures::PatternPicture(512, 256, 5)));
  EXPECT_EQ(folder.Run({"low.pcx"}).output, Banner() + "Image Size: 512 x 256 Subdivides: 2\nWrote low.dc6....\n");
}

TEST(CommandLine, WidthLaysTheTilesOutInRowsOfThatWidth) {
  // Three tiles across and two down. Without -width these six would come back as a single row of
  // 1536 x 256.
  const ImageBuffer panel = fixtures::PatternPicture(768, 512, 8);
  const ByteList original = PcxOf(panel);
  // PCX output is written a row of tiles at a time; PNG output from the whole picture.
  for (const std::string format : {"pcx", "png"}) {
    SCOPED_TRACE(format);
    ScratchFolder folder;
    folder.Write("menu.pcx", original);
    ASSERT_EQ(folder.Run({"menu.pcx"}).exit_status, 0);
    // With the original gone, the menu.pcx read below can only have been written from the DC6
    // file.
    std::filesystem::remove(folder / "menu.pcx");
    std::vector<std::string> args = {"menu.dc6", "-width", "768"};
    if (format == "png") args.push_back("-png");
    const testing::RunResult run = folder.Run(args);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.output, Banner() + "Wrote menu." + format + "...\nImage size: 768 x 512\n");
    if (format == "pcx") {
      EXPECT_TRUE(folder.Read("menu.pcx") == original) << "the panel comes back byte for byte";
    } else {
      // The PNG is checked by taking it to DC6 and on to PCX, so the same byte comparison serves
      // both formats and no PNG has to be decoded here.
      ASSERT_EQ(folder.Run({"menu.png"}).exit_status, 0);
      ASSERT_EQ(folder.Run({"menu.dc6", "-width", "768"}).exit_status, 0);
      EXPECT_TRUE(folder.Read("menu.pcx") == original);
    }
  }
}

TEST(CommandLine, AWidthTheTilesDoNotAddUpToIsRefusedWithTheWidthsThatFit) {
  // Six tiles of 256 x 256: rows of one, two, three or all six fit; four leave a row of two.
  const struct {
    std::string width;
    std::string detail;
  } cases[] = {{"700", "Widths that fit: 256, 512, 768, 1536\n"},
               {"1024", "Widths that fit: 256, 512, 768, 1536\n"},
               {"3072", "Widths that fit: 256, 512, 768, 1536\n"}};
  // 700 falls between two and three tiles, 1024 leaves two tiles over after a row of four, and
  // 3072 is twice what the six reach together. The last shows that a row that stays too short is
  // refused as well, not padded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    ScratchFolder folder;
    folder.Write("menu.pcx", PcxOf(fixtures::PatternPicture(768, 512, 8)));
    ASSERT_EQ(folder.Run({"menu.pcx"}).exit_status, 0);
    // Removed so that the folder check at the end would show a picture written in spite of the
    // refusal.
    std::filesystem::remove(folder / "menu.pcx");
    const testing::RunResult run = folder.Run({"menu.dc6", "-width", c.width});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, Banner() + ErrorReport("-width " + c.width +
                                                     " does not fit the tiles of this file: their rows do not add up "
                                                     "to it\n",
                                                 c.detail));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"menu.dc6"});
  }
  // Tiles of unequal widths: 300 + 199 + 1 make the first row; at 499 wide it is one short of the row.
  ScratchFolder folder;
  // At 300 the first block fills a row, but the next row goes from 199 + 1 = 200 straight to 700.
  // At 500 the first three make one row and the last block another; 1000 takes the four in one
  // row. Each 0x80 is one row without coded pixels.
  folder.Write("odd.dc6", BuildDc6({{300, 1, 0, 0, {0x80}},
                                    {199, 1, 0, 0, {0x80}},
                                    {1, 1, 0, 0, {0x80}},
                                    {500, 2, 0, 0, {0x80, 0x80}}}));
  const testing::RunResult run = folder.Run({"odd.dc6", "-width", "300"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("-width 300 does not fit the tiles of this file: their rows do not "
                                               "add up to it\n",
                                               "Widths that fit: 500, 1000\n"));
  ASSERT_EQ(folder.Run({"odd.dc6", "-width", "500"}).exit_status, 0);
  ConversionState state;
  // The first row of blocks is 1 high and the block below it 2, so a height of 3 proves that the
  // file was laid out in two rows.
  EXPECT_EQ(DecodePCX(state, folder.Read("odd.pcx")).height, 3);
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// -q silences progress, not losses: a notice that pixels will not come back
// as they were is printed all the same, and nothing else is.
TEST(CommandLine, QuietRunsStillSayWhatIsLost) {
  ByteList three_directions = BuildDc6({{1, 1, 2, 0, {0x01, 5, 0x80}}, {1, 1, 2, 0, {0x01, 6, 0x80}}});
  three_directions[16] = 3;
  // Index i is the grey (i, i, i): every grey matches one index.
  ByteList grey_rgb;
  for (int i = 0; i < 256; ++i) grey_rgb.insert(grey_rgb.end(), 3, static_cast<std::uint8_t>(i));
  // Each pixel of the colour PNG below is 5, 5, 5, which this palette holds exactly, at index 5.
  // The three channels of an entry are equal, so their order in the palette file makes no
  // difference.
  const ByteList grey_palette = fixtures::PaletteFileOf(grey_rgb);
  // The default for input lets most rows leave the name out; the rows that start from a picture
  // give their own, as the last character decides how the file is read.
  const struct {
    const char* what;
    ByteList file;
    std::vector<std::string> options;
    std::string output;
    const char* input = "walk.dc6";
  } cases[] = {
      {"directions left out", three_directions, {},
       "This file holds 3 directions of 2 frames; only the first direction is converted: -sheet reads them all\n"},
      {"a clipped tile", BuildDc6({{2, 1, 0, 0, {0x02, 1, 2, 0x80}}, {1, 2, 0, 0, {0x01, 3, 0x80}}}), {},
       "Block 0 (2 x 1 at 0,0) reaches outside the 1 x 3 picture: 1 pixel left out\n"},
      {"a transparent index in use", BuildDc6({{1, 1, 2, 0, {0x01, 5, 0x80}}, {1, 1, 2, 0, {0x01, 6, 0x80}}}),
       {"-sheet", "-transcol", "5"},
       "Transparent index 5 is also a visible colour; these pixels will come back transparent:\n"
       "  direction 0 frame 0: 1 pixel\n"},
      {"an empty frame", BuildDc6({{0, 0, 1, 0, {}}}), {},
       "Frame 0 is 0 x 0: written as a 1 x 1 picture of the fill colour\n"},
      {"an empty joined picture", BuildDc6({{5, 0, 0, 0, {}}}), {},
       "The joined picture is 5 x 0: written as a 1 x 1 picture of the fill colour\n"},
      {"a width that is a multiple of 256", PcxOf(fixtures::PatternPicture(256, 257, 5)), {},
       "Width 256 is a multiple of 256: this file will be read back as one row of tiles (512 x 256); give "
       "-width 256 to read it back as it is\n",
       "wide.pcx"},
      // A colour picture is read whole rather than a strip at a time.
      {"a colour picture whose width is a multiple of 256",
       fixtures::BuildPng(fixtures::PngRecipe{256, 257, 2, 8, false, std::vector<std::uint16_t>(256 * 257 * 3, 5), {}, {}}),
       {"-pal", "grey.pal"},
       "Width 256 is a multiple of 256: this file will be read back as one row of tiles (512 x 256); give "
       "-width 256 to read it back as it is\n",
       "wide.png"},
      {"nothing lost", BuildDc6({{1, 1, 2, 0, {0x01, 5, 0x80}}, {1, 1, 2, 0, {0x01, 6, 0x80}}}), {"-sheet"}, ""},
  };
  // The sheet row with -transcol 5 counts one pixel because only frame 0 uses index 5; frame 1
  // uses 6. The last row runs the same file without a transparent index and must stay silent, so
  // the notice depends on the clash and not on -sheet.
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write(c.input, c.file);
    folder.Write("grey.pal", grey_palette);
    std::vector<std::string> args = {"-q", c.input};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.output, c.output) << c.what;
    // A loss that is announced is not a failure: the status stays 0 although something was printed
    // under -q.
    EXPECT_EQ(run.exit_status, 0) << c.what;
  }
}

}  // namespace
}  // namespace tilecast
