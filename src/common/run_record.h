// What a run has been given and has written, so that no output of one input
// destroys a file the run was given or another input's output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/file_output.h"
#include "common/output_folder.h"
#include "platform/platform.h"

namespace tilecast {

// The file system as the run's output folder. Every output of an input waits
// in one group until the input has converted; an output that is one of the
// files the run was given (by identity, whatever name it goes by), or that an
// earlier input wrote, is refused for that input, so that a run never
// destroys what it was given or what it made.
class RunRecord final : public OutputFolder {
 public:
  // A file the run was given: an input or the palette.
  void AddGiven(const std::string& name);
  void BeginInput(const std::string& input_name);
  std::unique_ptr<OutputFile> Create(const std::string& name, std::uint64_t size_hint) override;
  // Puts the input's files in place; FatalError as OutputGroup::Publish.
  void CommitInput();
  void AbandonInput() noexcept { group_.Abandon(); }

 private:
  struct Known {
    platform::FileIdentity identity;
    std::string name;  // the given file's name, or the input that wrote the file
  };
  std::vector<Known> given_;
  std::vector<Known> written_;
  std::string input_;
  OutputGroup group_;
};

}  // namespace tilecast
