#include "common/output_sink.h"

#include <algorithm>
#include <cstring>

namespace tilecast {

OutputSink::OutputSink(std::size_t window_size) { window_.resize(std::max<std::size_t>(window_size, 64)); }

void OutputSink::PutU32LE(std::uint32_t value) {
  std::uint8_t* room = Reserve(4);
  StoreU32LE(room, value);
  Commit(4);
}

void OutputSink::Write(ByteView bytes) {
  while (!bytes.empty()) {
    if (cursor_ == window_.size()) Flush();
    const std::size_t count = std::min(bytes.size(), window_.size() - cursor_);
    std::memcpy(window_.data() + cursor_, bytes.data(), count);
    Commit(count);
    bytes = bytes.subspan(count);
  }
}

std::uint8_t* OutputSink::Reserve(std::size_t count) {
  if (window_.size() - cursor_ < count) MakeRoom(count);
  return window_.data() + cursor_;
}

void OutputSink::MakeRoom(std::size_t count) {
  Flush();
  // A request larger than the whole window grows it.
  if (window_.size() < count) window_ = Bytes(count);
}

void OutputSink::Seek(std::uint64_t position) {
  // Inside the window: only the cursor moves.
  if (position >= window_start_ && position - window_start_ <= filled_) {
    cursor_ = static_cast<std::size_t>(position - window_start_);
    return;
  }
  Flush();
  window_start_ = position;
  cursor_ = 0;
  filled_ = 0;
}

void OutputSink::Flush() {
  if (filled_ == 0) return;
  WriteAt(window_start_, ByteView(window_.data(), filled_));
  size_ = std::max<std::uint64_t>(size_, window_start_ + filled_);
  // The window now starts at the current position with nothing pending.
  window_start_ += cursor_;
  cursor_ = 0;
  filled_ = 0;
}

const Bytes& MemorySink::Contents() {
  Flush();
  return contents_;
}

void WriteIntoBytes(Bytes& contents, std::uint64_t position, ByteView bytes) {
  const std::uint64_t end = position + bytes.size();
  if (end > contents.size()) {
    const std::size_t old_size = contents.size();
    contents.resize(static_cast<std::size_t>(end));
    // A seek past the end leaves a gap; it reads as zeros, as in a file.
    if (position > old_size) std::memset(contents.data() + old_size, 0, static_cast<std::size_t>(position) - old_size);
  }
  std::memcpy(contents.data() + position, bytes.data(), bytes.size());
}

}  // namespace tilecast
