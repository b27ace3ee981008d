#include "palette/palette_text.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace tilecast {
namespace {

// Longer lines are not palette text; the bound keeps a binary file that
// happens to begin like a palette from being scanned as one endless line.
constexpr std::size_t kMaxLineLength = 1024;
constexpr int kMaxColours = 256;
// How much of a refused line the message shows.
constexpr std::size_t kShownLength = 40;

// Hands out the lines of a text, without "\n" or "\r\n", counting them from 1.
class TextLines {
 public:
  explicit TextLines(ByteView text) : text_(reinterpret_cast<const char*>(text.data()), text.size()) {}

  // False at the end of the text, or when the next line is too long (see TooLong).
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    ++number_;
    const std::size_t end = std::min(text_.find('\n', at_), text_.size());
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    too_long_ = line.size() > kMaxLineLength;
    return !too_long_;
  }

  int number() const { return number_; }
  bool TooLong() const { return too_long_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int number_ = 0;
  bool too_long_ = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A value from 0 to 255 of one to three digits at the start of `text`, which
// is advanced past it.
std::optional<std::uint8_t> TakeValue(std::string_view& text) {
  std::size_t digits = 0;
  int value = 0;
  while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
    value = value * 10 + (text[digits++] - '0');
  if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
  text.remove_prefix(digits);
  return static_cast<std::uint8_t>(value);
}

// Three values separated by blanks, with blanks allowed before them; `text` is
// left at what follows the third.
bool TakeColour(std::string_view& text, std::uint8_t (&rgb)[3]) {
  for (int channel = 0; channel < 3; ++channel) {
    const std::size_t before = text.size();
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // Values must be apart: "1 2 3", not "123".
    if (channel > 0 && text.size() == before) return false;
    const std::optional<std::uint8_t> value = TakeValue(text);
    if (!value) return false;
    rgb[channel] = *value;
  }
  return true;
}

void SetEntry(Palette& palette, int entry, const std::uint8_t (&rgb)[3]) {
  for (int channel = 0; channel < 3; ++channel) palette[static_cast<std::size_t>(3 * entry + channel)] = rgb[channel];
}

// The line as a message shows it: quoted, cut short, anything unprintable as '?'.
std::string Shown(std::string_view line) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < line.size() && i < kShownLength; ++i)
    shown += line[i] >= 0x20 && line[i] < 0x7F ? line[i] : '?';
  if (line.size() > kShownLength) shown += "...";
  return shown + "\"";
}

TextPalette Refused(std::string problem) {
  TextPalette result;
  result.problem = std::move(problem);
  return result;
}

std::string LineProblem(const char* kind, const TextLines& lines, const char* expected, std::string_view line) {
  char text[160];
  if (lines.TooLong()) {
    std::snprintf(text, sizeof text, "%s whose line %d is longer than %zu characters", kind, lines.number(),
                  kMaxLineLength);
    return text;
  }
  std::snprintf(text, sizeof text, "%s whose line %d is not %s: ", kind, lines.number(), expected);
  return text + Shown(line);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Reads the next line into `line`: whether there is one and it is `expected`, blanks aside.
bool NextLineIs(TextLines& lines, std::string_view& line, std::string_view expected) {
  return lines.Next(line) && TrimBlanks(line) == expected;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `digits` hexadecimal digits, as a number; nothing otherwise.
std::optional<std::uint32_t> HexNumber(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The colour lines of a text palette of hexadecimal colours: `digits` digits
// a line, the colour in the low 24 bits as RRGGBB; blank lines, and lines
// beginning `comment` when it is not 0, skipped; without a comment character,
// a colour may follow one "#".
TextPalette ParseHexLines(ByteView text, const char* kind, const char* colour_line, std::size_t digits,
                          char comment) {
  TextLines lines(text);
  std::string_view line;
  TextPalette result;
  int colours = 0;
  while (lines.Next(line)) {
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || (comment != 0 && trimmed.front() == comment)) continue;
    // GIMP's text export writes each colour after a "#".
    const std::string_view digits_text = comment == 0 && trimmed.front() == '#' ? trimmed.substr(1) : trimmed;
    const std::optional<std::uint32_t> value = HexNumber(digits_text, digits);
    if (!value) return Refused(LineProblem(kind, lines, colour_line, line));
    // A DC6 picture has 256 indices: more colours have nowhere to go.
    if (colours == kMaxColours)
      return Refused(std::string(kind) + " of more than 256 colours; a palette for DC6 pictures has at most 256");
    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(*value >> 16), static_cast<std::uint8_t>(*value >> 8),
                                 static_cast<std::uint8_t>(*value)};
    SetEntry(result.colours, colours++, rgb);
  }
  if (lines.TooLong()) return Refused(LineProblem(kind, lines, colour_line, line));
  if (colours == 0) return Refused(std::string(kind) + " without colours");
  return result;
}

}  // namespace

TextPalette ParsePaintNetPalette(ByteView text) {
  return ParseHexLines(text, "a Paint.NET palette", "a colour (AARRGGBB, eight hexadecimal digits) or a ; comment",
                       8, ';');
}

TextPalette ParseHexPalette(ByteView text) {
  return ParseHexLines(text, "a .hex palette", "a colour (RRGGBB, six hexadecimal digits, or #RRGGBB)", 6, 0);
}

TextPalette ParseGimpPalette(ByteView text) {
  constexpr const char* kKind = "a GIMP palette";
  constexpr const char* kColourLine = "a colour (red, green and blue from 0 to 255, then an optional name)";
  TextLines lines(text);
  std::string_view line;
  if (!NextLineIs(lines, line, "GIMP Palette"))
    return Refused(LineProblem(kKind, lines, "\"GIMP Palette\"", line));

  TextPalette result;
  int colours = 0;
  while (lines.Next(line)) {
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // GIMP writes its name and column count before the colours.
    if (colours == 0 && (StartsWith(trimmed, "Name:") || StartsWith(trimmed, "Columns:"))) continue;
    std::uint8_t rgb[3];
    std::string_view rest = line;
    if (!TakeColour(rest, rgb) || (!rest.empty() && !IsBlank(rest.front())))
      return Refused(LineProblem(kKind, lines, kColourLine, line));
    // A DC6 picture has 256 indices: more colours have nowhere to go.
    if (colours == kMaxColours)
      return Refused("a GIMP palette of more than 256 colours; a palette for DC6 pictures has at most 256");
    SetEntry(result.colours, colours++, rgb);
  }
  if (lines.TooLong()) return Refused(LineProblem(kKind, lines, kColourLine, line));
  if (colours == 0) return Refused("a GIMP palette without colours");
  return result;
}

TextPalette ParseJascPalette(ByteView text) {
  constexpr const char* kKind = "a JASC palette";
  constexpr const char* kColourLine = "a colour (red, green and blue from 0 to 255)";
  TextLines lines(text);
  std::string_view line;
  if (!NextLineIs(lines, line, "JASC-PAL"))
    return Refused(LineProblem(kKind, lines, "\"JASC-PAL\"", line));
  if (!NextLineIs(lines, line, "0100"))
    return Refused(LineProblem(kKind, lines, "the version \"0100\"", line));

  constexpr const char* kCountLine = "a number of colours from 1 to 256";
  if (!lines.Next(line)) return Refused(LineProblem(kKind, lines, kCountLine, line));
  std::string_view count_text = TrimBlanks(line);
  int announced = 0;
  for (char c : count_text) {
    // More than three digits cannot be a count up to 256 (and cannot overflow).
    if (c < '0' || c > '9' || count_text.size() > 3) return Refused(LineProblem(kKind, lines, kCountLine, line));
    announced = announced * 10 + (c - '0');
  }
  if (announced < 1 || announced > kMaxColours) return Refused(LineProblem(kKind, lines, kCountLine, line));

  TextPalette result;
  int colours = 0;
  while (lines.Next(line)) {
    std::string_view rest = line;
    std::uint8_t rgb[3];
    if (colours < announced) {
      if (!TakeColour(rest, rgb) || !TrimBlanks(rest).empty())
        return Refused(LineProblem(kKind, lines, kColourLine, line));
      SetEntry(result.colours, colours++, rgb);
      continue;
    }
    // Only blank lines may follow the announced colours.
    if (!TrimBlanks(line).empty()) {
      char problem[120];
      std::snprintf(problem, sizeof problem, "a JASC palette with more colour lines than the %d on its third line",
                    announced);
      return Refused(problem);
    }
  }
  if (lines.TooLong()) return Refused(LineProblem(kKind, lines, kColourLine, line));
  if (colours < announced) {
    char problem[120];
    std::snprintf(problem, sizeof problem, "a JASC palette with %d colour lines where its third line announces %d",
                  colours, announced);
    return Refused(problem);
  }
  return result;
}

}  // namespace tilecast
