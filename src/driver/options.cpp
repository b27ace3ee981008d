/*
 * Turns the argument list into settings in ConversionState and a list of input names, driven by
 * one constant table of option words. ReadCommandLine first has FindRequest look for a help or
 * version word, then walks the arguments: FindOptionWord finds the entry, the next argument
 * supplies its value if it takes one, and the entry's apply function stores it. What matches no
 * entry is an input name or, with a leading dash, an unknown option. Problems are recorded as a
 * refusal message instead of being thrown. Values are checked before apply runs, and the apply
 * functions rely on that when they cast or dereference.
 */
#include "driver/options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>
#include <vector>

#include "common/wildcard.h"
#include "gif/gif.h"

namespace tilecast {
namespace {

// Beyond the range of int a -transcol value saturates.
int SaturateToInt(std::int64_t number) {
  // The number was already held to 64 bits by ReadWholeNumber, so this is the second of two
  // clamps: 3000000000 arrives intact and becomes 2147483647 here.
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

// Declared ahead of the table because the -remap entry's functions call it.
bool Spells(const char* word, const std::string& argument);

// Every option word: adding an option is adding its entry here (and, for a
// setting, its ConversionState member). The help, the manual and the guide's
// table list them in this order; "-?" keeps the blank of its traditional help
// line.
constexpr OptionWord kOptionWords[] = {
    {.word = "-transcol",
     .value = OptionValue::kWholeNumber,
     .value_name = "<value>",
     .help = "The colour index of transparent pixels, in both directions",
     .short_help = "Specifies Transparent color for dc6/pcx creation",
     .example = "sword.dc6 -transcol 0",
     .guide = "palettes.md#the-transparent-colour",
     .apply =
         [](ConversionState& state, const std::string&, std::int64_t number) {
           state.transcol = SaturateToInt(number);
           // A flag of its own, because 0 is a valid colour index and so cannot stand for "not
           // given".
           state.transparency = true;
         }},
    {.word = "-pal",
     .value = OptionValue::kText,
     .value_name = "<palette file>",
     .help = "The palette: pictures written carry it, pictures read are matched to it",
     .short_help = "Specify Palette for pcx creation",
     .example = "sword.dc6 -pal units.pal",
     .guide = "palettes.md#the-palette",
     .apply = [](ConversionState& state, const std::string& text, std::int64_t) { state.palette_file = text; }},
    {.word = "-remap",
     .value = OptionValue::kText,
     .value_name = "nearest|dither",
     .help = "Colours the palette lacks take its nearest one (dither: spread the error)",
     .example = "art.png -pal units.pal -remap dither",
     .guide = "palettes.md#nearest-colours-and-dithering",
     .apply =
         [](ConversionState& state, const std::string& text, std::int64_t) {
           // The entry's accepts function has already limited the text to the two words, so
           // whatever is not "dither" is "nearest".
           state.remap = Spells("dither", text) ? ColourRemap::kDither : ColourRemap::kNearest;
         },
     .accepts = [](const std::string& text) { return Spells("nearest", text) || Spells("dither", text); }},
    {.word = "-png",
     .help = "Write PNG pictures in place of PCX",
     .example = "sword.dc6 -png",
     .guide = "pictures.md#png-pictures",
     .apply = [](ConversionState& state, const std::string&, std::int64_t) { state.picture_format = "png"; }},
    {.word = "-maxpixels",
     .value = OptionValue::kCount,
     .value_name = "<count>",
     .help = "The most pixels one input may write or read (0: no limit)",
     .example = "-maxpixels 1000000 downloads/*.dc6",
     .guide = "guarantees.md#limits",
     .apply =
         [](ConversionState& state, const std::string&, std::int64_t number) {
           // This entry sets no `most`, so the default INT64_MAX applies; a longer number has
           // already saturated to that and is accepted.
           state.max_pixels = static_cast<std::uint64_t>(number);  // never negative: a count
         }},
    {.word = "-sheet",
     .help = "DC6: all frames on one sheet picture and NAME.json, which converts back",
     .example = "walk.dc6 -sheet -png",
     .guide = "sheets.md#make-a-sheet",
     .apply = [](ConversionState& state, const std::string&, std::int64_t) { state.sheet = true; }},
    {.word = "-plain",
     .help = "A sheet beside its NAME.json is converted as a plain picture, not rebuilt",
     .example = "walk.png -plain",
     .guide = "sheets.md#a-sheet-given-in-place-of-its-manifest",
     .apply = [](ConversionState& state, const std::string&, std::int64_t) { state.plain = true; }},
    {.word = "-gif",
     .help = "DC6: a looping animated GIF per direction (NAME.gif, or NAME-d0.gif, ...)",
     .example = "walk.dc6 -gif",
     .guide = "sheets.md#gif-previews",
     .apply = [](ConversionState& state, const std::string&, std::int64_t) { state.gif = true; }},
    {.word = "-delay",
     .value = OptionValue::kCount,
     .value_name = "<ms>",
     .help = "Milliseconds between GIF or Aseprite frames (default 100)",
     .example = "walk.dc6 -gif -delay 80",
     .guide = "sheets.md#gif-previews",
     .most = kMaxGifDelayMs,
     .apply = [](ConversionState& state, const std::string&, std::int64_t number) { state.delay_ms = number; }},
    {.word = "-width",
     .value = OptionValue::kCount,
     .value_name = "<pixels>",
     .help = "DC6 of tiles: the joined picture's width, to lay its tiles out in rows",
     .example = "menu.dc6 -width 768",
     .guide = "panels.md#tile-layout",
     .most = INT_MAX,
     .apply =
         [](ConversionState& state, const std::string&, std::int64_t number) {
           state.tile_width = static_cast<int>(number);  // at most INT_MAX: the option's `most`
         }},
    {.word = "-aseprite",
     .help = "DC6: the sprite to NAME.aseprite; tilecast NAME.aseprite goes back",
     .example = "walk.dc6 -aseprite",
     .guide = "aseprite.md#write-an-aseprite-file",
     .apply = [](ConversionState& state, const std::string&, std::int64_t) { state.aseprite = true; }},
    {.word = "-tag",
     .value = OptionValue::kText,
     .value_name = "<name>",
     .help = "Aseprite files and exports: convert only this tag, as one direction",
     .example = "walk.aseprite -tag run",
     .guide = "aseprite.md#tags-and-directions",
     .apply = [](ConversionState& state, const std::string& text, std::int64_t) { state.tag_name = text; }},
    {.word = "-split-tags",
     .help = "Aseprite files and exports: each tag to its own DC6 file, NAME-TAG.dc6",
     .example = "walk.aseprite -split-tags",
     .guide = "aseprite.md#tags-and-directions",
     .apply = [](ConversionState& state, const std::string&, std::int64_t) { state.split_tags = true; }},
    {.word = "-anchor",
     .value = OptionValue::kPoint,
     .value_name = "<x>,<y>",
     .help = "Aseprite: the origin in canvas pixels where no slice has a pivot",
     .example = "walk.json -anchor 20,49",
     .guide = "aseprite.md#the-origin",
     .apply =
         [](ConversionState& state, const std::string& text, std::int64_t) {
           // The text is parsed a second time because `number` can carry only one integer; for a
           // point ReadNumber merely checks the text and passes 0.
           const std::optional<std::pair<int, int>> point = ReadPoint(text);  // read before: never empty
           state.has_anchor = true;
           state.anchor_x = point->first;
           state.anchor_y = point->second;
         }},
    {.word = "-j",
     .value = OptionValue::kCount,
     .value_name = "<count>",
     .help = "How many inputs are converted at once (default: one per processor)",
     .example = "-j 4 gfx/*.dc6",
     .guide = "batches.md#several-at-once",
     .most = kMostJobs,
     .apply =
         [](ConversionState& state, const std::string&, std::int64_t number) {
           state.jobs = static_cast<int>(number);  // at most kMostJobs: the option's `most`
         }},
    {.word = "-o",
     .value = OptionValue::kText,
     .value_name = "<folder>",
     .help = "Write the output files into this folder, in place of beside each input",
     .example = "-o png -png gfx/*.dc6",
     .guide = "batches.md#an-output-folder",
     .apply = [](ConversionState& state, const std::string& text, std::int64_t) { state.output_dir = text; }},
    {.word = "-q",
     .help = "Quiet: print only errors and notices of pixels that will not come back",
     .example = "-q gfx/*.dc6",
     .guide = "batches.md#quiet-runs",
     .apply = [](ConversionState& state, const std::string&, std::int64_t) { state.quiet = true; }},
    {.word = "-v",
     .help = "Verbose: for each input, whether it was streamed or read whole, and why",
     .example = "-v -png walk.dc6",
     .guide = "performance.md#which-way-an-input-goes",
     .apply = [](ConversionState& state, const std::string&, std::int64_t) { state.verbose = true; }},
    {.word = "-?",
     .help = "The short help, ending with exit status 1",
     .short_help = " This help message",
     .example = "-?",
     .guide = "command-line.md#help-and-version",
     .request = OptionRequest::kHelpFailing},
    {.word = "-h",
     .alias = "--help",
     .help = "The full help, with an example of each option; exit status 0",
     .example = "--help",
     .guide = "command-line.md#help-and-version",
     .request = OptionRequest::kHelp},
    {.word = "--version",
     .help = "Print the name and version",
     .example = "--version",
     .guide = "command-line.md#help-and-version",
     .request = OptionRequest::kVersion},
};

// Compares whole words without regard to case. A null word matches nothing, so callers can pass an
// entry's alias without testing it first.
bool Spells(const char* word, const std::string& argument) {
  if (word == nullptr) return false;
  std::size_t i = 0;
  // The casts matter: a UTF-8 byte above 127 may be a negative char, which tolower does not
  // accept.
  for (; i < argument.size() && word[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(argument[i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  // Both must end together. "-pa" against "-pal" stops with a letter of the word left over, and
  // "-pals" stops with a letter of the argument left over; neither matches.
  return i == argument.size() && word[i] == '\0';
}

// A refusal's message: one line. Its report adds kSeeHelp.
std::string Refusal(const std::string& line) { return line + "\n"; }

// EditsBetween compares characters exactly, so both sides are lowered first; otherwise each
// difference of case would cost an edit.
std::string Lowered(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// How many letters a word has past its leading dashes.
std::size_t LettersPastDashes(std::string_view word) {
  // A word of dashes alone makes the search return npos, which the minimum turns into the word's
  // size, giving 0. "--help" gives 6 - 2 = 4.
  return word.size() - std::min(word.find_first_not_of('-'), word.size());
}

// Edits (a letter added, dropped, changed, or two neighbours swapped) that
// turn `a` into `b`; at most `most` + 1, which stands for "more".
std::size_t EditsBetween(const std::string& a, const std::string& b, std::size_t most) {
  // Lengths that far apart take that many edits at least: the table is not worth filling.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > most) return most + 1;
  // Three rows of the table: the one before the last, the last and this one.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // Row 0: building the first j letters of `b` from nothing takes j additions.
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Column 0: reducing the first i letters of `a` to nothing takes i drops.
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The cheapest of dropping a letter of `a`, adding a letter of `b`, and keeping or changing
      // the current pair. "-sheeet" becomes "-sheet" with one drop, so the result is 1.
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one edit on top of the row two back: "-gfi" to "-gif" is 1,
      // where changing both letters would be 2. The tests on i and j keep the indices in range and
      // `before` from being used until it holds a real row.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    // The two swaps rotate the rows without copying: `last` ends up with the row just finished,
    // and `row` gets the oldest storage, which the next round overwrites.
    std::swap(before, last);
    std::swap(last, row);
  }
  // Read from `last`, not `row`, because of the rotation; this also holds when `a` is empty and
  // the loop never ran.
  return std::min(last[b.size()], most + 1);
}

// The option word nearest to an unknown `argument`, letters of either case,
// one or two edits away (a dash counts as a letter); the first in the table
// of the nearest. Nothing when none is that near, or when the edits would
// change every letter of the shorter word: -x is not taken for -q.
std::optional<std::string> NearestOptionWord(const std::string& argument) {
  constexpr std::size_t kMostEdits = 2;
  const std::string typed = Lowered(argument);
  std::optional<std::string> nearest;
  // Starts one past the limit, the very value EditsBetween returns for "more", so the strict
  // comparison below rejects words that are too far away.
  std::size_t fewest = kMostEdits + 1;
  for (const OptionWord& option : kOptionWords)
    for (const char* word : {option.word, option.alias}) {
      if (word == nullptr) continue;
      const std::size_t edits = EditsBetween(typed, Lowered(word), kMostEdits);
      // Strictly fewer keeps the earlier entry on a tie. The second test compares with the letters
      // past the dashes: "-x" to "-q" is 1 edit with 1 letter, so it is dropped, while "-help" to
      // "--help" is 1 edit with 4 letters and is suggested.
      if (edits < fewest && edits < std::min(LettersPastDashes(typed), LettersPastDashes(word))) {
        fewest = edits;
        nearest = word;
      }
    }
  return nearest;
}

// "Unknown option -sheeet", and the word meant when one is near.
std::string UnknownOption(const std::string& argument) {
  const std::optional<std::string> meant = NearestOptionWord(argument);
  return "Unknown option " + argument + (meant ? ": did you mean " + *meant + "?" : "");
}

// The first help or version word in the list: of the words FindArg finds, the
// one that stands first.
OptionRequest FindRequest(const ConversionState& state) {
  // 0 can mean "none yet" because FindArg searches from index 1.
  int first = 0;
  OptionRequest request = OptionRequest::kNone;
  for (const OptionWord& option : kOptionWords) {
    if (option.request == OptionRequest::kNone) continue;
    for (const char* word : {option.word, option.alias}) {
      const int index = word != nullptr ? FindArg(state, word) : 0;
      // Position in the argument list decides, not table order. In "--version a.dc6 -h" the entry
      // for -h is met first with index 3, then --version with index 1 replaces it.
      if (index != 0 && (first == 0 || index < first)) {
        first = index;
        request = option.request;
      }
    }
  }
  return request;
}

// Reads the value of a numeric option; nothing when it is not acceptable.
std::optional<std::int64_t> ReadNumber(const OptionWord& option, const std::string& text) {
  // Only the validity of a point is reported here; the 0 is a placeholder, and apply reads the
  // coordinates from the text.
  if (option.value == OptionValue::kPoint) return ReadPoint(text) ? std::optional<std::int64_t>(0) : std::nullopt;
  const std::optional<std::int64_t> number = ReadWholeNumber(text);
  // The range applies to counts alone, so -transcol may be negative. With kMostJobs at 256, "-j
  // 256" passes and "-j 257" is refused.
  if (number && option.value == OptionValue::kCount && (*number < 0 || *number > option.most)) return std::nullopt;
  return number;
}

}  // namespace

std::span<const OptionWord> OptionWords() { return kOptionWords; }

// Tests every argument without telling option values apart, so a word standing as another option's
// value is found as well.
int FindArg(const ConversionState& state, const char* word) {
  for (int i = 1; i < state.arg_count; ++i)
    if (Spells(word, state.arg_list[static_cast<std::size_t>(i)])) return i;
  return 0;
}

// The result points into kOptionWords itself; ReadCommandLine depends on that when it subtracts
// the table's start to get the entry's index.
const OptionWord* FindOptionWord(const std::string& argument) {
  for (const OptionWord& option : kOptionWords)
    if (Spells(option.word, argument) || Spells(option.alias, argument)) return &option;
  return nullptr;
}

// Scans blanks, one sign, digits and blanks in turn, and succeeds only if that reaches the end of
// the text: " -12 " gives -12, while "12px" and "- 5" give nothing.
std::optional<std::int64_t> ReadWholeNumber(const std::string& text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  // Either sign is stepped over, but only '-' sets the flag.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Refuses empty text, a lone sign and anything else without a digit here, so the loop below
  // reads at least one.
  if (i == text.size() || !digit(text[i])) return std::nullopt;
  // Accumulated as a negative number, which reaches one further than a positive one.
  std::int64_t value = 0;
  for (; i < text.size() && digit(text[i]); ++i) {
    // For "12" the value goes 0, -1, -12. The limit below is the lowest value that can still take
    // this digit; once at INT64_MIN the value is under every such limit and stays there.
    const int d = text[i] - '0';
    // Saturate rather than overflow; the remaining digits are still checked.
    value = value < (INT64_MIN + d) / 10 ? INT64_MIN : value * 10 - d;
  }
  while (i < text.size() && blank(text[i])) ++i;
  if (i != text.size()) return std::nullopt;
  // INT64_MIN has no positive counterpart and negating it would overflow, so 9223372036854775808
  // and above give INT64_MAX.
  if (!negative) return value == INT64_MIN ? INT64_MAX : -value;
  return value;
}

std::optional<std::pair<int, int>> ReadPoint(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::optional<std::int64_t> x = ReadWholeNumber(text.substr(0, comma));
  // Everything after the first comma belongs to y, so "1,2,3" fails here because "2,3" is not a
  // whole number.
  const std::optional<std::int64_t> y = ReadWholeNumber(text.substr(comma + 1));
  // A coordinate outside int is refused, not clamped as -transcol is. A missing number fails too,
  // which makes the dereferences below valid.
  const auto fits = [](std::optional<std::int64_t> n) { return n && *n >= INT_MIN && *n <= INT_MAX; };
  if (!fits(x) || !fits(y)) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(*x), static_cast<int>(*y));
}

CommandLine ReadCommandLine(ConversionState& state) {
  CommandLine line;
  // Searched separately because the walk below skips these words.
  line.request = FindRequest(state);
  bool seen[std::size(kOptionWords)] = {};
  // Only the first message is kept; later ones are dropped, so the report names the earliest
  // problem.
  const auto refuse = [&line](std::string message) {
    if (line.refusal.empty()) line.refusal = std::move(message);
  };
  for (int i = 1; i < state.arg_count; ++i) {
    const std::string& argument = state.arg_list[static_cast<std::size_t>(i)];
    const OptionWord* option = FindOptionWord(argument);
    if (option == nullptr) {
      // An empty argument counts as an input name, while a lone "-" is an unknown option.
      if (!argument.empty() && argument[0] == '-')
        refuse(Refusal(UnknownOption(argument)));
      else
        line.inputs.push_back(argument);
      continue;
    }
    // FindRequest has already dealt with these words, and they have no setting to store.
    if (option->request != OptionRequest::kNone) continue;
    std::string text;
    std::int64_t number = 0;
    if (option->value != OptionValue::kNone) {
      // The option is the last argument, so leaving the loop skips nothing.
      if (i + 1 >= state.arg_count) {
        refuse(Refusal("Missing value after " + argument));
        break;
      }
      // Advancing i consumes the value, so the loop does not read it again as an input. It is
      // taken even if it looks like an option: "-pal -png" names "-png" as the palette file.
      text = state.arg_list[static_cast<std::size_t>(++i)];
      if (option->value != OptionValue::kText) {
        const std::optional<std::int64_t> read = ReadNumber(*option, text);
        // The bad value is consumed but the option is not marked as seen, so a later valid
        // occurrence is still stored, though the refusal stands.
        if (!read) {
          refuse(Refusal("Invalid " + std::string(option->word) + " value " + text));
          continue;
        }
        number = *read;
      }
      if (option->accepts != nullptr && !option->accepts(text)) {
        refuse(Refusal("Invalid " + std::string(option->word) + " value " + text));
        continue;
      }
    }
    // Only the first occurrence of an option counts.
    bool& done = seen[option - kOptionWords];
    // Repeats are still read and checked before being ignored: "-j 2 -j 4" keeps 2, and "-j 2 -j
    // x" is refused.
    if (!done && option->apply != nullptr) option->apply(state, text, number);
    done = true;
  }
  // Without any argument the help is shown instead.
  if (line.inputs.empty() && state.arg_count > 1) refuse(Refusal("No input file given"));
  // Expanded after the test above, which therefore counts the names as typed.
  line.inputs = ExpandInputNames(line.inputs);
  // A lone --help sets both the request and the "No input file given" refusal, so a refusal does
  // not rule out a request.
  return line;
}

}  // namespace tilecast
