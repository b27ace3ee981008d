/*
 * Collects output files in memory: each sink gathers its bytes privately and Commit moves them
 * into the folder's map, to which it holds a reference, so the folder must outlive its sinks.
 */
#include "common/output_folder.h"

#include <cstring>

namespace tilecast {
namespace {

class MemoryFile final : public OutputFile {
 public:
  MemoryFile(std::map<std::string, Bytes>& files, std::string name)
      : OutputFile(64 * 1024), files_(files), name_(std::move(name)) {}
  void Commit() override {
    // Bytes still in the window reach contents_ only through this, so it precedes the move.
    Flush();
    files_[name_] = std::move(contents_);
  }

 protected:
  void WriteAt(std::uint64_t position, ByteView bytes) override {
    // With 10 bytes held, 4 bytes at 16 grow contents_ to 20.
    const std::uint64_t end = position + bytes.size();
    if (end > contents_.size()) {
      const std::size_t old_size = contents_.size();
      contents_.resize(static_cast<std::size_t>(end));
      // A seek past the end leaves a gap; it reads as zeros, as in a file.
      if (position > old_size) std::memset(contents_.data() + old_size, 0, static_cast<std::size_t>(position) - old_size);
    }
    std::memcpy(contents_.data() + position, bytes.data(), bytes.size());
  }

 private:
  std::map<std::string, Bytes>& files_;
  std::string name_;
  Bytes contents_;
};

}  // namespace

std::unique_ptr<OutputFile> MemoryFolder::Create(const std::string& name, std::uint64_t) {
  return std::make_unique<MemoryFile>(files_, name);
}

}  // namespace tilecast
