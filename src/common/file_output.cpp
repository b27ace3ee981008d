#include "common/file_output.h"

#include <algorithm>
#include <cstdint>

#include "common/fatal_error.h"
#include "common/file_names.h"

namespace tilecast {
namespace {

// Below this size a file is written without reserving its space: the forced
// flush that the reservation avoids costs little for it.
constexpr std::uint64_t kReserveFrom = std::uint64_t{1} << 20;

// A window no larger than the file needs, so that small files cost no large allocation.
std::size_t WindowFor(std::uint64_t size_hint) {
  if (size_hint == 0) return OutputSink::kDefaultWindow;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(size_hint, 4096, OutputSink::kDefaultWindow));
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

void OutputGroup::Publish() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const platform::ErrorNumber error = files_[i].file->Publish();
    if (error == 0) continue;
    // The ones already in place go back, the latest first.
    for (std::size_t back = i; back-- > 0;) files_[back].file->Restore();
    const std::string name = files_[i].name;
    Abandon();
    FatalError(SystemErrorDetail(error), "Cannot write %s\n", name.c_str());
  }
  for (Staged& staged : files_) staged.file->Settle();
  files_.clear();
}

void OutputGroup::Abandon() noexcept {
  for (Staged& staged : files_) staged.file->Abandon();
  files_.clear();
}

std::vector<std::string> OutputGroup::Names() const {
  std::vector<std::string> names;
  for (const Staged& staged : files_) names.push_back(staged.name);
  return names;
}

void RunOutputs::AddGiven(const std::string& name) {
  platform::FileIdentity identity;
  // The file whose bytes are read: links are followed.
  if (platform::IdentityOf(name, true, identity)) given_.push_back(Known{identity, name});
}

void RunOutputs::BeginInput(const std::string& input_name) {
  group_.Abandon();
  input_ = input_name;
}

std::unique_ptr<OutputFile> RunOutputs::Create(const std::string& name, std::uint64_t size_hint) {
  // What the name stands for now: the entry that would be replaced (a link itself, not its target).
  platform::FileIdentity identity;
  if (platform::IdentityOf(name, false, identity)) {
    for (const Known& given : given_)
      if (given.identity == identity)
        FatalError(ErrorDetail("It is " + given.name + ", which this run was given; nothing of " + input_ +
                               " is written"),
                   "Cannot write %s\n", name.c_str());
    for (const Known& written : written_)
      if (written.identity == identity)
        FatalError(ErrorDetail("An earlier input of this run, " + written.name + ", wrote it; nothing of " +
                               input_ + " is written"),
                   "Cannot write %s\n", name.c_str());
  }
  return std::make_unique<AtomicFileSink>(name, size_hint, &group_);
}

void RunOutputs::CommitInput() {
  const std::vector<std::string> names = group_.Names();
  group_.Publish();
  for (const std::string& name : names) {
    platform::FileIdentity identity;
    if (platform::IdentityOf(name, false, identity)) written_.push_back(Known{identity, input_});
  }
}

std::unique_ptr<OutputFile> CreateOutputFileFor(ConversionState& state, const char* extension, std::uint64_t size_hint) {
  StripExtension(state.input_name);
  FormOutputName(state, "%s.%s", state.input_name.c_str(), extension);
  return CreateOutputFile(state.output_folder, state.output_name, size_hint);
}

void MakeOutputFolder(const std::string& folder) {
  if (const platform::ErrorNumber error = platform::MakeFolders(folder); error != 0)
    FatalError(SystemErrorDetail(error), "Cannot make folder %s\n", folder.c_str());
}

}  // namespace tilecast
