// -pal with each kind of palette file users have, through the real binary:
// the PCX files written carry the file's colours, whatever order the kind
// stores them in; anything else is refused with what was found.
#include "palette/palette_file.h"

#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "palette/palette_text.h"
#include "support/console_capture.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using fixtures::DistinctColours;
using testing::Banner;
using testing::ErrorReport;
using testing::ScratchFolder;
using namespace std::string_literals;

// The closing half of the message for a file of no known kind, kept here once because the first
// two cases of RefusalsSayWhatWasFound end in it. They compare the whole output, so this text has
// to match the program's word for word.
const std::string kPaletteKinds =
    "-pal takes a 768-byte file of blue, green, red entries, a PCX file with a 256-colour palette at its end, a PNG "
    "file with a palette (PLTE), a GIMP palette or a JASC palette, and by its name a Photoshop .act, a Paint.NET .txt "
    "or a Lospec .hex palette";

// The first `count` colours of DistinctColours(), the rest black.
Palette FirstColours(int count) {
  // The empty braces zero the bytes that the copy below leaves alone, which is what makes the
  // entries from `count` on black.
  Palette colours{};
  const Palette all = DistinctColours();
  // Three bytes an entry: a count of 20 copies 60 bytes. `count` must not exceed 256, or the copy
  // would run past the palette.
  std::copy(all.begin(), all.begin() + 3 * count, colours.begin());
  return colours;
}

// `count` colour lines of DistinctColours(), starting again after 256.
std::string ColourLines(int count, const char* format, const char* line_end) {
  const Palette colours = DistinctColours();
  std::string text;
  char line[64];
  for (int i = 0; i < count; ++i) {
    const int entry = 3 * (i % 256);
    // The bytes are passed as ints, red first, so `format` must hold integer conversions such as
    // %d or %02X, three at most.
    std::snprintf(line, sizeof line, format, colours[entry], colours[entry + 1], colours[entry + 2]);
    text += line;
    text += line_end;
  }
  return text;
}

// Converts a small DC6 file with `-pal name` and returns the palette block of the PCX file written.
ByteList PaletteWritten(ScratchFolder& folder, const std::string& name) {
  // The picture is the same for every palette, so the palette blocks of two runs can differ only
  // through the file given with -pal.
  folder.Write("tile.dc6", testing::ExpectedDc6(fixtures::PatternPicture(5, 4, 2), false, 0));
  const testing::RunResult run = folder.Run({"tile.dc6", "-pal", name});
  // An EXPECT and not an ASSERT: GoogleTest's ASSERT macros return without a value, which a
  // function returning a list cannot do.
  EXPECT_EQ(run.exit_status, 0) << run.output;
  const ByteList pcx = folder.Read("tile.pcx");
  // In a shorter file, end() - 768 would point before the beginning. The empty list makes the
  // caller's comparison with 768 expected bytes fail instead.
  if (pcx.size() < 768) return {};
  return ByteList(pcx.end() - 768, pcx.end());
}

// The files are all saved as units.pal, a name that tells nothing of the kind, so each must be
// known by its content alone.
TEST(PaletteFile, EachKindGivesItsColours) {
  const ImageBuffer picture = fixtures::PatternPicture(9, 7, 3);
  const ByteList pcx_with_palette = testing::ExpectedPcx(picture, DistinctColours());
  // Name and Columns fields, comments and an empty line all stand before the first colour, and
  // each colour line ends in a tab and a name. None of them may count as a colour: exactly 20
  // entries are expected.
  const std::string gimp =
      "GIMP Palette\nName: units\nColumns: 16\n#\n# made by hand\n\n" + ColourLines(20, "%3d %3d %3d\tcolour", "\n");
  // Tabs and runs of spaces mixed within one line, with CRLF ends: the carriage return must not be
  // taken for part of the blue value.
  const std::string gimp_crlf = "GIMP Palette\r\n" + ColourLines(256, "%d\t%d  %d", "\r\n");
  // The 16 on the third line has to agree with the number of lines made here, since a JASC palette
  // with fewer or more is refused.
  const std::string jasc = "JASC-PAL\r\n0100\r\n16\r\n" + ColourLines(16, "%d %d %d", "\r\n");
  const Palette colours = DistinctColours();
  // A one-pixel PNG of colour type 3 (indexed), 8 bits deep, whose only sample is index 0. Its 300
  // bytes of PLTE are 100 entries, so entries 100 to 255 are expected black.
  const ByteList png =
      fixtures::BuildPng({1, 1, 3, 8, false, {0}, ByteList(colours.begin(), colours.begin() + 300), {}});
  // The extra line break leaves an empty line after colour 256, which must not be taken for a
  // 257th.
  const std::string jasc_full = "JASC-PAL\n0100\n256\n" + ColourLines(256, "%d %d %d", "\n") + "\n";

  // `expected` is in red, green, blue order, as the PCX palette block stores it; `kind` only names
  // the case in a failure.
  struct Case {
    const char* kind;
    ByteList file;
    Palette expected;
  };
  const Case cases[] = {
      {"raw blue-green-red", fixtures::PaletteFileOf(DistinctColours()), DistinctColours()},
      {"PCX with a palette block", pcx_with_palette, DistinctColours()},
      {"GIMP, 20 colours, names and comments", ByteList(gimp.begin(), gimp.end()), FirstColours(20)},
      {"GIMP, CRLF, tabs, 256 colours", ByteList(gimp_crlf.begin(), gimp_crlf.end()), DistinctColours()},
      {"JASC, CRLF, 16 colours", ByteList(jasc.begin(), jasc.end()), FirstColours(16)},
      {"JASC, 256 colours, blank line after", ByteList(jasc_full.begin(), jasc_full.end()), DistinctColours()},
      {"PNG of 100 colours", png, FirstColours(100)},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a tile.pcx left by an earlier one cannot stand in for a
    // file that was not written.
    ScratchFolder folder;
    folder.Write("units.pal", c.file);
    EXPECT_EQ(PaletteWritten(folder, "units.pal"), ByteList(c.expected.begin(), c.expected.end())) << c.kind;
  }
}

// Each case pairs the content of a palette file with the detail expected under the line "Invalid
// palette file". The picture to convert is sound, so the palette is the only cause of the refusal.
TEST(PaletteFile, RefusalsSayWhatWasFound) {
  ByteList pcx_without_block = testing::ExpectedPcx(fixtures::PatternPicture(30, 30, 1), DistinctColours());
  // Takes off the 768 colour bytes and the one marker byte before them, leaving the header and the
  // pixel data whole.
  pcx_without_block.resize(pcx_without_block.size() - 769);
  ByteList pcx_24_bit = pcx_without_block;
  // Byte 65 of a PCX header is the number of colour planes. Only that byte changes, and the
  // message is expected to say 3 planes instead of 1.
  pcx_24_bit[65] = 3;
  // Colour type 0 is greyscale, written here with an empty palette, so the file is a PNG but has
  // no colours to give.
  const ByteList grey_png = fixtures::BuildPng({1, 1, 0, 8, false, {0}, {}, {}});
  const std::string gimp_257 = "GIMP Palette\n" + ColourLines(257, "%d %d %d", "\n");
  const std::string long_line = "GIMP Palette\n#" + std::string(1100, 'x') + "\n1 2 3\n";

  // The first content needs the s suffix: taken as a plain C string it would stop at its first
  // zero byte, after 5 of its 16 bytes. The message shows the first eight bytes in hexadecimal, or
  // all of them in a shorter file, as in the 6-byte case.
  const std::pair<std::string, std::string> cases[] = {
      {"RIFF\x10\0\0\0PAL data"s,
       "found 16 bytes beginning 52 49 46 46 10 00 00 00, none of the palette kinds; " + kPaletteKinds},
      {"0 0 0\n", "found 6 bytes beginning 30 20 30 20 30 0A, none of the palette kinds; " + kPaletteKinds},
      {std::string(pcx_without_block.begin(), pcx_without_block.end()),
       "found a PCX file (version 5, 8 bits per pixel in 1 plane) without a 256-colour palette at its end; give an "
       "8-bit PCX file with one"},
      {std::string(pcx_24_bit.begin(), pcx_24_bit.end()),
       "found a PCX file (version 5, 8 bits per pixel in 3 planes) without a 256-colour palette at its end; give an "
       "8-bit PCX file with one"},
      {std::string(grey_png.begin(), grey_png.end()),
       "found a PNG file without a palette (PLTE), or damaged before it; give an indexed PNG"},
      {"GIMP Palette\n1 2 300\n",
       "found a GIMP palette whose line 2 is not a colour (red, green and blue from 0 to 255, then an optional "
       "name): \"1 2 300\""},
      {"GIMP Palette\n1 2\n",
       "found a GIMP palette whose line 2 is not a colour (red, green and blue from 0 to 255, "
       "then an optional name): \"1 2\""},
      {"GIMP Palette\n1,2,3\n",
       "found a GIMP palette whose line 2 is not a colour (red, green and blue from 0 to "
       "255, then an optional name): \"1,2,3\""},
      {"GIMP Palette\nName: x\n\n", "found a GIMP palette without colours"},
      {gimp_257, "found a GIMP palette of more than 256 colours; a palette for DC6 pictures has at most 256"},
      {long_line, "found a GIMP palette whose line 2 is longer than 1024 characters"},
      {"GIMP Palettes\n1 2 3\n", "found a GIMP palette whose line 1 is not \"GIMP Palette\": \"GIMP Palettes\""},
      {"JASC-PAL\n0200\n1\n1 2 3\n", "found a JASC palette whose line 2 is not the version \"0100\": \"0200\""},
      {"JASC-PAL\n0100\n257\n", "found a JASC palette whose line 3 is not a number of colours from 1 to 256: \"257\""},
      {"JASC-PAL\n0100\n0\n", "found a JASC palette whose line 3 is not a number of colours from 1 to 256: \"0\""},
      {"JASC-PAL\n0100\n2\n1 2 3\n", "found a JASC palette with 1 colour lines where its third line announces 2"},
      {"JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n", "found a JASC palette with more colour lines than the 1 on its third line"},
      {"JASC-PAL\n0100\n1\n1 2 3 4\n",
       "found a JASC palette whose line 4 is not a colour (red, green and blue from 0 to 255): \"1 2 3 4\""},
      {"JASC-PAL\n0100\n1\n1 2 -3\n",
       "found a JASC palette whose line 4 is not a colour (red, green and blue from 0 to 255): \"1 2 -3\""},
  };
  for (const auto& [content, detail] : cases) {
    ScratchFolder folder;
    folder.WriteText("units.pal", content);
    folder.Write("sprite.pcx", testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(3, 3, 1)));
    const testing::RunResult run = folder.Run({"sprite.pcx", "-pal", "units.pal"});
    // The whole output is compared, so one more line, such as a notice that the palette is being
    // loaded, would fail the case.
    EXPECT_EQ(run.output, Banner() + ErrorReport("Invalid palette file\n" + detail + "\n")) << detail;
    EXPECT_EQ(run.exit_status, 1);
    // The folder holds just the two files put there: a refused palette leaves no sprite.dc6 and no
    // partly written file behind.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"sprite.pcx", "units.pal"}));
  }
}

// Calls LoadPalette directly, without the binary, to check the size limits on both sides of 768
// and the text of what it prints and throws.
TEST(LoadPalette, TakesTheRawFileOfExactly768Bytes) {
  testing::ScratchFolder folder;
  std::vector<std::uint8_t> bytes(768);
  // The cast wraps at 256, so neighbouring bytes always differ and a wrong channel order shows:
  // entry 0 is stored as 0, 1, 2 and must load as 2, 1, 0; entry 85 is stored as 255, 0, 1 and
  // must load as 1, 0, 255.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  folder.Write("good.pal", bytes);
  folder.Write("short.pal", std::vector<std::uint8_t>(767));
  folder.Write("long.pal", std::vector<std::uint8_t>(769));
  folder.Write("empty.pal", {});

  testing::ConsoleCapture console;
  ConversionState state;
  state.console = console.file();
  state.palette = LoadPalette(state, folder / "good.pal");
  // The raw file holds blue, green, red: each entry comes in the other way round.
  for (std::size_t e = 0; e < 256; ++e)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(state.palette[3 * e + c], bytes[3 * e + 2 - c]) << "entry " << e;
  // Read before the refusals below, so the text holds the line of the one good load and nothing
  // else.
  EXPECT_EQ(console.Text(), "Loading palette from " + (folder / "good.pal").string() + "\n");

  // One byte short or long is an invalid palette, while a file of no bytes gets the same message
  // as a missing one.
  const std::pair<std::string, std::string> refusals[] = {
      {"short.pal", "Invalid palette file\n"},
      {"long.pal", "Invalid palette file\n"},
      {"empty.pal", "Palette file not found " + (folder / "empty.pal").string() + "\n"},
      {"missing.pal", "Palette file not found " + (folder / "missing.pal").string() + "\n"},
  };
  for (const auto& [name, message] : refusals) {
    try {
      LoadPalette(state, folder / name);
      // Reached only when LoadPalette returns without throwing. It records the failure and lets
      // the loop go on to the other names.
      ADD_FAILURE() << name << " was accepted";
    } catch (const FatalErrorReport& error) {
      // The first line is the one scripts look for; the command-line tests check what follows it.
      EXPECT_TRUE(std::string(error.what()).starts_with(message)) << error.what();
    }
  }
}

// Kind by content, not by name or size alone: the text kinds and PNG win over
// the raw file's 768 bytes, and a raw file may hold anything else.
TEST(PaletteFile, RecognisesTheKindByContent) {
  // Pads the text with spaces to `size` bytes, so one signature can be tried at several file
  // sizes. The view points into the lambda's own copy and is valid only until it returns, which is
  // enough as only the kind is handed back.
  auto kind_of = [](std::string text, std::size_t size) {
    text.resize(size, ' ');
    return RecognisePaletteFile(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(kind_of("GIMP Palette\n", 768), PaletteFileKind::kGimp);
  EXPECT_EQ(kind_of("JASC-PAL\n", 768), PaletteFileKind::kJasc);
  EXPECT_EQ(kind_of("\x89PNG\r\n\x1A\n", 768), PaletteFileKind::kPng);
  // A PCX header of 128 bytes and a palette block of 769 already make 897 bytes, so a file of 768
  // cannot be a PCX file with a palette, whatever its first bytes.
  EXPECT_EQ(kind_of("\x0A\x05\x01\x08", 768), PaletteFileKind::kRaw);
  // The first word alone is not the signature, so the size decides.
  EXPECT_EQ(kind_of("GIMP", 768), PaletteFileKind::kRaw);
  EXPECT_EQ(kind_of("\x0A\x05\x01\x08", 1000), PaletteFileKind::kPcx);
  // Shorter than the 128 bytes of a PCX header, so the opening bytes are not enough.
  EXPECT_EQ(kind_of("\x0A\x05\x01\x08", 100), PaletteFileKind::kUnknown);
  EXPECT_EQ(kind_of("\x0A\x01\x01\x08", 1000), PaletteFileKind::kUnknown);  // no PCX version 1
  EXPECT_EQ(kind_of("", 767), PaletteFileKind::kUnknown);
}

// The parsers on their own: values at the limits, and what is not quite a colour line.
TEST(TextPalettes, ValuesAndSeparators) {
  auto gimp = [](const std::string& text) {
    return ParseGimpPalette(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  // Leading spaces, leading zeros within three digits, tabs and a name with spaces in it are all
  // accepted.
  const TextPalette limits = gimp("GIMP Palette\n  0 255 007\n255\t0\t10 Name with  spaces\n");
  // An empty `problem` means the text was parsed; the colours are worth comparing only then, so
  // the test stops here otherwise.
  ASSERT_EQ(limits.problem, "");
  // Nine bytes are three entries: the two given and a third that no line gives, which must be
  // black.
  EXPECT_EQ(std::vector<int>(limits.colours.begin(), limits.colours.begin() + 9),
            (std::vector<int>{0, 255, 7, 255, 0, 10, 0, 0, 0}));
  // In turn: four digits, though the value is in range; a letter joined to the number; a field
  // after the first colour; a sign; a value one past 255; a single number where three are needed.
  for (const char* bad : {"GIMP Palette\n1 2 0255\n", "GIMP Palette\n1 2 3x\n", "GIMP Palette\n1 2 3\nName: late\n",
                          "GIMP Palette\n+1 2 3\n", "GIMP Palette\n1 2 256\n", "GIMP Palette\n123\n"})
    EXPECT_NE(gimp(bad).problem, "") << bad;
  // A last line without its line break is a line like any other.
  EXPECT_EQ(gimp("GIMP Palette\n4 5 6").colours[2], 6);
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// A Photoshop colour table: `count` entries of red, green, blue from
// DistinctColours(), then, when `count_and_index`, the 772-byte form's fields.
ByteList ActFile(int count, bool count_and_index, int transparent = 0xFFFF) {
  const Palette colours = DistinctColours();
  ByteList file(colours.begin(), colours.begin() + 3 * std::min(count, 256));  // a count past 256 is a damaged field
  // Fills up to 768 bytes whatever the count, so the two fields after the table stand at the same
  // place and the unused entries are black.
  file.resize(768, 0);
  // Both fields are written high byte first: a count of 20 becomes 00 14 and 257 becomes 01 01.
  // The default of 0xFFFF for the index means no transparent colour.
  if (count_and_index)
    file.insert(file.end(), {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count),
                             static_cast<std::uint8_t>(transparent >> 8), static_cast<std::uint8_t>(transparent)});
  return file;
}

// These kinds have no signature to go by, so each case carries its own file name, and the
// extension, in either case of letters, is part of what is tested.
TEST(PaletteFile, NamedKindsGiveTheirColours) {
  const std::string paint_net = ";paint.net Palette File\r\n;Colors: 20\r\n\r\n" +
                                ColourLines(20, "FF%02X%02X%02X", "\r\n");
  const std::string paint_net_lower = ColourLines(256, "80%02x%02x%02x", "\n");  // the alpha is not kept
  // Upper and lower case digits within one line, and an empty line at the end that must not count
  // as a colour.
  const std::string hex = ColourLines(33, "%02x%02X%02x", "\n") + "\n";
  const std::string hex_gimp = ColourLines(33, "#%02x%02x%02x", "\n");
  const std::string gimp_named_txt = "GIMP Palette\n" + ColourLines(5, "%d %d %d", "\n");
  struct Case {
    const char* name;
    ByteList file;
    Palette expected;
  };
  const Case cases[] = {
      {"units.act", ActFile(256, false), DistinctColours()},
      {"units.ACT", ActFile(256, true), DistinctColours()},
      {"units.act", ActFile(20, true), FirstColours(20)},  // entries past the count are black
      {"units.txt", ByteList(paint_net.begin(), paint_net.end()), FirstColours(20)},
      {"units.txt", ByteList(paint_net_lower.begin(), paint_net_lower.end()), DistinctColours()},
      {"units.hex", ByteList(hex.begin(), hex.end()), FirstColours(33)},
      {"units.HEX", ByteList(hex_gimp.begin(), hex_gimp.end() - 1), FirstColours(33)},  // as GIMP's text export
      // A signature says more than a name: a GIMP palette saved as .txt is read as one.
      {"units.txt", ByteList(gimp_named_txt.begin(), gimp_named_txt.end()), FirstColours(5)},
      // Without its name, 768 bytes are the raw blue-green-red kind.
      {"units.pal", fixtures::PaletteFileOf(DistinctColours()), DistinctColours()},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write(c.name, c.file);
    EXPECT_EQ(PaletteWritten(folder, c.name), ByteList(c.expected.begin(), c.expected.end()))
        << c.name << ", " << c.file.size() << " bytes";
  }

  // The table's transparent index is told, not taken as -transcol.
  ScratchFolder folder;
  // Index 3 lies within the 20 colours, so the file is accepted and the notice can be printed.
  folder.Write("units.act", ActFile(20, true, 3));
  folder.Write("tile.dc6", testing::ExpectedDc6(fixtures::PatternPicture(5, 4, 2), false, 0));
  const testing::RunResult run = folder.Run({"tile.dc6", "-pal", "units.act"});
  // The text searched for spans both lines, so the notice must follow the loading line directly.
  EXPECT_NE(run.output.find("Loading palette from units.act\nunits.act marks index 3 transparent: give -transcol 3 to "
                            "store its pixels as transparent runs\n"),
            std::string::npos)
      << run.output;
  // Once -transcol is given, the advice to give it has no purpose and must not appear.
  EXPECT_EQ(folder.Run({"tile.dc6", "-pal", "units.act", "-transcol", "3"}).output.find("marks index"),
            std::string::npos);
}

ByteList TextBytes(std::string_view text) { return ByteList(text.begin(), text.end()); }

TEST(PaletteFile, NamedKindsRefusedWhenDamaged) {
  ByteList long_act = ActFile(256, false);
  // Two zero bytes more than the short form and two fewer than the long one: a length between the
  // two is refused, not cut down to 768.
  long_act.resize(770);
  const std::string paint_net_257 = ColourLines(257, "FF%02X%02X%02X", "\n");
  // The damaged cases stand just past what is allowed: counts of 0 and 257 around the range 1 to
  // 256, transparent index 20 where 20 colours end at index 19, and seven or nine digits where a
  // Paint.NET colour has eight.
  const struct {
    const char* name;
    ByteList file;
    std::string detail;
  } cases[] = {
      {"units.act", long_act,
       "found a .act palette of 770 bytes; a Photoshop .act file holds 768 bytes of red, green, blue entries, or 772 "
       "with a count and a transparent index"},
      {"units.act", ActFile(0, true), "found a .act palette whose count of colours is 0; it must be 1 to 256"},
      {"units.act", ActFile(257, true), "found a .act palette whose count of colours is 257; it must be 1 to 256"},
      {"units.act", ActFile(20, true, 20), "found a .act palette whose transparent index 20 lies beyond its 20 colours"},
      {"units.txt", TextBytes(";paint.net\nFF12345\n"),
       "found a Paint.NET palette whose line 2 is not a colour (AARRGGBB, eight hexadecimal digits) or a ; comment: "
       "\"FF12345\""},
      {"units.txt", TextBytes("FF1234567\n"),
       "found a Paint.NET palette whose line 1 is not a colour (AARRGGBB, eight hexadecimal digits) or a ; comment: "
       "\"FF1234567\""},
      {"units.txt", TextBytes("FFG23456\n"),
       "found a Paint.NET palette whose line 1 is not a colour (AARRGGBB, eight hexadecimal digits) or a ; comment: "
       "\"FFG23456\""},
      {"units.txt", TextBytes(";nothing but comments\n\n"), "found a Paint.NET palette without colours"},
      {"units.txt", ByteList(paint_net_257.begin(), paint_net_257.end()),
       "found a Paint.NET palette of more than 256 colours; a palette for DC6 pictures has at most 256"},
      {"units.hex", TextBytes("ff0000\n##00ff00\n"),
       "found a .hex palette whose line 2 is not a colour (RRGGBB, six hexadecimal digits, or #RRGGBB): "
       "\"##00ff00\""},
      {"units.hex", TextBytes("ff0000 00ff00\n"),
       "found a .hex palette whose line 1 is not a colour (RRGGBB, six hexadecimal digits, or #RRGGBB): "
       "\"ff0000 00ff00\""},
      {"units.hex", TextBytes("#\n"),
       "found a .hex palette whose line 1 is not a colour (RRGGBB, six hexadecimal digits, or #RRGGBB): \"#\""},
      {"units.hex", TextBytes("\n"), "found a .hex palette without colours"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write(c.name, c.file);
    folder.Write("sprite.pcx", testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(3, 3, 1)));
    const testing::RunResult run = folder.Run({"sprite.pcx", "-pal", c.name});
    EXPECT_EQ(run.output, Banner() + ErrorReport("Invalid palette file\n" + c.detail + "\n")) << c.detail;
    EXPECT_EQ(run.exit_status, 1);
    // The palette is refused before the picture is converted into a file, so no DC6 file may
    // exist.
    EXPECT_FALSE(folder.Exists("sprite.dc6"));
  }
}

// Only the name is looked at, so none of these files need exist. The extension is what follows the
// last dot of the last path part, with upper and lower case alike.
TEST(PaletteFile, KindByName) {
  // The dot in the folder's name must not end the search early.
  EXPECT_EQ(PaletteKindOfName("a/b.c/units.act"), PaletteFileKind::kAct);
  EXPECT_EQ(PaletteKindOfName("UNITS.Txt"), PaletteFileKind::kPaintNet);
  EXPECT_EQ(PaletteKindOfName("units.hex"), PaletteFileKind::kHex);
  // Only the last extension counts, and .pal stands for no single kind.
  EXPECT_EQ(PaletteKindOfName("units.act.pal"), PaletteFileKind::kUnknown);
  // A bare name equal to an extension has no dot, so it is not one.
  EXPECT_EQ(PaletteKindOfName("act"), PaletteFileKind::kUnknown);
  EXPECT_EQ(PaletteKindOfName("dir.act/units"), PaletteFileKind::kUnknown);
  EXPECT_EQ(PaletteKindOfName("dir.act\\units"), PaletteFileKind::kUnknown);
}

}  // namespace
}  // namespace tilecast
