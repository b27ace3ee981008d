// The command line: one table of option words, and the reading of the
// argument list against it.
//
// Every argument is an option word (with its value, when it takes one) or an
// input file name; they may stand in any order. A name that begins with '-'
// is taken for an option, so such an input is given as ./-name. Adding an
// option is one entry in kOptionWords (options.cpp) and, for a setting, the
// ConversionState member it fills.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/state.h"

namespace tilecast {

// The most inputs -j converts at once.
inline constexpr std::int64_t kMostJobs = 256;

// What follows an option word.
enum class OptionValue {
  kNone,         // nothing: the word alone
  kText,         // the next argument, whatever it holds
  kWholeNumber,  // the next argument, a whole decimal number
  kCount,        // the next argument, a whole decimal number from 0 to the option's `most`
  kPoint,        // the next argument, two whole decimal numbers X,Y in the range of int
};

// Words that answer instead of converting; they count wherever they stand.
enum class OptionRequest { kNone, kHelp, kHelpFailing, kVersion };

struct OptionWord {
  const char* word = nullptr;   // matched without regard to case
  const char* alias = nullptr;  // a second spelling, or nullptr
  OptionValue value = OptionValue::kNone;
  const char* value_name = "";  // how the help shows the value, e.g. "<value>"
  const char* help = "";        // what the option does, in one line
  // The line -? shows in place of `help`, where the traditional help has its own; nullptr: `help`.
  const char* short_help = nullptr;
  const char* example = "";  // a command line that uses it, after "tilecast "
  const char* guide = "";    // where the guide tells more: a page of docs/ and a heading's anchor
  std::int64_t most = INT64_MAX;  // the largest value a kCount option takes
  // Stores the setting; called for the first occurrence of the word only.
  // `number` holds the value of a numeric option, saturated to 64 bits.
  void (*apply)(ConversionState& state, const std::string& text, std::int64_t number) = nullptr;
  OptionRequest request = OptionRequest::kNone;
  // For a kText option with a few values: whether `text` is one of them; nullptr takes any.
  bool (*accepts)(const std::string& text) = nullptr;
};

// Every option word, in the order the help lists them.
std::span<const OptionWord> OptionWords();

// The index of the first argument from 1 on that equals `word`, letters
// compared without regard to case; 0 when none does.
int FindArg(const ConversionState& state, const char* word);

// The table entry that `argument` spells, or nullptr.
const OptionWord* FindOptionWord(const std::string& argument);

// A whole decimal number: blanks around it and one sign allowed, at least one
// digit and nothing else; beyond 64 bits it saturates. Nothing when the text
// is not such a number.
std::optional<std::int64_t> ReadWholeNumber(const std::string& text);

// Two whole numbers, each as ReadWholeNumber reads them and in the range of
// int, parted by one comma: "X,Y". Nothing when the text is not such a pair.
std::optional<std::pair<int, int>> ReadPoint(const std::string& text);

// The line that follows every refusal in its report.
inline constexpr const char* kSeeHelp = "See tilecast --help for the options.\n";

// What the argument list asks for, once its options have been stored.
struct CommandLine {
  std::vector<std::string> inputs;               // in the order given; on Windows with wildcards expanded
  OptionRequest request = OptionRequest::kNone;  // the first help or version word, anywhere
  std::string refusal;  // the first refusal's one-line message (a wrong word or value, no input); empty when none
};

// Reads state.arg_list from index 1 on against the table, storing each
// option's setting in `state`. Goes on after a refusal, so that every
// setting (-q above all) is known when the refusal is reported.
CommandLine ReadCommandLine(ConversionState& state);

}  // namespace tilecast
