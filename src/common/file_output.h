// Output files that appear whole or not at all.
//
// Bytes go to a new file beside the final one (unnamed while it is written,
// where the system allows); Commit puts it in place of the final name. Until
// then an existing file of that name is untouched, and a sink dropped without
// Commit (an error on the way) leaves nothing behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/output_folder.h"
#include "common/output_sink.h"
#include "common/state.h"
#include "platform/platform.h"

namespace tilecast {

class OutputGroup;

class AtomicFileSink final : public OutputFile {
 public:
  // Ends the run with "Cannot write %s\n" and the system's reason when the new
  // file cannot be made, or when an existing file of the name is one the user
  // may not write. `size_hint`, when not 0, is the most the file will hold: its
  // space is reserved up front, which spares the file system a forced flush
  // when the file is renamed over an existing one. With a `group`, Commit
  // hands the finished file to it, which puts it in place with the others.
  explicit AtomicFileSink(std::string final_name, std::uint64_t size_hint = 0, OutputGroup* group = nullptr);
  ~AtomicFileSink() override = default;

  // Flushes and puts the file in place (or hands it to the group); "Cannot
  // write %s\n" and the reason on any failure.
  void Commit() override;

 protected:
  void WriteAt(std::uint64_t position, ByteView bytes) override;

 private:
  [[noreturn]] void Fail(platform::ErrorNumber error);

  std::string final_name_;
  std::unique_ptr<platform::ReplacementFile> file_;
  OutputGroup* group_;
  bool reserved_ = false;
};

// The finished files of one input, put in place together: none replaces
// anything before all are complete, and when one cannot take its name the
// ones already in place are put back.
//
// The life of a group; each arrow is one call:
//
//   kCollecting --Take--> kCollecting        (one more staged file)
//   kCollecting --Publish--> kNone           (every file in place, the replaced ones removed)
//   kCollecting --Publish, a file refused--> kNone through RollBack
//                                            (the ones in place put back, the rest dropped)
//   kCollecting --Abandon--> kNone           (every staged file dropped)
//
// Publish is one platform::Publication: a request to end the run waits until
// the group is whole, new or put back.
class OutputGroup {
 public:
  OutputGroup() = default;
  OutputGroup(const OutputGroup&) = delete;
  OutputGroup& operator=(const OutputGroup&) = delete;
  ~OutputGroup() { Abandon(); }

  void Take(std::string name, std::unique_ptr<platform::ReplacementFile> file);
  // "Cannot write %s\n" and the reason when a file cannot take its name,
  // after the others are put back as they were; the reason then also says
  // how many were put back, and names any that could not be and where its old
  // file is kept. Returns the identities of the files now in place (those the
  // system gave one), read from the files themselves rather than by name.
  std::vector<platform::FileIdentity> Publish();
  // Drops the files not yet in place.
  void Abandon() noexcept;

 private:
  [[noreturn]] void RollBack(std::size_t refused, platform::ErrorNumber error);

  struct Staged {
    std::string name;
    std::unique_ptr<platform::ReplacementFile> file;
  };
  std::vector<Staged> files_;
};

// A new output file of that name: in `folder` when one is given, else an
// AtomicFileSink in the file system.
std::unique_ptr<OutputFile> CreateOutputFile(OutputFolder* folder, const std::string& final_name,
                                             std::uint64_t size_hint);

// Makes the -o folder, and the folders on its way, before anything is
// written into it; "Cannot make folder %s\n" and the reason when it cannot be
// made (a file of its name stands in the way, no permission).
void MakeOutputFolder(const std::string& folder);

}  // namespace tilecast
