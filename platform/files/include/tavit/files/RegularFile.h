// Reading a file that someone else could have put in place: what is at a path is looked at without
// following a symbolic link there, and only a regular file is opened, without blocking, so that a link is
// never followed out of its folder and a FIFO or a device is never waited on or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "tavit/files/FileError.h"

namespace tavit::platform::files {

// What is at a path itself (a link is a link, whatever it leads to).
enum class ItemKind { none, regular_file, directory, other };

// Never fails: a path that cannot be looked at is `other`, nothing at it `none`.
ItemKind item_kind(const std::filesystem::path& path);

// Hands the bytes of the regular file at `path` to `read`, block by block, in one reading. Refused before
// a byte is read: a symbolic link at `path` (ELOOP), anything else that is not a regular file (EINVAL), and a
// file longer than `max_bytes` (EFBIG).
FileResult<void> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                   const std::function<void(std::span<const std::byte>)>& read);

// For the tests of what takes the name between the look at it and its opening: called with the path right
// before read_regular_file opens it; nothing (the default) to call nothing.
using BeforeOpenHook = void (*)(const std::filesystem::path& path);
void set_before_open_hook_for_testing(BeforeOpenHook hook);

// The whole regular file at `path`, refused as read_regular_file refuses it.
FileResult<std::string> regular_file_contents(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace tavit::platform::files
