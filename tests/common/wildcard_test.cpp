// The wildcard matcher and the expansion of a pattern over folders: on a
// made-up tree (every rule), and once over real folders through the system's
// own listing.
#include "common/wildcard.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "support/run_binary.h"

namespace tilecast {
namespace {

TEST(Wildcard, MatchesAsWindowsNamesDo) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.dc6", "sword.dc6", true},
      {"*.dc6", "SWORD.DC6", true},
      {"*.DC6", "sword.dc6", true},
      {"*.dc6", "sword.dc6x", false},
      {"*.dc6", "sword.pcx", false},
      {"*", "", true},
      {"*", "anything", true},
      {"?", "", false},
      {"s?ord.dc6", "sword.dc6", true},
      {"s?ord.dc6", "sord.dc6", false},
      {"s??rd.dc6", "sword.dc6", true},
      {"s*d*.dc6", "sword-d0.dc6", true},
      {"a*b*c", "abbbcbbc", true},
      {"a*b*c", "abbbcbb", false},
      {"*a", "aaab", false},
      {"inv[1].dc6", "inv[1].dc6", true},   // [ is no wildcard
      {"inv[1].dc6", "inv1.dc6", false},
      {"\xC3\xA9?.pcx", "\xC3\xA9t.pcx", true},  // é and one character more
      {"?t.pcx", "\xC3\xA9t.pcx", true},          // ? takes é whole (two bytes)
      {"??t.pcx", "\xC3\xA9t.pcx", false},
      {"**", "x.dc6", true},
      {"*.*", "x.dc6", true},
      {"*.*", "README", true},  // as cmd takes it, .* also stands for no extension
      {"a*.*", "abc", true},
      {"a*.*", "bc", false},
      {"a.*", "a", true},
      {"a.*", "ab", false},
      {"*.?", "README", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
  EXPECT_TRUE(HasWildcard("gfx\\*.dc6"));
  EXPECT_TRUE(HasWildcard("a?.pcx"));
  EXPECT_FALSE(HasWildcard("inv[1].dc6"));
}

TEST(Wildcard, MatchingALongNameTakesNoTimeToSpeakOf) {
  // Greedy backtracking over every star would try 2^40 ways here.
  const std::string name(4000, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  EXPECT_FALSE(MatchesWildcard(pattern + "b", name));
  EXPECT_TRUE(MatchesWildcard(pattern, name));
}

// A made-up tree: folder name in lower case (with its trailing '/', "" for
// the current folder) to its entries, listed out of order. Folder names are
// looked up without regard to case, as on Windows.
FolderLister TreeLister(std::map<std::string, std::vector<platform::FolderEntry>> tree, std::vector<std::string>* asked) {
  return [tree = std::move(tree), asked](const std::string& folder) {
    if (asked != nullptr) asked->push_back(folder);
    std::string key = folder;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = tree.find(key);
    return found == tree.end() ? std::vector<platform::FolderEntry>{} : found->second;
  };
}

const std::map<std::string, std::vector<platform::FolderEntry>> kTree = {
    {"", {{"b.DC6", false}, {"gfx", true}, {"a.dc6", false}, {"notes.txt", false}, {"z.dc6", true}}},
    {"gfx/",
     {{"Sword.dc6", false}, {"sub", true}, {"axe.dc6", false}, {"inv[1].dc6", false}, {"axe.pcx", false}}},
    {"gfx/sub/", {{"deep", true}, {"shield.dc6", false}}},
    {"gfx/sub/deep/", {{"bow.dc6", false}}},
};

TEST(Wildcard, ExpandsOverFoldersInNameOrder) {
  const FolderLister list = TreeLister(kTree, nullptr);
  struct Case {
    const char* pattern;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      // Letters of either case, in name order; a folder is never a match.
      {"*.dc6", {"a.dc6", "b.DC6"}},
      {"*.DC6", {"a.dc6", "b.DC6"}},
      // The folder part stays as written, the names come as on the disk.
      {"GFX/*.dc6", {"GFX/axe.dc6", "GFX/inv[1].dc6", "GFX/Sword.dc6"}},
      {"gfx/**/*.dc6",
       {"gfx/axe.dc6", "gfx/inv[1].dc6", "gfx/Sword.dc6", "gfx/sub/shield.dc6", "gfx/sub/deep/bow.dc6"}},
      {"**/b*.dc6", {"b.DC6", "gfx/sub/deep/bow.dc6"}},
      {"gfx/**", {"gfx/axe.dc6", "gfx/axe.pcx", "gfx/inv[1].dc6", "gfx/Sword.dc6", "gfx/sub/shield.dc6",
                  "gfx/sub/deep/bow.dc6"}},
      // Wildcards in a folder's part match folders only.
      {"g*/s*/*.dc6", {"gfx/sub/shield.dc6"}},
      {"?fx/axe.dc6", {"gfx/axe.dc6"}},
      {"gfx/x*.dc6", {}},
      {"missing/*.dc6", {}},
      {"gfx/*/", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandWildcard(c.pattern, list), c.files) << c.pattern;
}

TEST(Wildcard, ListsOnlyTheFoldersThePatternReaches) {
  std::vector<std::string> asked;
  const FolderLister list = TreeLister(kTree, &asked);
  EXPECT_EQ(ExpandWildcard("gfx/sub/*.dc6", list), std::vector<std::string>{"gfx/sub/shield.dc6"});
  EXPECT_EQ(asked, std::vector<std::string>{"gfx/sub/"});
}

TEST(Wildcard, ExpandsOverRealFolders) {
  testing::ScratchFolder folder;
  std::filesystem::create_directories(folder / "gfx/sub");
  for (const char* name : {"gfx/b.dc6", "gfx/A.dc6", "gfx/c.pcx", "gfx/sub/d.dc6"}) folder.WriteText(name, "x");
  const std::string root = std::string(folder.path()) + "/";
  const FolderLister list = [](const std::string& name) {
    std::vector<platform::FolderEntry> entries;
    EXPECT_EQ(platform::ListFolder(name, entries), 0) << name;
    return entries;
  };
  EXPECT_EQ(ExpandWildcard(root + "gfx/**/*.dc6", list),
            (std::vector<std::string>{root + "gfx/A.dc6", root + "gfx/b.dc6", root + "gfx/sub/d.dc6"}));
  std::vector<platform::FolderEntry> entries;
  EXPECT_NE(platform::ListFolder(root + "none/", entries), 0);
}

}  // namespace
}  // namespace tilecast
