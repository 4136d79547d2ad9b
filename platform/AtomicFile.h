// Replacing a file as a whole: a crash or a full disk in the middle leaves the old file whole.
#pragma once

#include <string>
#include <string_view>

namespace pv::platform {

// Writes `bytes` to `path` + ".tmp" in the same folder, flushes it to the disk and renames it
// over `path`. On failure the temporary file is removed, `path` is untouched and the result
// is false.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace pv::platform
