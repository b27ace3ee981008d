// One seekable output sink shared by the file writer and the in-memory writer.
//
// Writes land in a window of memory that covers a stretch of the output; the
// window is handed to the backend when it fills or when a seek leaves it. A
// seek back inside the window (the DC6 writer patching a block header it has
// just written) costs nothing. Encoders may ask for room with Reserve and
// fill it directly, which keeps their inner loops free of per-byte calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace tilecast {

class OutputSink {
 public:
  static constexpr std::size_t kDefaultWindow = std::size_t{1} << 20;

  explicit OutputSink(std::size_t window_size = kDefaultWindow);
  virtual ~OutputSink() = default;
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  void Put(std::uint8_t byte) {
    if (cursor_ == window_.size()) Flush();
    window_[cursor_++] = byte;
    if (cursor_ > filled_) filled_ = cursor_;
  }
  void PutU32LE(std::uint32_t value);
  void Write(ByteView bytes);

  // Room for at least `count` bytes at the current position; Commit says how many were used.
  std::uint8_t* Reserve(std::size_t count);
  void Commit(std::size_t used) {
    cursor_ += used;
    if (cursor_ > filled_) filled_ = cursor_;
  }

  std::uint64_t Tell() const { return window_start_ + cursor_; }
  void Seek(std::uint64_t position);

  // Hands every pending byte to the backend.
  void Flush();

  // The length of the output: one past the furthest byte written.
  std::uint64_t Size() {
    Flush();
    return size_;
  }

 protected:
  // Stores `bytes` at `position` of the output, growing it as needed.
  virtual void WriteAt(std::uint64_t position, ByteView bytes) = 0;

 private:
  // Kept out of line: the common path of Reserve is one comparison.
  [[gnu::noinline]] void MakeRoom(std::size_t count);

  Bytes window_;
  std::uint64_t window_start_ = 0;  // output position of window_[0]
  std::size_t cursor_ = 0;          // current position inside the window
  std::size_t filled_ = 0;          // window bytes that hold output
  std::uint64_t size_ = 0;          // furthest output position handed to the backend
};

// An output that becomes visible under its name only when it is committed
// complete; one dropped before that leaves nothing behind.
class OutputFile : public OutputSink {
 public:
  using OutputSink::OutputSink;
  virtual void Commit() = 0;
};

// Collects the whole output in memory.
class MemorySink final : public OutputSink {
 public:
  explicit MemorySink(std::size_t window_size = 64 * 1024) : OutputSink(window_size) {}
  // Everything written so far.
  const Bytes& Contents();

 protected:
  void WriteAt(std::uint64_t position, ByteView bytes) override;

 private:
  Bytes contents_;
};

// Keeps nothing: for measuring encoders without the cost of storing their output (Size still counts).
class CountingSink final : public OutputSink {
 public:
  explicit CountingSink(std::size_t window_size = 64 * 1024) : OutputSink(window_size) {}

 protected:
  void WriteAt(std::uint64_t, ByteView) override {}
};

}  // namespace tilecast
