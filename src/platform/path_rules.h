// How this system reads a file name: which characters separate folders, which
// names are absolute, which names are devices rather than files. Both sets of
// rules are here on every system, so that each can be tested anywhere; the
// program uses the native one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tilecast::platform {

enum class PathStyle {
  kPosix,    // '/' alone separates folders; every name can be a file
  kWindows,  // '\' and '/' separate folders; drive letters, UNC names, device names
};

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::kWindows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

bool IsFolderSeparator(char c, PathStyle style = kNativePathStyle);

// Where the last part of `name` (the file's own name) starts: after its last
// separator, and on Windows after a drive letter's colon ("c:sprite.pcx").
std::size_t FileNameStart(std::string_view name, PathStyle style = kNativePathStyle);

// The folder part of a name, with its trailing separator ("" for the current
// folder); on Windows a drive letter's "c:" too.
std::string FolderOf(const std::string& name);

// True for a name that does not lie in the current folder's tree: "/x" on
// POSIX; on Windows also "\x", "c:\x", "c:x" (the current folder of another
// drive) and UNC names ("\\server\share\x").
bool IsAbsolutePath(std::string_view name, PathStyle style = kNativePathStyle);

// True when the file's own name is a Windows device (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, in any case, with or without an
// extension and trailing blanks): Windows opens the device, whatever folder
// the name stands in. Always false for POSIX names.
bool IsReservedDeviceName(std::string_view name, PathStyle style = kNativePathStyle);

// A file's own name as the system compares names: unchanged on POSIX; on
// Windows ASCII letters in upper case (the system's table also folds other
// letters, which this leaves as they are).
std::string FoldedName(std::string_view name, PathStyle style = kNativePathStyle);

}  // namespace tilecast::platform
