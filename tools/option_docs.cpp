// Writes the guide's options table (docs/command-line.md, between its two
// marker lines) from the program's own option table, so that the guide, the
// help and the manual list the same options. `make docs` runs it; with
// --check it says whether the committed table is the one it would write.
// Usage: option_docs [--check] SOURCE_DIR
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/options.h"

namespace {

using tilecast::OptionValue;
using tilecast::OptionWord;

constexpr const char* kPage = "/docs/command-line.md";
constexpr const char* kBegin = "<!-- options table -->\n";
constexpr const char* kEnd = "<!-- end of the options table -->\n";

// A cell's text with the table's own separator escaped.
std::string Cell(const std::string& text) {
  std::string cell;
  for (char c : text) cell += c == '|' ? std::string("\\|") : std::string(1, c);
  return cell;
}

// "the-transparent-colour" of "palettes.md#the-transparent-colour" as words.
std::string LinkText(const std::string& guide) {
  std::string text = guide.substr(guide.find('#') + 1);
  for (char& c : text)
    if (c == '-') c = ' ';
  return text;
}

// The link to an option's heading, from the page the table is on.
std::string LinkFromThePage(const std::string& guide) {
  const std::string page = std::string(kPage).substr(std::strlen("/docs/"));
  return guide.starts_with(page + "#") ? guide.substr(page.size()) : guide;
}

std::string Table() {
  std::string table = "| option | what it does | example | more |\n|---|---|---|---|\n";
  for (const OptionWord& option : tilecast::OptionWords()) {
    std::string words = option.word;
    if (option.alias != nullptr) words += std::string("`, `") + option.alias;
    if (option.value != OptionValue::kNone) words += std::string(" ") + option.value_name;
    table += "| `" + Cell(words) + "` | " + Cell(option.help) + " | `tilecast " + Cell(option.example) + "` | [" +
             LinkText(option.guide) + "](" + LinkFromThePage(option.guide) + ") |\n";
  }
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] SOURCE_DIR\n", argv[0]);
    return 2;
  }
  const std::string path = std::string(argv[argc - 1]) + kPage;
  std::ifstream in(path, std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t begin = page.find(kBegin);
  const std::size_t end = page.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    std::fprintf(stderr, "%s: the marker lines of the options table are missing\n", path.c_str());
    return 1;
  }
  const std::size_t start = begin + std::strlen(kBegin);
  const std::string written = page.substr(0, start) + Table() + page.substr(end);
  if (check) {
    if (written == page) return 0;
    std::fprintf(stderr, "%s: the options table is not the program's (make docs writes it)\n", path.c_str());
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << written;
  return out ? 0 : 1;
}
