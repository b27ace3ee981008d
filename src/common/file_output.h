// Output files that appear whole or not at all.
//
// Bytes go to a new file beside the final one (unnamed while it is written,
// where the system allows); Commit puts it in place of the final name. Until
// then an existing file of that name is untouched, and a sink dropped without
// Commit (an error on the way) leaves nothing behind.
#pragma once

#include <memory>
#include <string>

#include "common/output_folder.h"
#include "common/output_sink.h"
#include "common/state.h"
#include "platform/platform.h"

namespace tilecast {

class AtomicFileSink final : public OutputFile {
 public:
  // Ends the run with "Cannot write %s\n" and the system's reason when the new
  // file cannot be made, or when an existing file of the name is one the user
  // may not write. `size_hint`, when not 0, is the most the file will hold: its
  // space is reserved up front, which spares the file system a forced flush
  // when the file is renamed over an existing one.
  explicit AtomicFileSink(std::string final_name, std::uint64_t size_hint = 0);
  ~AtomicFileSink() override = default;

  // Flushes and puts the file in place; "Cannot write %s\n" and the reason on any failure.
  void Commit() override;

 protected:
  void WriteAt(std::uint64_t position, ByteView bytes) override;

 private:
  [[noreturn]] void Fail(platform::ErrorNumber error);

  std::string final_name_;
  platform::ReplacementFile file_;
  bool reserved_ = false;
};

// A new output file of that name: in `folder` when one is given, else an
// AtomicFileSink in the file system.
std::unique_ptr<OutputFile> CreateOutputFile(OutputFolder* folder, const std::string& final_name,
                                             std::uint64_t size_hint);

// The one output file of a conversion: the input's name with its extension
// replaced by `extension` becomes state.output_name.
std::unique_ptr<OutputFile> CreateOutputFileFor(ConversionState& state, const char* extension, std::uint64_t size_hint);

}  // namespace tilecast
