#include "driver/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "driver/memory_limit.h"

namespace tilecast {
namespace {

std::string FormatMessage(const char* format, std::va_list args) {
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Reads exactly `count` bytes, retrying short reads; false on error or early end.
bool ReadWhole(int fd, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    const ssize_t got = ::read(fd, out, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

// width * height as a byte count, or nothing when it is negative or does not fit.
std::optional<std::size_t> PictureBytes(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return std::nullopt;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  if (h != 0 && w > SIZE_MAX / h) return std::nullopt;
  return static_cast<std::size_t>(w * h);
}

}  // namespace

void FatalError(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);
  throw FatalErrorReport(message);
}

void PrintFatalReport(std::FILE* console, const FatalErrorReport& error) {
  std::fputs("\n************ ERROR ************\n", console);
  std::fputs(error.what(), console);
  std::fputs("\n", console);
  std::fflush(console);
}

std::optional<Bytes> LoadFileData(const std::string& file_name) {
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<Bytes> loaded;
  struct stat info {};
  // Only a regular file has a length to read; an empty file counts as missing.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<std::uint64_t>(info.st_size) <= SIZE_MAX && MemoryCanHold(static_cast<std::uint64_t>(info.st_size))) {
    try {
      Bytes data(static_cast<std::size_t>(info.st_size));
      if (ReadWhole(fd, data.data(), data.size())) loaded = std::move(data);
    } catch (const std::bad_alloc&) {
      loaded.reset();
    }
  }
  ::close(fd);
  return loaded;
}

ImageBuffer NewUnfilledImageBuffer(std::int64_t width, std::int64_t height) {
  const std::optional<std::size_t> size = PictureBytes(width, height);
  // A size that cannot be represented is memory that cannot be had.
  if (!size || width > INT32_MAX || height > INT32_MAX || !MemoryCanHold(*size)) FatalError("Not enough memory\n");
  ImageBuffer picture;
  try {
    picture.pixels.resize(*size);
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory\n");
  } catch (const std::length_error&) {
    FatalError("Not enough memory\n");
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  return picture;
}

ImageBuffer NewImageBuffer(const ConversionState& state, std::int64_t width, std::int64_t height) {
  ImageBuffer picture = NewUnfilledImageBuffer(width, height);
  // An empty picture has no storage to fill (and memset may not be handed a null pointer).
  if (!picture.pixels.empty())
    std::memset(picture.pixels.data(), static_cast<std::uint8_t>(state.transcol & 0xFF), picture.pixels.size());
  return picture;
}

std::FILE* DiscardingConsole() {
  static std::FILE* const discard = [] {
    std::FILE* null_device = std::fopen("/dev/null", "w");
    // Without the null device the notices of the second pass would go nowhere
    // safe; a scratch file that is never read serves as well.
    return null_device != nullptr ? null_device : std::tmpfile();
  }();
  return discard;
}

void StripExtension(std::string& name) {
  const std::size_t length = name.size();
  if (length <= 1) return;
  if (name[length - 1] == '.') {
    name.resize(length - 1);
    return;
  }
  for (std::size_t position = length - 2;; --position) {
    if (name[position] == '/' || position == 0) return;
    if (name[position] == '.') {
      name.resize(position);
      return;
    }
  }
}

void FormOutputName(ConversionState& state, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string name = FormatMessage(format, args);
  va_end(args);
  // The name and its terminating zero must fit the name buffer.
  if (name.size() + 1 > kOutputNameCapacity) FatalError("File name too long\n");
  state.output_name = std::move(name);
}

}  // namespace tilecast
