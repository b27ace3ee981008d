#include "common/file_names.h"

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
    if (platform::IsFolderSeparator(name[position]) || position == 0) return;
    if (name[position] == '.') {
      name.resize(position);
      return;
    }
  }
}

namespace {

// `file` inside `folder`, with a separator between them unless the folder's
// name ends in one already (or, on Windows, in a drive's colon).
std::string InFolder(const std::string& folder, const std::string& file) {
  if (platform::FileNameStart(folder) == folder.size()) return folder + file;
  return folder + (platform::kNativePathStyle == platform::PathStyle::kWindows ? "\\" : "/") + file;
}

}  // namespace

void FormOutputName(ConversionState& state, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string name = FormatText(format, args);
  va_end(args);
  if (!state.output_dir.empty()) name = InFolder(state.output_dir, FileNameOf(name));
  // The name and its terminating zero must fit the name buffer.
  if (name.size() + 1 > kOutputNameCapacity) FatalError("File name too long\n");
  state.output_name = std::move(name);
}

std::string FolderOf(const std::string& name) { return name.substr(0, platform::FileNameStart(name)); }

std::string FileNameOf(const std::string& name) { return name.substr(FolderOf(name).size()); }

}  // namespace tilecast
