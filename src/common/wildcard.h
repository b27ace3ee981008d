// Names with wildcards, expanded by the program itself where the shell does
// not (cmd.exe and PowerShell hand `gfx\*.dc6` over as typed).
//
// `*` stands for any run of characters, `?` for one character, letters of
// either case match; a part that is `**` alone stands for the folder it is in
// and every folder below. Nothing else is special: `[` is an ordinary
// character, as Windows names hold it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tilecast {

// True when the name holds `*` or `?`.
bool HasWildcard(std::string_view name);

// True when the whole of `name` (one part of a file name, without folders)
// matches `pattern`. A character is a UTF-8 character; letters are compared
// without regard to case (A-Z only, as with every other name rule here). As in
// cmd, a pattern ending in ".*" also matches names without a dot (*.* is every file).
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// Lists one folder as platform::ListFolder does; nothing when it cannot be listed.
using FolderLister = std::function<std::vector<platform::FolderEntry>(const std::string& folder)>;

// The files (never folders) whose names match `pattern`, in name order within
// each folder and the files of a folder before those of the folders below it.
// The part of the pattern up to its first wildcard is kept as written; the
// rest takes the names as they are on the disk.
std::vector<std::string> ExpandWildcard(const std::string& pattern, const FolderLister& list);

// The input names as the user meant them: on Windows each name with a
// wildcard is replaced by the files it matches, and kept as given when it
// matches none (its conversion then says "File not found"). Elsewhere the
// shell has expanded them already and they are returned unchanged.
std::vector<std::string> ExpandInputNames(const std::vector<std::string>& names);

}  // namespace tilecast
