#include "common/file_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/fatal_error.h"
#include "common/file_names.h"

namespace tilecast {
namespace {

// Below this size a file is written without reserving its space: the forced
// flush that the reservation avoids costs little for it.
constexpr std::uint64_t kReserveFrom = std::uint64_t{1} << 20;

// The window of a large file: one huge page, which its first pass faults in at once.
constexpr std::uint64_t kLargestWindow = kHugePageSize;

// A window no larger than the file needs, so that small files cost no large allocation.
std::size_t WindowFor(std::uint64_t size_hint) {
  if (size_hint == 0) return OutputSink::kDefaultWindow;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(size_hint, 4096, kLargestWindow));
}

}  // namespace

std::unique_ptr<OutputFile> CreateOutputFile(OutputFolder* folder, const std::string& final_name,
                                             std::uint64_t size_hint) {
  if (folder != nullptr) return folder->Create(final_name, size_hint);
  return std::make_unique<AtomicFileSink>(final_name, size_hint);
}

AtomicFileSink::AtomicFileSink(std::string final_name, std::uint64_t size_hint, OutputGroup* group)
    : OutputFile(WindowFor(size_hint)),
      final_name_(std::move(final_name)),
      file_(std::make_unique<platform::ReplacementFile>()),
      group_(group) {
  if (const platform::ErrorNumber error = file_->Create(final_name_); error != 0) Fail(error);
  // Blocks written into reserved space are not left for delayed allocation,
  // which ext4 would otherwise force out when the file replaces another.
  // Without the reservation (no room, or no support) the file is written all the same.
  if (size_hint >= kReserveFrom) reserved_ = file_->Reserve(size_hint) == 0;
}

void AtomicFileSink::Fail(platform::ErrorNumber error) {
  if (file_) file_->Abandon();
  FatalError(SystemErrorDetail(error), "Cannot write %s\n", final_name_.c_str());
}

void AtomicFileSink::WriteAt(std::uint64_t position, ByteView bytes) {
  // A full disk or a file-size limit: the output cannot be completed.
  if (const platform::ErrorNumber error = file_->WriteAt(position, bytes.data(), bytes.size()); error != 0) Fail(error);
}

void AtomicFileSink::Commit() {
  // Give back the reserved space the file did not use.
  const std::uint64_t size = Size();
  if (reserved_)
    if (const platform::ErrorNumber error = file_->Truncate(size); error != 0) Fail(error);
  if (group_ == nullptr) {
    if (const platform::ErrorNumber error = file_->Publish(); error != 0) Fail(error);
    return;
  }
  if (const platform::ErrorNumber error = file_->Stage(); error != 0) Fail(error);
  group_->Take(final_name_, std::move(file_));
}

void OutputGroup::Take(std::string name, std::unique_ptr<platform::ReplacementFile> file) {
  files_.push_back(Staged{std::move(name), std::move(file)});
}

std::vector<platform::FileIdentity> OutputGroup::Publish() {
  const platform::Publication step;
  // The run is ending: nothing more takes a name.
  if (!step.Allowed() && !files_.empty()) RollBack(0, platform::Publication::EndingError());
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (const platform::ErrorNumber error = files_[i].file->Publish(); error != 0) RollBack(i, error);
  std::vector<platform::FileIdentity> placed;
  for (Staged& staged : files_) {
    if (platform::FileIdentity identity; staged.file->Identity(identity)) placed.push_back(identity);
    staged.file->Settle();
  }
  files_.clear();
  return placed;
}

void OutputGroup::RollBack(std::size_t refused, platform::ErrorNumber error) {
  // The ones already in place go back, the latest first.
  std::string stuck;
  for (std::size_t back = refused; back-- > 0;) {
    platform::ReplacementFile& file = *files_[back].file;
    const std::string kept = file.KeptName();
    if (const platform::ErrorNumber failed = file.Restore(); failed != 0)
      stuck += "; " + files_[back].name + " could not be put back (" + platform::ErrorText(failed) + ")" +
               (kept.empty() ? std::string() : ": its old file is kept as " + kept);
  }
  ErrorDetail detail = SystemErrorDetail(error);
  // The refused file's own old one, moved aside, could not come back.
  if (const std::string& kept = files_[refused].file->KeptName(); !kept.empty())
    stuck = "; its old file is kept as " + kept + stuck;
  if (refused > 0 || !stuck.empty()) {
    while (!detail.text.empty() && detail.text.back() == '\n') detail.text.pop_back();
    if (!stuck.empty())
      detail.text += stuck;
    else if (refused == 1)
      detail.text += "; the file of this input already in place was put back";
    else
      detail.text += "; the " + std::to_string(refused) + " files of this input already in place were put back";
    detail.text += '\n';
  }
  const std::string name = files_[refused].name;
  Abandon();
  FatalError(detail, "Cannot write %s\n", name.c_str());
}

void OutputGroup::Abandon() noexcept {
  for (Staged& staged : files_) staged.file->Abandon();
  files_.clear();
}

void MakeOutputFolder(const std::string& folder) {
  if (const platform::ErrorNumber error = platform::MakeFolders(folder); error != 0)
    FatalError(SystemErrorDetail(error), "Cannot make folder %s\n", folder.c_str());
}

}  // namespace tilecast
