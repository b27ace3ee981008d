#include "common/output_folder.h"

namespace tilecast {
namespace {

class MemoryFile final : public OutputFile {
 public:
  MemoryFile(std::map<std::string, Bytes>& files, std::string name)
      : OutputFile(64 * 1024), files_(files), name_(std::move(name)) {}
  void Commit() override {
    Flush();
    files_[name_] = std::move(contents_);
  }

 protected:
  void WriteAt(std::uint64_t position, ByteView bytes) override { WriteIntoBytes(contents_, position, bytes); }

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
