// What the reader and the compositor of Aseprite files share.
#pragma once

#include <cstdint>
#include <string>

#include "aseprite/aseprite.h"
#include "common/bytes.h"

namespace tilecast::aseprite {

// Refuses, naming `what`, a picture of more pixels than the limits allow.
void CheckPixels(std::uint64_t pixels, const Limits& limits, const std::string& label, const char* what);

// Inflates the zlib stream `compressed` into exactly `expected` bytes of
// `out`; refuses, naming `what`, a stream that is damaged or gives another
// amount, and, before anything is allocated, one that claims more than its
// bytes can inflate to.
void InflateExactly(ByteView compressed, std::uint64_t expected, Bytes& out, const std::string& label,
                    const std::string& what);

// The name of a blend mode, as Aseprite's layer properties show it.
const char* BlendModeName(int mode);

}  // namespace tilecast::aseprite
