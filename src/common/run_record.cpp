#include "common/run_record.h"

#include <optional>

#include "common/fatal_error.h"
#include "platform/path_rules.h"

namespace tilecast {
namespace {

std::optional<platform::FileIdentity> IdentityOf(const std::string& name, bool follow_links) {
  platform::FileIdentity identity;
  if (!platform::IdentityOf(name, follow_links, identity)) return std::nullopt;
  return identity;
}

}  // namespace

void RunRecord::AddGiven(const std::string& name) {
  const std::optional<platform::FileIdentity> target = IdentityOf(name, true);
  const std::optional<platform::FileIdentity> entry = IdentityOf(name, false);
  const std::lock_guard lock(mutex_);
  // The file whose bytes are read, and a link given in its place, which an output must not replace either.
  if (target) given_.emplace(*target, Known{name});
  if (entry && entry != target) given_.emplace(*entry, Known{name});
}

void RunRecord::AddRead(const std::string& name, std::size_t reader, bool own_output_may_replace) {
  const std::optional<platform::FileIdentity> target = IdentityOf(name, true);
  const std::optional<platform::FileIdentity> entry = IdentityOf(name, false);
  const std::lock_guard lock(mutex_);
  const Known read{name, reader, reader + (own_output_may_replace ? 1 : 0)};
  if (target) read_.emplace(*target, read);
  if (entry && entry != target) read_.emplace(*entry, read);
}

std::optional<platform::FileIdentity> RunRecord::Claim(const std::string& name, std::size_t writer,
                                                       const std::string& writer_name) {
  // What the name stands for now: the entry that would be replaced (a link itself, not its target).
  // A name its folder did not hold, nor this run made there, stands for nothing: no lookup.
  const std::optional<platform::FileIdentity> entry =
      platform::MayHoldFile(name) ? IdentityOf(name, false) : std::nullopt;
  const bool only_name = entry && (IdentityOf(name, true) != entry || platform::NameCountOf(name) == 1);
  const std::string key = NameKey(name);
  const std::lock_guard lock(mutex_);
  const auto refuse = [&](const std::string& reason) {
    FatalError(ErrorDetail(reason + "; nothing of " + writer_name + " is written"), "Cannot write %s\n", name.c_str());
  };
  if (entry) {
    if (const auto given = given_.find(*entry); given != given_.end())
      refuse("It is " + given->second.name + ", which this run was given");
    for (auto [at, end] = read_.equal_range(*entry); at != end; ++at)
      if (at->second.first_refused <= writer) refuse("It is " + at->second.name + ", which this run reads");
    for (auto [at, end] = written_.equal_range(*entry); at != end; ++at)
      if (at->second.input < writer) refuse("An earlier input of this run, " + at->second.name + ", wrote it");
  }
  if (!key.empty()) {
    // A name another input holds, however it was spelled, even while its file has no name yet.
    for (auto [at, end] = held_.equal_range(key); at != end; ++at)
      if (at->second.input < writer) refuse("An earlier input of this run, " + at->second.name + ", wrote it");
    held_.emplace(key, Known{writer_name, writer});
  }
  return only_name ? entry : std::nullopt;
}

void RunRecord::Settle(const std::vector<platform::FileIdentity>& placed,
                       const std::vector<platform::FileIdentity>& freed, std::size_t writer,
                       const std::string& writer_name) {
  const std::lock_guard lock(mutex_);
  // A freed identity may be a new file's next: it must not stand for the old one then.
  for (const platform::FileIdentity& identity : freed) {
    read_.erase(identity);
    written_.erase(identity);
  }
  for (const platform::FileIdentity& identity : placed) written_.emplace(identity, Known{writer_name, writer});
}

std::string RunRecord::NameKey(const std::string& name) {
  const std::size_t start = platform::FileNameStart(name);
  const std::string folder = name.substr(0, start);
  std::string identity;
  {
    const std::lock_guard lock(mutex_);
    if (const auto known = folders_.find(folder); known != folders_.end()) identity = known->second;
  }
  if (identity.empty()) {
    // "sub/." and "." rather than "sub/" and "": the folder itself on every system.
    const std::optional<platform::FileIdentity> found = IdentityOf(folder + ".", true);
    if (!found) return {};
    identity = std::to_string(found->device) + ":" + std::to_string(found->inode);
    const std::lock_guard lock(mutex_);
    folders_.emplace(folder, identity);
  }
  return identity + "/" + platform::FoldedName(std::string_view(name).substr(start));
}

void RunRecord::Release(std::size_t writer) noexcept {
  const std::lock_guard lock(mutex_);
  std::erase_if(held_, [writer](const auto& held) { return held.second.input == writer; });
}

std::unique_ptr<OutputFile> InputFiles::Create(const std::string& name, std::uint64_t size_hint) {
  if (const std::optional<platform::FileIdentity> freed = record_.Claim(name, input_, input_name_))
    freed_.push_back(*freed);
  return std::make_unique<AtomicFileSink>(name, size_hint, &group_);
}

void InputFiles::Commit() {
  const std::vector<platform::FileIdentity> placed = group_.Publish();
  committed_ = true;
  record_.Settle(placed, freed_, input_, input_name_);
}

void InputFiles::Abandon() noexcept {
  group_.Abandon();
  if (!committed_) record_.Release(input_);
}

}  // namespace tilecast
