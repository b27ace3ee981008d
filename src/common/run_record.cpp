#include "common/run_record.h"

#include "common/fatal_error.h"

namespace tilecast {

void RunRecord::AddGiven(const std::string& name) {
  platform::FileIdentity identity;
  // The file whose bytes are read: links are followed.
  if (platform::IdentityOf(name, true, identity)) given_.push_back(Known{identity, name});
}

void RunRecord::BeginInput(const std::string& input_name) {
  group_.Abandon();
  input_ = input_name;
}

std::unique_ptr<OutputFile> RunRecord::Create(const std::string& name, std::uint64_t size_hint) {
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

void RunRecord::CommitInput() {
  const std::vector<std::string> names = group_.Names();
  group_.Publish();
  for (const std::string& name : names) {
    platform::FileIdentity identity;
    if (platform::IdentityOf(name, false, identity)) written_.push_back(Known{identity, input_});
  }
}

}  // namespace tilecast
