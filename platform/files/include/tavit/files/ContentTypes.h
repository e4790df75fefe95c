// The content types the system knows, by MIME type and by file name (the shared MIME database, through
// GIO's content-type guessing). Any thread.
#pragma once

#include <optional>
#include <string>

namespace tavit::platform::files {

// The MIME type the system gives a file of this name, from its name alone; none when the name says
// nothing certain ("notes" or "file.unknownextension").
std::optional<std::string> mime_type_for_file_name(const std::string& file_name);

// Whether the system has a content type for `mime_type` (or for a type it is an alias of) that is a kind
// of generic data: anything but folders and other file-system objects.
bool is_known_data_mime_type(const std::string& mime_type);

}  // namespace tavit::platform::files
