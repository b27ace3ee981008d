// Output files that appear whole or not at all.
//
// Bytes go to a temporary file beside the final one; Commit closes it and
// renames it over the final name. Until then an existing file of that name is
// untouched, and a sink dropped without Commit (an error on the way) removes
// its temporary file.
#pragma once

#include <string>

#include <memory>

#include "common/output_folder.h"
#include "common/output_sink.h"

namespace tilecast {

class AtomicFileSink final : public OutputFile {
 public:
  // Ends the run with "Cannot write %s\n" when the temporary file cannot be made.
  // `size_hint`, when not 0, is the most the file will hold: its space is
  // reserved up front, which spares the file system a forced flush when the
  // file is renamed over an existing one.
  explicit AtomicFileSink(std::string final_name, std::uint64_t size_hint = 0);
  ~AtomicFileSink() override;

  // Flushes, closes and renames into place; "Cannot write %s\n" on any failure.
  void Commit() override;

 protected:
  void WriteAt(std::uint64_t position, ByteView bytes) override;

 private:
  [[noreturn]] void Fail();
  void Discard();

  std::string final_name_;
  std::string temp_name_;
  int fd_ = -1;
  bool reserved_ = false;
};

// A new output file of that name: in `folder` when one is given, else an
// AtomicFileSink in the file system.
std::unique_ptr<OutputFile> CreateOutputFile(OutputFolder* folder, const std::string& final_name,
                                             std::uint64_t size_hint);

}  // namespace tilecast
