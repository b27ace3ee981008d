// Indices of fewer than 8 bits, packed from the high bits of each byte down,
// as PCX scan lines and PNG rows both hold them.
#pragma once

#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace tilecast {

// Unpacks out.size() indices of `bits` bits each (1, 2, 4 or 8) from
// `packed`, one to a byte of `out`. `packed` must hold them all.
void UnpackIndices(ByteView packed, unsigned bits, std::span<std::uint8_t> out);

}  // namespace tilecast
