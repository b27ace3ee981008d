// Output file names, formed from the input's name.
#pragma once

#include <string>
#include <vector>

#include "common/state.h"
#include "common/printf_format.h"
#include "platform/path_rules.h"

namespace tilecast {

// Cuts the extension off a file name in place: at the last dot after the last
// folder separator (the forward slash; on Windows the backslash too), unless
// that dot is the name's first character.
void StripExtension(std::string& name);

// Forms an output name from a printf-style format and returns it; ends the
// run with "File name too long\n" when it would not fit the name buffer.
// Under -o the name's folder part is replaced by the -o folder.
std::string FormOutputName(const RunSettings& state, const char* format, ...) TILECAST_PRINTF_FORMAT(2, 3);

// The one output name of a conversion: the input's name with its extension
// replaced by `extension`, formed as FormOutputName forms it.
std::string OutputNameFor(const RunSettings& state, std::string input_name, const char* extension);

// The folder part of a name, as the system reads names.
using platform::FolderOf;

// The name without its folder part.
std::string FileNameOf(const std::string& name);

// `file` inside `folder`, with a separator between them unless the folder's
// name ends in one already (or, on Windows, in a drive's colon).
std::string InFolder(const std::string& folder, const std::string& file);

// BASE-TAG for each tag name, each name made safe for a file name (letters,
// digits, '-' and '_' kept, every other byte '_'), a name given twice
// numbered from 2 on: BASE-walk, BASE-walk-2.
std::vector<std::string> TagFileBases(const std::string& base, const std::vector<std::string>& tags);

}  // namespace tilecast
