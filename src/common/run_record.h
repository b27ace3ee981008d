// The one record of a run, shared by every input and every thread: the files
// it was given, the files its inputs read and the outputs they wrote or are
// writing, so that no output of one input destroys a file the run was given,
// a file it reads, or another input's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/file_output.h"
#include "common/output_folder.h"
#include "platform/platform.h"

namespace tilecast {

struct IdentityHash {
  std::size_t operator()(const platform::FileIdentity& identity) const noexcept {
    return std::hash<std::uint64_t>()(identity.inode * 31 + identity.device);
  }
};

// Inputs are numbered in the order given: what an input does counts against
// later ones alone (and itself), as when they run one after the other.
class RunRecord {
 public:
  // A file the run was given: an input or the palette. Both the name's own
  // entry (a link itself) and the file it names are kept.
  void AddGiven(const std::string& name);
  // A file that input `reader` reads besides itself (a manifest's sheet or
  // source DC6, an export's image): outputs of later inputs may not replace
  // it, nor the reader's own unless `own_output_may_replace`.
  void AddRead(const std::string& name, std::size_t reader, bool own_output_may_replace);
  // FatalError "Cannot write NAME" with the reason when `name` may not be an
  // output of input `writer`; otherwise the name is held for it. The
  // identity of the file the output will free by replacing it (the file's
  // only name, or a link), which the system may give to a new file afterwards.
  std::optional<platform::FileIdentity> Claim(const std::string& name, std::size_t writer,
                                              const std::string& writer_name);
  // The files of `placed` are now in place, written by `writer`; the files of
  // `freed` are gone (a rebuilt sprite's own source) and no longer known.
  void Settle(const std::vector<platform::FileIdentity>& placed, const std::vector<platform::FileIdentity>& freed,
              std::size_t writer, const std::string& writer_name);
  // Input `writer` wrote nothing: the names it held are free again.
  void Release(std::size_t writer) noexcept;

 private:
  // A name that stands for one place in the file system however it is
  // spelled: the identity of its folder and its own name as the system
  // compares names. Empty when the folder cannot be found.
  std::string NameKey(const std::string& name);

  struct Known {
    std::string name;  // the given or read file's name, or the input that wrote the file
    std::size_t input = 0;
    std::size_t first_refused = 0;  // of a read file: the first input whose outputs may not replace it
  };
  using ByIdentity = std::unordered_multimap<platform::FileIdentity, Known, IdentityHash>;

  std::mutex mutex_;
  ByIdentity given_;
  ByIdentity read_;
  ByIdentity written_;
  std::unordered_multimap<std::string, Known> held_;  // outputs by NameKey, staged or written
  std::unordered_map<std::string, std::string> folders_;  // a folder's name -> its identity, as NameKey writes it
};

// One input's view of the file system: its outputs wait in one group until it
// has converted, each claimed in the run's record first.
class InputFiles final : public OutputFolder {
 public:
  InputFiles(RunRecord& record, std::size_t input, std::string input_name)
      : record_(record), input_(input), input_name_(std::move(input_name)) {}
  ~InputFiles() override { Abandon(); }

  std::unique_ptr<OutputFile> Create(const std::string& name, std::uint64_t size_hint) override;
  void Reads(const std::string& name, bool own_output_may_replace) override {
    record_.AddRead(name, input_, own_output_may_replace);
  }
  // Puts the input's files in place; FatalError as OutputGroup::Publish.
  void Commit();
  // Drops what is not in place and frees the names held.
  void Abandon() noexcept;

 private:
  RunRecord& record_;
  std::size_t input_;
  std::string input_name_;
  OutputGroup group_;
  std::vector<platform::FileIdentity> freed_;  // of the files its outputs replace
  bool committed_ = false;
};

}  // namespace tilecast
