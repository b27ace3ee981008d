#include "common/console.h"

#include "common/fatal_error.h"
#include "platform/platform.h"

namespace tilecast {

std::FILE* DiscardingConsole() {
  // Opened once and kept for the run.
  static std::FILE* const discard = platform::OpenNullStream();
  // Notices must never be written through a stream that is not open.
  if (discard == nullptr) FatalError("Cannot open the null device\n");
  return discard;
}

}  // namespace tilecast
