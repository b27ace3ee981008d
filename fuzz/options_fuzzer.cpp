// The command line: any list of arguments (the input split at zero bytes) is
// read against the option table without a crash, every input named is one of
// the arguments and none begins with '-', and every argument reads as a whole
// number exactly when std::from_chars agrees.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/options.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaxArguments = 64;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// ReadWholeNumber's contract stated with from_chars: trimmed blanks, one '+' allowed, saturation.
void CheckWholeNumber(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && Blank(text[begin])) ++begin;
  while (end > begin && Blank(text[end - 1])) --end;
  if (end - begin >= 2 && text[begin] == '+' && text[begin + 1] >= '0' && text[begin + 1] <= '9') ++begin;
  std::int64_t expected = 0;
  const auto [stop, error] = std::from_chars(text.data() + begin, text.data() + end, expected);
  const std::optional<std::int64_t> read = tilecast::ReadWholeNumber(text);
  if (error == std::errc::result_out_of_range && stop == text.data() + end) {
    const std::int64_t limit = text[begin] == '-' ? INT64_MIN : INT64_MAX;
    if (read != limit) std::abort();
  } else if (error == std::errc() && stop == text.data() + end) {
    if (read != expected) std::abort();
  } else if (read.has_value()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tilecast::ConversionState state;
  state.console = tilecast::fuzzing::QuietConsole();
  state.arg_list.push_back("tilecast");
  std::string argument;
  for (std::size_t i = 0; i <= size && state.arg_list.size() <= kMaxArguments; ++i) {
    if (i == size || data[i] == 0) {
      state.arg_list.push_back(argument);
      argument.clear();
    } else {
      argument.push_back(static_cast<char>(data[i]));
    }
  }
  state.arg_count = static_cast<int>(state.arg_list.size());
  const tilecast::CommandLine line = tilecast::ReadCommandLine(state);
  for (const std::string& input : line.inputs) {
    if (!input.empty() && input[0] == '-') std::abort();
    bool given = false;
    for (const std::string& arg : state.arg_list) given = given || arg == input;
    if (!given) std::abort();
  }
  for (const std::string& arg : state.arg_list) CheckWholeNumber(arg);
  return 0;
}
