// ScanLineReader: the run-code state machine of pcx_codes.cpp fed with the
// file a piece at a time. The header is read in pcx_header.cpp.
#include <algorithm>
#include <cstring>

#include "pcx/pcx_codes.h"
#include "pcx/pcx_format.h"

namespace tilecast::pcx {

ScanLineReader::ScanLineReader(ByteSource& input, bool run_length, std::size_t piece)
    // A piece must hold at least a run code and its value byte.
    : input_(input),
      run_length_(run_length),
      piece_(std::max<std::size_t>(piece, 2)),
      blocks_(DecodeBlocksForThisProcessor()),
      bytes_offset_(header::kSize) {}

bool ScanLineReader::MoreBytes() {
  const std::uint64_t next = bytes_offset_ + pos_;
  const std::uint64_t in_hand = bytes_.size() - pos_;
  // Nothing beyond what is in hand: the file has ended.
  if (next + in_hand >= input_.Size()) return false;
  bytes_ = input_.Read(next, std::max(piece_, static_cast<std::size_t>(in_hand) + 1));
  bytes_offset_ = next;
  pos_ = 0;
  return true;
}

// Contract: reads only what the input hands out, writes only out[0, count).
std::size_t ScanLineReader::Read(std::uint8_t* out, std::size_t count) {
  std::size_t written = 0;
  for (;;) {
    if (run_length_) {
      std::size_t pos = pos_;
      written += DecodeCodes(bytes_.data(), pos, bytes_.size(), out + written, count - written, carry_, blocks_);
      pos_ = pos;
    } else {
      const std::size_t take = std::min(count - written, bytes_.size() - pos_);
      if (take > 0) std::memcpy(out + written, bytes_.data() + pos_, take);
      written += take;
      pos_ += take;
    }
    if (written == count || !MoreBytes()) return written;
  }
}

bool ScanLineReader::ReadLine(std::uint8_t* out, std::size_t kept, std::size_t consumed) {
  if (Read(out, kept) < kept) return false;
  const std::size_t padding = consumed - kept;
  if (padding == 0) return true;
  // Padding is decoded like the row (a run may cover both) and dropped.
  if (dropped_.size() < padding) dropped_ = Bytes(padding);
  return Read(dropped_.data(), padding) == padding;
}

}  // namespace tilecast::pcx
