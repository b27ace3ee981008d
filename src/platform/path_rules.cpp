#include "platform/path_rules.h"

#include <array>

namespace tilecast::platform {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasDriveLetter(std::string_view name) { return name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// The device names, and the ports that take a digit (Windows counts the
// superscripts ¹ ² ³, in UTF-8 here, as digits too).
constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::array<std::string_view, 2> kPorts = {"COM", "LPT"};
constexpr std::array<std::string_view, 3> kSuperscriptDigits = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

bool IsPortNumber(std::string_view text) {
  if (text.size() == 1) return text[0] >= '1' && text[0] <= '9';
  for (std::string_view digit : kSuperscriptDigits)
    if (text == digit) return true;
  return false;
}

bool IsDeviceStem(std::string_view stem) {
  for (std::string_view device : kDevices)
    if (EqualsIgnoringCase(stem, device)) return true;
  for (std::string_view port : kPorts)
    if (stem.size() > port.size() && EqualsIgnoringCase(stem.substr(0, port.size()), port) &&
        IsPortNumber(stem.substr(port.size())))
      return true;
  return false;
}

}  // namespace

bool IsFolderSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); }

std::size_t FileNameStart(std::string_view name, PathStyle style) {
  for (std::size_t at = name.size(); at > 0; --at)
    if (IsFolderSeparator(name[at - 1], style)) return at;
  return style == PathStyle::kWindows && HasDriveLetter(name) ? 2 : 0;
}

std::string FolderOf(const std::string& name) { return name.substr(0, FileNameStart(name)); }

bool IsAbsolutePath(std::string_view name, PathStyle style) {
  if (name.empty()) return false;
  // "\x" and "\\server\share" are both rooted; "c:x" has a drive's own current folder.
  return IsFolderSeparator(name[0], style) || (style == PathStyle::kWindows && HasDriveLetter(name));
}

bool IsReservedDeviceName(std::string_view name, PathStyle style) {
  if (style != PathStyle::kWindows) return false;
  std::string_view stem = name.substr(FileNameStart(name, style));
  // The device is named by what stands before the first dot or colon, blanks
  // at its end ignored ("nul .txt", "nul:").
  stem = stem.substr(0, stem.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return IsDeviceStem(stem);
}

std::string FoldedName(std::string_view name, PathStyle style) {
  std::string folded(name);
  if (style == PathStyle::kWindows)
    for (char& c : folded) c = AsciiUpper(c);
  return folded;
}

}  // namespace tilecast::platform
