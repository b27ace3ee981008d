// Input files: loaded whole, or read in pieces into one reused buffer, never
// mapped: a file cut short while it is read gives an error report, not a signal.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/byte_source.h"
#include "common/bytes.h"
#include "common/fatal_error.h"
#include "platform/platform.h"

namespace tilecast {

// The whole file, or nothing when it cannot be opened, is not a regular file
// (a folder, a FIFO, a device), is empty, cannot be given memory or cannot be
// read whole. Prints nothing; on failure `reason`, when given, receives a
// detail line saying why (the system's words where the system refused).
std::optional<Bytes> LoadFileData(const std::string& file_name, ErrorDetail* reason = nullptr);

// True when the reason a file could not be read is that it does not exist (or a folder on its way).
bool IsMissingFile(const ErrorDetail& reason);

// False when `file` is reached through a link that leads out of `folder` (""
// for the current one): what it stands for, every link followed, lies
// elsewhere. True when either stands for nothing: opening the file says why.
bool LiesInFolder(const std::string& file, const std::string& folder);

// A file read forward through one reused window: each byte of a forward pass
// is read from the file once, however the requests overlap (a block header,
// then the block from the header's end; a piece, then the piece from where
// its reader stopped), as the bytes still ahead in the window are kept.
class FileWindow final : public ByteSource {
 public:
  // Requests smaller than this read this much: one system call serves many
  // block headers and blocks, and a piece of image data asked again from
  // where its reader stopped is mostly in hand.
  static constexpr std::size_t kWindow = std::size_t{2} << 20;

  // Nothing, with the reason in `reason`, when the file cannot be opened, is
  // not a regular file or is empty (the reasons LoadFileData gives). Prints nothing.
  static std::unique_ptr<FileWindow> Open(const std::string& file_name, ErrorDetail* reason = nullptr);

  std::uint64_t Size() const override { return file_.Size(); }
  // "File not found %s\n" with the reason when bytes below the size cannot be read.
  ByteView Read(std::uint64_t offset, std::size_t count) override;
  // From the window where it holds them, else into a buffer of their own.
  ByteView ReadAside(std::uint64_t offset, std::size_t count) override;
  // What the window holds copied, the rest read straight into `out`, with no window between.
  void ReadInto(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;
  // The bytes read from the file so far.
  std::uint64_t BytesRead() const { return bytes_read_; }

 private:
  explicit FileWindow(std::string name) : name_(std::move(name)) {}
  void Fill(std::uint64_t offset, std::size_t count);
  // `count` cut to the bytes the file holds from `offset` on.
  std::size_t InFile(std::uint64_t offset, std::size_t count) const;
  bool Holds(std::uint64_t offset, std::size_t count) const;
  void ReadExactly(std::uint64_t offset, std::uint8_t* out, std::size_t count);
  // The same, the bytes not counted in bytes_read_: several threads may read at once.
  void ReadFromFile(std::uint64_t offset, std::uint8_t* out, std::size_t count);

  std::string name_;
  platform::InputFile file_;
  Bytes buffer_;
  std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_length_ = 0;   // bytes of buffer_ that hold the file
  Bytes aside_;                     // the last ReadAside not served by the window
  std::uint64_t bytes_read_ = 0;
};

}  // namespace tilecast
