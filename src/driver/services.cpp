#include "driver/services.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "driver/memory_limit.h"
#include "platform/platform.h"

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

// Reads exactly `count` bytes; the reason when that fails.
std::optional<ErrorDetail> ReadWhole(platform::InputFile& file, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    std::size_t got = 0;
    if (const platform::ErrorNumber error = file.Read(out, count, got); error != 0) return SystemErrorDetail(error);
    if (got == 0) return ErrorDetail("The file ended before its length was read");
    out += got;
    count -= got;
  }
  return std::nullopt;
}

// The same file or nothing, with the reason in `reason` when it is given.
std::optional<Bytes> Refuse(ErrorDetail* reason, ErrorDetail why) {
  if (reason != nullptr) *reason = std::move(why);
  return std::nullopt;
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

ErrorDetail::ErrorDetail(std::string line) : text(std::move(line)) {
  if (!text.empty() && text.back() != '\n') text += '\n';
}

ErrorDetail SystemErrorDetail(int error_number) {
  ErrorDetail detail(platform::ErrorText(error_number));
  detail.system_error = error_number;
  return detail;
}

void FatalError(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);
  throw FatalErrorReport(message);
}

void FatalError(const ErrorDetail& detail, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string message = FormatMessage(format, args);
  va_end(args);
  throw FatalErrorReport(message, detail.text);
}

void PrintFatalReport(std::FILE* console, const FatalErrorReport& error) {
  std::fputs("\n************ ERROR ************\n", console);
  std::fputs(error.what(), console);
  std::fputs(error.detail().c_str(), console);
  std::fputs("\n", console);
  std::fflush(console);
}

std::optional<Bytes> LoadFileData(const std::string& file_name, ErrorDetail* reason) {
  platform::InputFile file;
  if (const platform::ErrorNumber error = file.Open(file_name); error != 0)
    return Refuse(reason, SystemErrorDetail(error));
  // Only a regular file has a length to read; a FIFO or a device could stall the run.
  if (file.IsFolder()) return Refuse(reason, ErrorDetail("It is a folder"));
  if (!file.IsRegular()) return Refuse(reason, ErrorDetail("It is not a regular file"));
  // An empty file counts as missing.
  if (file.Size() == 0) return Refuse(reason, ErrorDetail("The file is empty"));
  // A file that cannot be held in memory cannot be loaded.
  if (file.Size() > SIZE_MAX || !MemoryCanHold(file.Size()))
    return Refuse(reason, ErrorDetail("Not enough memory to load it"));
  Bytes data;
  try {
    data.resize(static_cast<std::size_t>(file.Size()));
  } catch (const std::bad_alloc&) {
    return Refuse(reason, ErrorDetail("Not enough memory to load it"));
  }
  if (std::optional<ErrorDetail> failed = ReadWhole(file, data.data(), data.size())) return Refuse(reason, *failed);
  return data;
}

void CheckOutputPixels(const ConversionState& state, std::uint64_t pixels) {
  if (state.max_pixels == 0 || pixels <= state.max_pixels) return;
  FatalError(ErrorDetail("The limit is " + std::to_string(state.max_pixels) +
                         " pixels in one run; -maxpixels N changes it (0 for no limit)"),
             "Too many pixels to write: %llu\n", static_cast<unsigned long long>(pixels));
}

ImageBuffer NewUnfilledImageBuffer(std::int64_t width, std::int64_t height) {
  const std::optional<std::size_t> size = PictureBytes(width, height);
  // A size that cannot be represented is memory that cannot be had.
  if (!size || width > INT32_MAX || height > INT32_MAX || !MemoryCanHold(*size)) FatalError("Not enough memory\n");
  ImageBuffer picture;
  try {
    // Room for one more byte a row, so that the PNG writer can spread the
    // rows out in place to take their filter bytes.
    picture.pixels.reserve(*size + static_cast<std::size_t>(height));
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
  // Opened once and kept for the run.
  static std::FILE* const discard = platform::OpenNullStream();
  // Notices must never be written through a stream that is not open.
  if (discard == nullptr) FatalError("Cannot open the null device\n");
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
