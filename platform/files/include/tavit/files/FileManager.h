// File operations as the platform's file manager offers them: whole items (files or folders with their
// contents) created, copied, moved and removed, and files written atomically. Virtual so that a test can put
// a fault into one operation of a multi-step change and check that the caller recovers. An operation that
// fails gives back a FileError (the system's error and the paths); it throws only what no caller sorts
// (memory).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tavit/files/FileError.h"

namespace tavit::platform::files {

class FileManager {
  public:
    virtual ~FileManager() = default;

    // The process's manager, over the real file system.
    static FileManager& default_manager();

    // Whether anything, a dangling symbolic link included, is at `path`.
    virtual bool item_exists(const std::filesystem::path& path) const;
    // An existing folder is no failure.
    virtual FileResult<void> create_directory(const std::filesystem::path& path,
                                              bool with_intermediate_directories);
    // Moves a file or a folder; fails when something is at `to` already, and never replaces it, even when
    // it appears at the same moment (an exclusive rename; on file systems that refuse one, see
    // move_item_by_link). Across file systems the item is copied beside `to` first and then renamed into
    // place, so `to` never holds a partial copy.
    virtual FileResult<void> move_item(const std::filesystem::path& from, const std::filesystem::path& to);
    // Copies a file or a folder (what a link at `from` leads to; links inside a folder stay links); fails
    // when something is at `to` already.
    virtual FileResult<void> copy_item(const std::filesystem::path& from, const std::filesystem::path& to);
    // Copies the file at `from` (what a link there leads to) to a new file `to` in one reading, block by
    // block (1 MB), handing each block to `read` before it is written: `to` holds exactly the bytes that
    // `read` was given, so a digest taken there is the copy's. Fails when something is at `to` already; a
    // copy that fails, or whose `read` throws, is removed.
    virtual FileResult<void> copy_file_through(const std::filesystem::path& from,
                                               const std::filesystem::path& to,
                                               const std::function<void(std::span<const std::byte>)>& read);
    // Removes a file or a folder with its contents; nothing at `path` is a failure.
    virtual FileResult<void> remove_item(const std::filesystem::path& path);
    // A second name `to` for the file at `from` (a hard link, same file system only); fails when something
    // is at `to` already.
    virtual FileResult<void> link_item(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames `from` to `to` in one step, replacing what is at `to`: `to` names the old item or the new one
    // at every moment, never nothing. Same file system only.
    virtual FileResult<void> replace_item(const std::filesystem::path& from, const std::filesystem::path& to);
    // Flushes a file's contents, or a folder's entries (what was created, renamed or removed in it), to
    // the storage device, so that they survive a power loss.
    virtual FileResult<void> synchronize(const std::filesystem::path& path);
    // Writes a temporary file beside `path`, flushes it and renames it over `path`.
    virtual FileResult<void> write_atomically(const std::filesystem::path& path, std::string_view bytes);
    // The whole file.
    virtual FileResult<std::string> contents(const std::filesystem::path& path) const;
    // Moves a file or a folder into the user's trash (see trash_item_into), so that it can still be put
    // back; returns its place there.
    virtual FileResult<std::filesystem::path> trash_item(const std::filesystem::path& path);
};

// The user's trash folder, as the desktop's trash shares it: "Trash" in $XDG_DATA_HOME, else in
// $HOME/.local/share. Fails (ENOENT) when neither is an absolute path.
FileResult<std::filesystem::path> user_trash_directory();

// Moves `path` into `trash` ("files" holds the items, "info" one "<name>.trashinfo" each with the original
// place and the deletion time, which the desktop's trash reads to put the item back). A name already in the
// trash gets a number. The info file is claimed first, exclusively, so two trashing processes never pick one
// name; it is removed again when the move fails.
FileResult<std::filesystem::path> trash_item_into(const std::filesystem::path& path,
                                                  const std::filesystem::path& trash,
                                                  FileManager& file_manager);

// The exclusive move of move_item where the file system refuses an exclusive rename: a file or a link is
// hard-linked at `to` and then unlinked at `from`; a folder is renamed over an empty folder made at `to`
// exclusively. Same file system only.
FileResult<void> move_item_by_link(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or a folder with its contents, ignoring the file system's failures.
void remove_item_ignoring_errors(const std::filesystem::path& path, FileManager& file_manager);

}  // namespace tavit::platform::files
