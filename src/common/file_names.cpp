#include "common/file_names.h"

#include <algorithm>
#include <cstdarg>

#include "common/fatal_error.h"
#include "platform/path_rules.h"

namespace tilecast {

void StripExtension(std::string& name) {
  const std::size_t length = name.size();
  if (length <= 1) return;
  if (name[length - 1] == '.') {
    name.resize(length - 1);
    return;
  }
  for (std::size_t position = length - 2;; --position) {
    // Tested before the dot, so ".pcx" stays whole, "a.b/c" stops at the slash, and position
    // cannot wrap below 0.
    if (platform::IsFolderSeparator(name[position]) || position == 0) return;
    if (name[position] == '.') {
      name.resize(position);
      return;
    }
  }
}

std::string InFolder(const std::string& folder, const std::string& file) {
  if (platform::FileNameStart(folder) == folder.size()) return folder + file;
  return folder + (platform::kNativePathStyle == platform::PathStyle::kWindows ? "\\" : "/") + file;
}

std::string FormOutputName(const RunSettings& state, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string name = FormatText(format, args);
  va_end(args);
  if (!state.output_dir.empty()) name = InFolder(state.output_dir, FileNameOf(name));
  // The name and its terminating zero must fit the name buffer.
  if (name.size() + 1 > kOutputNameCapacity) FatalError("File name too long\n");
  return name;
}

std::string OutputNameFor(const RunSettings& state, std::string input_name, const char* extension) {
  StripExtension(input_name);
  return FormOutputName(state, "%s.%s", input_name.c_str(), extension);
}

std::string FileNameOf(const std::string& name) { return name.substr(FolderOf(name).size()); }

std::vector<std::string> TagFileBases(const std::string& base, const std::vector<std::string>& tags) {
  std::vector<std::string> bases;
  for (const std::string& tag : tags) {
    std::string safe;
    for (const char c : tag) {
      const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      safe.push_back(kept ? c : '_');
    }
    const std::string first = base + "-" + (safe.empty() ? "tag" : safe);
    std::string name = first;
    for (int n = 2; std::find(bases.begin(), bases.end(), name) != bases.end(); ++n) name = first + "-" + std::to_string(n);
    bases.push_back(name);
  }
  return bases;
}

}  // namespace tilecast
