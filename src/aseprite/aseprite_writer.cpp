// WriteSprite: an indexed sprite of one layer as Aseprite writes one, with
// both chunk counts in every frame header, so that readers that know only
// one of them read it too.
#include <algorithm>

#include "aseprite/aseprite.h"
#include "aseprite/aseprite_format.h"
#include "common/deflate_engine.h"

namespace tilecast::aseprite {
namespace {

constexpr const char* kLayerName = "Layer 1";

// Little-endian fields onto an output sink, and the sizes patched in afterwards.
class ByteWriter {
 public:
  explicit ByteWriter(OutputSink& out) : out_(out) {}
  void U8(std::uint32_t v) { out_.Put(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void Zeros(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) U8(0);
  }
  void Text(const std::string& text) {
    // A STRING holds at most 65535 bytes.
    const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFF);
    U16(static_cast<std::uint32_t>(length));
    Put(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), length));
  }
  void Put(ByteView data) { out_.Write(data); }
  void PatchU32(std::uint64_t at, std::uint32_t v) { Patch(at, v, 4); }
  void PatchU16(std::uint64_t at, std::uint32_t v) { Patch(at, v, 2); }
  std::uint64_t Size() const { return out_.Tell(); }

 private:
  void Patch(std::uint64_t at, std::uint32_t v, int bytes) {
    const std::uint64_t end = out_.Tell();
    out_.Seek(at);
    for (int i = 0; i < bytes; ++i) out_.Put(static_cast<std::uint8_t>(v >> (8 * i)));
    out_.Seek(end);
  }
  OutputSink& out_;
};

// A chunk of `type`, its size filled in once `fill` has written its data,
// counting the `trailing` bytes of data the caller writes after it.
template <class Fill>
void PutChunk(ByteWriter& out, std::uint16_t type, int& chunks, Fill&& fill, std::size_t trailing = 0) {
  const std::uint64_t start = out.Size();
  out.U32(0);
  out.U16(type);
  fill();
  out.PatchU32(start, static_cast<std::uint32_t>(out.Size() - start + trailing));
  ++chunks;
}

void PutPalettes(ByteWriter& out, const WrittenSprite& sprite, int& chunks) {
  PutChunk(out, chunk::kPalette, chunks, [&] {
    out.U32(256);
    out.U32(0);
    out.U32(255);
    out.Zeros(8);
    for (const std::uint32_t colour : sprite.palette) {
      out.U16(0);
      out.U8(colour);
      out.U8(colour >> 8);
      out.U8(colour >> 16);
      out.U8(255);
    }
  });
  // For readers of the time before the new palette chunk.
  PutChunk(out, chunk::kOldPalette8, chunks, [&] {
    out.U16(1);
    out.U8(0);
    out.U8(0);  // 256 colours
    for (const std::uint32_t colour : sprite.palette) {
      out.U8(colour);
      out.U8(colour >> 8);
      out.U8(colour >> 16);
    }
  });
  if (sprite.user_text.empty()) return;
  PutChunk(out, chunk::kUserData, chunks, [&] {
    out.U32(user_data::kFlagText);
    out.Text(sprite.user_text);
  });
}

void PutTags(ByteWriter& out, const WrittenSprite& sprite, int& chunks) {
  if (sprite.tags.empty()) return;
  PutChunk(out, chunk::kTags, chunks, [&] {
    out.U16(static_cast<std::uint32_t>(sprite.tags.size()));
    out.Zeros(8);
    for (const Tag& t : sprite.tags) {
      out.U16(static_cast<std::uint32_t>(t.from));
      out.U16(static_cast<std::uint32_t>(t.to));
      out.U8(static_cast<std::uint32_t>(t.direction));
      out.U16(0);  // repeat: 0, left to the player
      out.Zeros(6);
      out.U8(0);  // the colour, black
      out.U8(0);
      out.U8(0);
      out.U8(0);
      out.Text(t.name);
    }
  });
}

void PutLayer(ByteWriter& out, int& chunks) {
  PutChunk(out, chunk::kLayer, chunks, [&] {
    out.U16(layer::kFlagVisible | layer::kFlagEditable);
    out.U16(layer::kTypeImage);
    out.U16(0);  // child level
    out.U16(0);  // default width and height
    out.U16(0);
    out.U16(0);  // normal blend
    out.U8(255);
    out.Zeros(3);
    out.Text(kLayerName);
  });
}

void PutSlice(ByteWriter& out, const WrittenSprite& sprite, int& chunks) {
  if (sprite.slice.keys.empty()) return;
  PutChunk(out, chunk::kSlice, chunks, [&] {
    out.U32(static_cast<std::uint32_t>(sprite.slice.keys.size()));
    out.U32(slice::kFlagPivot);
    out.U32(0);
    out.Text(sprite.slice.name);
    for (const SliceKey& k : sprite.slice.keys) {
      out.U32(k.frame);
      out.U32(static_cast<std::uint32_t>(k.x));
      out.U32(static_cast<std::uint32_t>(k.y));
      out.U32(k.width);
      out.U32(k.height);
      out.U32(static_cast<std::uint32_t>(k.pivot_x));
      out.U32(static_cast<std::uint32_t>(k.pivot_y));
    }
  });
}

// The cel chunk but its compressed pixels, `compressed_size` bytes that the
// caller writes next; false, and nothing written, for a frame without a cel.
bool PutCelFields(ByteWriter& out, const WrittenCel& cel, std::size_t compressed_size, int& chunks) {
  if (cel.width <= 0 || cel.height <= 0) return false;
  const auto fields = [&] {
    out.U16(0);  // the layer
    out.U16(static_cast<std::uint16_t>(cel.x));
    out.U16(static_cast<std::uint16_t>(cel.y));
    out.U8(255);
    out.U16(cel::kTypeCompressed);
    out.U16(0);  // z-index
    out.Zeros(5);
    out.U16(static_cast<std::uint32_t>(cel.width));
    out.U16(static_cast<std::uint32_t>(cel.height));
  };
  PutChunk(out, chunk::kCel, chunks, fields, compressed_size);
  return true;
}

// A frame header whose size and counts are filled in by EndFrame.
std::uint64_t BeginFrame(ByteWriter& out, int duration_ms) {
  const std::uint64_t start = out.Size();
  out.U32(0);
  out.U16(frame::kMagicValue);
  out.U16(0);
  out.U16(static_cast<std::uint32_t>(std::clamp(duration_ms, 1, 0xFFFF)));
  out.U16(0);
  out.U32(0);
  return start;
}

// `trailing`: the bytes of the frame the caller writes after this.
void EndFrame(ByteWriter& out, std::uint64_t start, int chunks, std::size_t trailing) {
  out.PatchU32(start + frame::kFrameSize, static_cast<std::uint32_t>(out.Size() - start + trailing));
  out.PatchU16(start + frame::kOldChunkCount, static_cast<std::uint32_t>(std::min(chunks, 0xFFFF)));
  out.PatchU32(start + frame::kNewChunkCount, static_cast<std::uint32_t>(chunks));
}

}  // namespace

SpriteWriter::SpriteWriter(const WrittenSprite& sprite, int frame_count, OutputSink& out, zstream::Engine engine)
    : sprite_(sprite), out_(out), start_(out.Tell()), engine_(engine) {
  std::array<std::uint8_t, file::kSize> header{};
  StoreU16LE(header.data() + file::kMagic, file::kMagicValue);
  StoreU16LE(header.data() + file::kFrames, static_cast<std::uint32_t>(std::max(1, frame_count)));
  StoreU16LE(header.data() + file::kWidth, static_cast<std::uint32_t>(sprite.width));
  StoreU16LE(header.data() + file::kHeight, static_cast<std::uint32_t>(sprite.height));
  StoreU16LE(header.data() + file::kDepth, kDepthIndexed);
  StoreU32LE(header.data() + file::kFlags, file::kFlagLayerOpacity);
  StoreU16LE(header.data() + file::kSpeed, static_cast<std::uint32_t>(std::clamp(sprite.duration_ms, 1, 0xFFFF)));
  header[file::kTransparentIndex] = static_cast<std::uint8_t>(sprite.transparent_index);
  StoreU16LE(header.data() + file::kColours, 256);
  header[file::kPixelWidth] = 1;
  header[file::kPixelHeight] = 1;
  out.Write(header);
}

void CompressCel(ByteView pixels, Bytes& out, zstream::Engine engine) {
  // The engine's bytes depend on the pixels alone: the same file whichever thread compressed them.
  zstream::DeflateWhole(engine, pixels, out);
}

void SpriteWriter::AddFrame(const WrittenCel& cel) {
  if (cel.width > 0 && cel.height > 0) CompressCel(cel.pixels, compressed_, engine_);
  AddCompressedFrame(cel, compressed_);
}

void SpriteWriter::AddCompressedFrame(const WrittenCel& cel, ByteView compressed) {
  ByteWriter out(out_);
  const std::uint64_t start = BeginFrame(out, sprite_.duration_ms);
  int chunks = 0;
  if (added_++ == 0) {
    PutPalettes(out, sprite_, chunks);
    PutTags(out, sprite_, chunks);
    PutLayer(out, chunks);
    PutSlice(out, sprite_, chunks);
  }
  // The sizes are filled in before the cel's pixels are written: each patch
  // lands in bytes still in the output's window, not in a write of its own.
  const bool has_cel = PutCelFields(out, cel, compressed.size(), chunks);
  EndFrame(out, start, chunks, has_cel ? compressed.size() : 0);
  if (has_cel) out.Put(compressed);
}

void SpriteWriter::Finish() {
  // A sprite has one frame at least.
  if (added_ == 0) AddFrame({});
  ByteWriter(out_).PatchU32(start_ + file::kFileSize, static_cast<std::uint32_t>(out_.Tell() - start_));
}

Bytes WriteSprite(const WrittenSprite& sprite, zstream::Engine engine) {
  MemorySink out;
  SpriteWriter writer(sprite, static_cast<int>(sprite.frames.size()), out, engine);
  for (const WrittenCel& cel : sprite.frames) writer.AddFrame(cel);
  writer.Finish();
  return out.Contents();
}

}  // namespace tilecast::aseprite
