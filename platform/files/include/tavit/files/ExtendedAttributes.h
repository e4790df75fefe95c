// Extended attributes of files: small named values that travel with a file and go away with it. Names
// are the system's own: on this platform a name a program may set lies in the "user." namespace.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/files/FileError.h"

namespace tavit::platform::files {

// The attribute's bytes as stored; nullopt when the file has no attribute of that name. Any other failure
// (no such file, attributes not supported ...) is a FileError with the system's code, its text
// "<call> of '<name>' on '<file>': <system text>".
FileResult<std::optional<std::string>> read_extended_attribute(const std::filesystem::path& file,
                                                               const std::string& name);

// Sets the attribute to exactly `value` (no terminating NUL), replacing an earlier value.
FileResult<void> write_extended_attribute(const std::filesystem::path& file, const std::string& name,
                                          std::string_view value);

// The names of the file's own attributes (a link's target's), in the order the system gives them.
FileResult<std::vector<std::string>> list_extended_attributes(const std::filesystem::path& file);

// Removes the attribute from the file itself (not from what a folder holds). Fails also when the file has
// no attribute of that name (ENODATA).
FileResult<void> remove_extended_attribute(const std::filesystem::path& file, const std::string& name);

}  // namespace tavit::platform::files
