// The README, the guide (docs/) and the manual (tilecast.1) against each other
// and against the program: every link and anchor leads somewhere, and every
// option of the program's table is in the help, the manual and the guide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "driver/options.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TILECAST_SOURCE_DIR;

std::string TextOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a Markdown page outside its fenced code blocks.
std::vector<std::string> ProseLines(const std::string& page) {
  std::vector<std::string> lines;
  bool in_code = false;
  std::size_t start = 0;
  while (start < page.size()) {
    const std::size_t end = std::min(page.find('\n', start), page.size());
    const std::string line = page.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("```")) {
      in_code = !in_code;
      continue;
    }
    if (!in_code) lines.push_back(line);
  }
  return lines;
}

// A heading's anchor as GitHub makes it: inline code marks and links
// unwrapped, lower case, every character but letters, digits, blanks, - and _
// left out, blanks made -.
std::string Slug(std::string heading) {
  heading = std::regex_replace(heading, std::regex(R"(\[([^\]]*)\]\([^)]*\))"), "$1");
  std::string slug;
  for (const unsigned char c : heading) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c >= 0x80)
      slug += static_cast<char>(std::tolower(c));
    else if (c == ' ')
      slug += '-';
  }
  return slug;
}

// The anchors of a page's headings; a heading met again takes -1, -2, ...
std::set<std::string> AnchorsOf(const std::string& page) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const std::string& line : ProseLines(page)) {
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || hashes > 6 || line[hashes] != ' ') continue;
    const std::string slug = Slug(line.substr(hashes + 1));
    const int times = seen[slug]++;
    anchors.insert(times == 0 ? slug : slug + "-" + std::to_string(times));
  }
  return anchors;
}

// Every page of the README and the guide, as its path from the source folder.
std::vector<fs::path> Pages() {
  std::vector<fs::path> pages = {"README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(kSource / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(fs::relative(entry.path(), kSource));
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Why a link from `page` to `target` leads nowhere; empty when it leads somewhere.
std::string BrokenLink(const fs::path& page, const std::string& target) {
  if (target.starts_with("http://") || target.starts_with("https://") || target.starts_with("mailto:")) return "";
  const std::size_t hash = target.find('#');
  const std::string file = target.substr(0, hash);
  const fs::path path = file.empty() ? kSource / page : kSource / page.parent_path() / file;
  if (!fs::exists(path)) return "no file " + file;
  if (hash == std::string::npos) return "";
  const std::string anchor = target.substr(hash + 1);
  if (path.extension() != ".md" || AnchorsOf(TextOf(path)).count(anchor) == 0)
    return "no heading #" + anchor + " in " + fs::relative(path, kSource).generic_string();
  return "";
}

TEST(Manual, EveryLinkAndAnchorOfTheReadmeAndTheGuideLeadsSomewhere) {
  const std::regex link(R"(\]\(([^)\s]+)\))");
  int links = 0;
  for (const fs::path& page : Pages()) {
    for (const std::string& line : ProseLines(TextOf(kSource / page)))
      for (auto m = std::sregex_iterator(line.begin(), line.end(), link); m != std::sregex_iterator(); ++m) {
        ++links;
        EXPECT_EQ(BrokenLink(page, (*m)[1]), "") << page << ": " << (*m)[1];
      }
  }
  EXPECT_GT(links, 20);
}

// The guide's places that the help and the manual name: docs/PAGE.md#ANCHOR.
TEST(Manual, TheGuidesHeadingsThatTheHelpAndTheManualNameExist) {
  testing::ScratchFolder folder;
  const std::string texts[] = {folder.Run({"--help"}).output, TextOf(kSource / "tilecast.1")};
  const std::regex place(R"(docs/[a-z-]+\.md(#[a-z0-9_-]+)?)");
  for (const std::string& text : texts) {
    int places = 0;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), place); m != std::sregex_iterator(); ++m) {
      ++places;
      EXPECT_EQ(BrokenLink("README.md", m->str()), "") << m->str();
    }
    EXPECT_GT(places, 0);
  }
}

TEST(Manual, TheBrokenLinkCheckFindsAMissingFileAndAMissingHeading) {
  EXPECT_EQ(BrokenLink("README.md", "docs/sheets.md#make-a-sheet"), "");
  EXPECT_EQ(BrokenLink("docs/sheets.md", "#make-a-sheet"), "");
  EXPECT_EQ(BrokenLink("docs/sheets.md", "../README.md"), "");
  EXPECT_EQ(BrokenLink("README.md", "docs/nothing.md"), "no file docs/nothing.md");
  EXPECT_EQ(BrokenLink("README.md", "docs/sheets.md#no-such-heading"), "no heading #no-such-heading in docs/sheets.md");
  // The anchors as GitHub makes them.
  EXPECT_EQ(Slug("Batches and -j"), "batches-and--j");
  EXPECT_EQ(Slug("1. Edit a sprite on one sheet"), "1-edit-a-sprite-on-one-sheet");
  EXPECT_EQ(Slug("The sheet's geometry, exactly"), "the-sheets-geometry-exactly");
  EXPECT_EQ(Slug("What `-width` does"), "what--width-does");
  EXPECT_EQ(AnchorsOf("# A\n## A\n```\n# B\n```\n"), (std::set<std::string>{"a", "a-1"}));
}

// The manual's own cross references, "see COLOUR MATCHING" or "listed under
// PALETTES", each name one of its sections.
TEST(Manual, EverySectionTheManualPointsToIsThere) {
  const std::string manual = TextOf(kSource / "tilecast.1");
  std::set<std::string> sections;
  std::string prose;  // the text without its font macros and quotes, one line after another
  const std::regex macro(R"(^\.(B|BR|I|IR|RI|BI|IB) )");
  std::size_t start = 0;
  while (start < manual.size()) {
    const std::size_t end = std::min(manual.find('\n', start), manual.size());
    std::string line = manual.substr(start, end - start);
    start = end + 1;
    if (line.starts_with(".SH ")) sections.insert(std::regex_replace(line.substr(4), std::regex("\""), ""));
    line = std::regex_replace(line, macro, "");
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    prose += line + " ";
  }
  const std::regex reference(R"((see|under) ([A-Z]{2,}( [A-Z]{2,})*))");
  int references = 0;
  for (auto m = std::sregex_iterator(prose.begin(), prose.end(), reference); m != std::sregex_iterator(); ++m) {
    ++references;
    EXPECT_EQ(sections.count((*m)[2]), 1u) << "the manual points to no section " << (*m)[2];
  }
  EXPECT_GT(references, 5);
}

// The option words that stand at the head of each entry of the manual's OPTIONS section, in order.
std::vector<std::string> ManualOptionWords() {
  const std::string manual = TextOf(kSource / "tilecast.1");
  const std::size_t begin = manual.find("\n.SH OPTIONS\n");
  const std::size_t end = manual.find("\n.SH ", begin + 1);
  std::vector<std::string> words;
  const std::regex word(R"(\\-(\\-)?[a-z?](?:[a-z]|\\-)*)");
  std::size_t at = begin;
  while ((at = manual.find("\n.TP\n", at)) != std::string::npos && at < end) {
    at += 5;
    const std::string head = manual.substr(at, manual.find('\n', at) - at);
    for (auto m = std::sregex_iterator(head.begin(), head.end(), word); m != std::sregex_iterator(); ++m)
      words.push_back(std::regex_replace(m->str(), std::regex(R"(\\-)"), "-"));
  }
  return words;
}

std::vector<std::string> TableWords() {
  std::vector<std::string> words;
  for (const OptionWord& option : OptionWords()) {
    words.push_back(option.word);
    if (option.alias != nullptr) words.push_back(option.alias);
  }
  return words;
}

TEST(Manual, TheManualHasAnEntryForEachOptionOfTheTableInItsOrder) {
  EXPECT_EQ(ManualOptionWords(), TableWords());
}

// The guide's table is the one option_docs writes from the program's table
// (a test of its own, Manual.GuideOptionsTableIsCurrent); here each option has
// its row, its example and a heading.
TEST(Manual, TheGuideHasARowAndAHeadingForEachOption) {
  const std::string guide = TextOf(kSource / "docs/command-line.md");
  for (const OptionWord& option : OptionWords()) {
    EXPECT_NE(guide.find(std::string("| `") + option.word), std::string::npos) << option.word;
    EXPECT_NE(std::string(option.example), "") << option.word << " has no example";
    EXPECT_NE(std::string(option.guide).find(".md#"), std::string::npos) << option.word << " names no heading";
    EXPECT_EQ(BrokenLink("docs/command-line.md", option.guide), "") << option.word;
  }
}

// The manual's examples: one line per everyday task.
TEST(Manual, TheManualsExamplesShowEachEverydayTask) {
  const std::string manual = TextOf(kSource / "tilecast.1");
  const std::size_t begin = manual.find("\n.SH EXAMPLES\n");
  ASSERT_NE(begin, std::string::npos);
  const std::string examples = manual.substr(begin, manual.find("\n.SH ", begin + 1) - begin);
  for (const char* task : {"\\-sheet", "walk.json", "\\-aseprite", "walk.aseprite", "\\-gif", "\\-width",
                           "\\-pal", "\\-remap", "\\-o ", "\\-png"})
    EXPECT_NE(examples.find(task), std::string::npos) << task;
}

}  // namespace
}  // namespace tilecast
