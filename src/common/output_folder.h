// Where a conversion's output files go. The program writes into the file
// system (AtomicFileSink); tests and fuzz targets collect the files in memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/output_sink.h"

namespace tilecast {

class OutputFolder {
 public:
  virtual ~OutputFolder() = default;
  // A new file of that name; it appears only when committed.
  virtual std::unique_ptr<OutputFile> Create(const std::string& name, std::uint64_t size_hint) = 0;
  // The conversion reads this file besides its input (a sheet, a source DC6),
  // so no output of the run may replace it; with `own_output_may_replace`, the
  // input's own outputs may (a sprite rebuilt over the DC6 it was made from).
  virtual void Reads(const std::string& /*name*/, bool /*own_output_may_replace*/) {}
};

// Keeps every committed file in memory, by name; a file committed again replaces the earlier one.
class MemoryFolder final : public OutputFolder {
 public:
  std::unique_ptr<OutputFile> Create(const std::string& name, std::uint64_t size_hint) override;
  const std::map<std::string, Bytes>& Files() const { return files_; }

 private:
  std::map<std::string, Bytes> files_;
};

}  // namespace tilecast
