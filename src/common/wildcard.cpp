#include "common/wildcard.h"

#include <algorithm>
#include <cstdint>

#include "platform/path_rules.h"

namespace tilecast {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the UTF-8 character that starts at `at`: a lead byte and the
// continuation bytes behind it; a stray byte counts as a character of its own.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  while (at + length < text.size() && (static_cast<std::uint8_t>(text[at + length]) & 0xC0) == 0x80) ++length;
  return length;
}

bool SameCharacter(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Name order as a folder listing shows it: letters of either case together.
bool ComesBefore(const std::string& a, const std::string& b) {
  const auto lower = [](char c) { return AsciiLower(c); };
  std::string folded_a(a.size(), '\0'), folded_b(b.size(), '\0');
  std::transform(a.begin(), a.end(), folded_a.begin(), lower);
  std::transform(b.begin(), b.end(), folded_b.begin(), lower);
  return folded_a != folded_b ? folded_a < folded_b : a < b;
}

struct PatternPart {
  std::string text;
  std::string separator;  // as written after it; empty for the last part
};

class Expansion {
 public:
  Expansion(std::vector<PatternPart> parts, const FolderLister& list) : parts_(std::move(parts)), list_(list) {}

  void From(const std::string& folder, std::size_t part, std::vector<std::string>& found) const {
    const PatternPart& here = parts_[part];
    const bool last = part + 1 == parts_.size();
    if (here.text == "**") {
      // No folder at all first, then each folder below in turn.
      if (last)
        AddFiles(folder, "*", found);
      else
        From(folder, part + 1, found);
      for (const std::string& sub : Entries(folder, "*", true)) From(folder + sub + Separator(part), part, found);
      return;
    }
    if (last) {
      AddFiles(folder, here.text, found);
      return;
    }
    if (!HasWildcard(here.text)) {
      From(folder + here.text + here.separator, part + 1, found);
      return;
    }
    for (const std::string& sub : Entries(folder, here.text, true)) From(folder + sub + here.separator, part + 1, found);
  }

 private:
  // After a folder that `**` went into: the separator written after `**`
  // (ExpandWildcard gives a last `**` the one written before it).
  const std::string& Separator(std::size_t part) const { return parts_[part].separator; }

  void AddFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& found) const {
    for (const std::string& name : Entries(folder, pattern, false)) found.push_back(folder + name);
  }

  std::vector<std::string> Entries(const std::string& folder, const std::string& pattern, bool folders) const {
    std::vector<std::string> names;
    for (const platform::FolderEntry& entry : list_(folder))
      if (entry.is_folder == folders && MatchesWildcard(pattern, entry.name)) names.push_back(entry.name);
    std::sort(names.begin(), names.end(), ComesBefore);
    return names;
  }

  std::vector<PatternPart> parts_;
  const FolderLister& list_;
};

}  // namespace

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

namespace {

bool MatchesWhole(std::string_view pattern, std::string_view name) {
  // Each `*` takes as little as it can, and one more character each time the
  // rest fails: the last `*` seen is the only one that ever needs to give
  // way, so the work is at most the pattern's length times the name's.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    const std::size_t here = CharacterLength(name, n);
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_name = n;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t wanted = CharacterLength(pattern, p);
      if (pattern[p] == '?' || SameCharacter(pattern.substr(p, wanted), name.substr(n, here))) {
        p += pattern[p] == '?' ? 1 : wanted;
        n += here;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    star_name += CharacterLength(name, star_name);
    p = star;
    n = star_name;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (MatchesWhole(pattern, name)) return true;
  // As cmd takes it, an ending ".*" also stands for no extension at all: *.* is every file.
  return pattern.ends_with(".*") && name.find('.') == std::string_view::npos &&
         MatchesWhole(pattern.substr(0, pattern.size() - 2), name);
}

std::vector<std::string> ExpandWildcard(const std::string& pattern, const FolderLister& list) {
  // The folder part before the first wildcard is kept exactly as written.
  const std::size_t first_wildcard = pattern.find_first_of("*?");
  if (first_wildcard == std::string::npos) return {};
  const std::size_t kept = platform::FileNameStart(std::string_view(pattern).substr(0, first_wildcard));
  std::vector<PatternPart> parts;
  std::size_t start = kept;
  for (std::size_t i = kept; i <= pattern.size(); ++i) {
    if (i < pattern.size() && !platform::IsFolderSeparator(pattern[i])) continue;
    std::size_t end = i;
    while (end < pattern.size() && platform::IsFolderSeparator(pattern[end])) ++end;
    parts.push_back(PatternPart{pattern.substr(start, i - start), pattern.substr(i, end - i)});
    start = end;
    i = end > i ? end - 1 : i;
  }
  // A pattern that ends in a separator names a folder: no file matches it.
  if (parts.back().text.empty()) return {};
  // The folders below a last `**` are joined as the pattern joins its own.
  if (parts.back().text == "**") {
    if (parts.size() > 1)
      parts.back().separator = parts[parts.size() - 2].separator;
    else if (kept > 0 && platform::IsFolderSeparator(pattern[kept - 1]))
      parts.back().separator = pattern.substr(kept - 1, 1);
    else
      parts.back().separator.assign(1, platform::kNativePathStyle == platform::PathStyle::kWindows ? '\\' : '/');
  }
  std::vector<std::string> found;
  Expansion(std::move(parts), list).From(pattern.substr(0, kept), 0, found);
  return found;
}

std::vector<std::string> ExpandInputNames(const std::vector<std::string>& names) {
  if constexpr (platform::kNativePathStyle != platform::PathStyle::kWindows) return names;
  const FolderLister list = [](const std::string& folder) {
    std::vector<platform::FolderEntry> entries;
    // A folder that cannot be listed holds no match.
    if (platform::ListFolder(folder, entries) != 0) entries.clear();
    return entries;
  };
  std::vector<std::string> expanded;
  for (const std::string& name : names) {
    std::vector<std::string> matches = HasWildcard(name) ? ExpandWildcard(name, list) : std::vector<std::string>();
    if (matches.empty())
      expanded.push_back(name);
    else
      expanded.insert(expanded.end(), matches.begin(), matches.end());
  }
  return expanded;
}

}  // namespace tilecast
