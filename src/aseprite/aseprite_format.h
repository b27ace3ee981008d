// The layout of Aseprite's sprite files (.aseprite, .ase), stated once.
//
//   file header   128 bytes
//   frames        each a 16-byte frame header, then its chunks
//   chunk         a 6-byte chunk header (size counting itself, type), then its data
//
// Every integer is little-endian. Offsets inside a chunk count from the start
// of its data, just past the chunk header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tilecast::aseprite {

namespace file {
inline constexpr std::size_t kFileSize = 0;
inline constexpr std::size_t kMagic = 4;
// Zero is accepted on the file's magic alone; any other count also needs the first frame's magic,
// at 128 + 4 = 132, before the file passes as Aseprite's.
inline constexpr std::size_t kFrames = 6;
inline constexpr std::size_t kWidth = 8;
inline constexpr std::size_t kHeight = 10;
inline constexpr std::size_t kDepth = 12;
inline constexpr std::size_t kFlags = 14;
// The fallback duration, in milliseconds, for a frame whose own duration is 0.
inline constexpr std::size_t kSpeed = 18;
inline constexpr std::size_t kTransparentIndex = 28;
inline constexpr std::size_t kColours = 32;
inline constexpr std::size_t kPixelWidth = 34;
inline constexpr std::size_t kPixelHeight = 35;
inline constexpr std::size_t kSize = 128;
inline constexpr std::uint16_t kMagicValue = 0xA5E0;
// Without this bit the opacity stored in a layer chunk is ignored and the layer reads as 255.
inline constexpr std::uint32_t kFlagLayerOpacity = 1;
inline constexpr std::uint32_t kFlagGroupOpacity = 2;
inline constexpr std::uint32_t kFlagLayerUuid = 4;
}  // namespace file

namespace frame {
// Counts the frame header too, so the next frame starts at this frame's start plus this size. A
// frame at 128 of 100 bytes has its chunks from 144 and ends at 228; a size under 16 is refused.
inline constexpr std::size_t kFrameSize = 0;
inline constexpr std::size_t kMagic = 4;
inline constexpr std::size_t kOldChunkCount = 6;
inline constexpr std::size_t kDuration = 8;
// Wins over the old 16-bit count whenever it is not zero: old 0xFFFF with new 70000 gives 70000,
// old 5 with new 0 gives 5.
inline constexpr std::size_t kNewChunkCount = 12;
inline constexpr std::size_t kSize = 16;
inline constexpr std::uint16_t kMagicValue = 0xF1FA;
inline constexpr std::uint16_t kOldCountOverflow = 0xFFFF;
}  // namespace frame

namespace chunk {
// A size of 26 leaves 20 bytes of data. One under 6 must be refused first, or subtracting the
// header would wrap round.
inline constexpr std::size_t kChunkSize = 0;
inline constexpr std::size_t kType = 4;
inline constexpr std::size_t kHeaderSize = 6;

inline constexpr std::uint16_t kOldPalette8 = 0x0004;
inline constexpr std::uint16_t kOldPalette6 = 0x0011;
inline constexpr std::uint16_t kOldPalette6Fli = 0x000B;  // the same chunk under FLI's own number
inline constexpr std::uint16_t kLayer = 0x2004;
inline constexpr std::uint16_t kCel = 0x2005;
inline constexpr std::uint16_t kCelExtra = 0x2006;
inline constexpr std::uint16_t kColourProfile = 0x2007;
inline constexpr std::uint16_t kExternalFiles = 0x2008;
inline constexpr std::uint16_t kMask = 0x2016;
inline constexpr std::uint16_t kPath = 0x2017;
inline constexpr std::uint16_t kTags = 0x2018;
inline constexpr std::uint16_t kPalette = 0x2019;
// Belongs to whatever chunk came just before it. The reader keeps its text only directly after a
// palette chunk in frame 0, with no layer, cel, tag, slice or tileset seen yet.
inline constexpr std::uint16_t kUserData = 0x2020;
inline constexpr std::uint16_t kOldSlices = 0x2021;
inline constexpr std::uint16_t kSlice = 0x2022;
inline constexpr std::uint16_t kTileset = 0x2023;
}  // namespace chunk

namespace layer {
inline constexpr std::size_t kFlags = 0;
inline constexpr std::size_t kType = 2;
// Nesting is told by depth and file order alone: a group at level 0, then layers at levels 1 and
// 0, get parents -1, 0 and -1. Reordering layers before they are linked would change their
// parents.
inline constexpr std::size_t kChildLevel = 4;
inline constexpr std::size_t kBlendMode = 10;
inline constexpr std::size_t kOpacity = 12;
// A 16-bit length, then the bytes. A tilemap layer's tileset id follows directly, so it has no
// fixed offset: after a 5-byte name it lies at 16 + 2 + 5 = 23.
inline constexpr std::size_t kName = 16;
inline constexpr std::uint16_t kFlagVisible = 1;
inline constexpr std::uint16_t kFlagEditable = 2;
inline constexpr std::uint16_t kFlagBackground = 8;
inline constexpr std::uint16_t kFlagReference = 64;
inline constexpr std::uint16_t kTypeImage = 0;
inline constexpr std::uint16_t kTypeGroup = 1;
inline constexpr std::uint16_t kTypeTilemap = 2;
}  // namespace layer

namespace cel {
inline constexpr std::size_t kLayer = 0;
inline constexpr std::size_t kX = 2;
inline constexpr std::size_t kY = 4;
inline constexpr std::size_t kOpacity = 6;
inline constexpr std::size_t kType = 7;
inline constexpr std::size_t kZIndex = 9;
inline constexpr std::size_t kWidth = 16;  // raw, compressed image and tilemap
inline constexpr std::size_t kHeight = 18;
// Shares its offset with the width, so the cel type must be tested first. Only an earlier frame
// can be the target; otherwise the cel is left without an image.
inline constexpr std::size_t kLinkedFrame = 16;
inline constexpr std::size_t kPixels = 20;  // raw and compressed image
// Compressed tilemap.
inline constexpr std::size_t kBitsPerTile = 20;
inline constexpr std::size_t kTileIdMask = 22;
inline constexpr std::size_t kXFlipMask = 26;
inline constexpr std::size_t kYFlipMask = 30;
inline constexpr std::size_t kDiagonalFlipMask = 34;
inline constexpr std::size_t kTiles = 48;
inline constexpr std::uint16_t kTypeRaw = 0;
inline constexpr std::uint16_t kTypeLinked = 1;
inline constexpr std::uint16_t kTypeCompressed = 2;
inline constexpr std::uint16_t kTypeTilemap = 3;
}  // namespace cel

namespace tags {
inline constexpr std::size_t kCount = 0;
inline constexpr std::size_t kFirst = 10;
// Within one tag.
inline constexpr std::size_t kFrom = 0;
inline constexpr std::size_t kTo = 2;
inline constexpr std::size_t kDirection = 4;
inline constexpr std::size_t kRepeat = 5;
inline constexpr std::size_t kColour = 13;
// Ends the tag, so the next one starts past the text: a first tag with a 4-byte name runs from 10
// to 10 + 17 + 2 + 4 = 33.
inline constexpr std::size_t kName = 17;
}  // namespace tags

namespace palette {
inline constexpr std::size_t kNewSize = 0;
inline constexpr std::size_t kFirst = 4;
inline constexpr std::size_t kLast = 8;
inline constexpr std::size_t kEntries = 20;
inline constexpr std::uint16_t kEntryHasName = 1;
inline constexpr std::size_t kEntrySize = 6;  // flags, red, green, blue, alpha
}  // namespace palette

namespace slice {
inline constexpr std::size_t kKeyCount = 0;
// Holds for every key of the slice, which makes them all one length. With both bits set a key
// takes 20 + 16 + 8 = 44 bytes, its pivot last, at 36.
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kName = 12;
inline constexpr std::uint32_t kFlagNinePatch = 1;
inline constexpr std::uint32_t kFlagPivot = 2;
inline constexpr std::size_t kKeySize = 20;
inline constexpr std::size_t kNinePatchSize = 16;
inline constexpr std::size_t kPivotSize = 8;
}  // namespace slice

namespace tileset {
inline constexpr std::size_t kId = 0;
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kTileCount = 8;
inline constexpr std::size_t kTileWidth = 12;
inline constexpr std::size_t kTileHeight = 14;
inline constexpr std::size_t kName = 32;
// Puts 8 bytes between the name and any embedded data, which must be skipped even if unused. After
// a 2-byte name the embedded length lies at 36 without this bit and at 44 with it.
inline constexpr std::uint32_t kFlagExternal = 1;
inline constexpr std::uint32_t kFlagEmbedded = 2;
inline constexpr std::uint32_t kFlagZeroIsEmpty = 4;
}  // namespace tileset

namespace user_data {
inline constexpr std::size_t kFlags = 0;
inline constexpr std::size_t kText = 4;
inline constexpr std::uint32_t kFlagText = 1;
inline constexpr std::uint32_t kFlagColour = 2;
}  // namespace user_data

// The depths of the three colour modes, in bits a pixel.
inline constexpr std::uint16_t kDepthIndexed = 8;
inline constexpr std::uint16_t kDepthGrayscale = 16;
// A depth other than these three is refused before any frame is read.
inline constexpr std::uint16_t kDepthRgba = 32;

}  // namespace tilecast::aseprite
