// Why a file operation failed: the system's error with the path or paths it was about. Its text is the one
// the standard library's exception for it gives (std::filesystem::filesystem_error's "filesystem error:
// cannot move the item: File exists [a] [b]", or std::system_error's "<what>: <system text>"), so that log
// lines read as they did when the operation threw.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "tavit/result/Result.h"

namespace tavit::platform::files {

class FileError {
  public:
    // `operation` failed on `path` (and `to`), worded as std::filesystem::filesystem_error words it.
    FileError(const std::string& operation, const std::filesystem::path& path, std::error_code code)
        : error_(std::filesystem::filesystem_error(operation, path, code)) {}
    FileError(const std::string& operation, const std::filesystem::path& from,
              const std::filesystem::path& to, std::error_code code)
        : error_(std::filesystem::filesystem_error(operation, from, to, code)) {}
    // A failure of the standard file-system library, unchanged.
    static FileError of(std::filesystem::filesystem_error error) { return FileError(std::move(error)); }
    // A system call about `path` failed, worded as std::system_error words it ("<what>: <system text>").
    static FileError of_system_call(const std::string& what, std::filesystem::path path,
                                    std::error_code code) {
        FileError error(std::system_error(code, what));
        error.path_ = std::move(path);
        return error;
    }

    std::error_code code() const noexcept {
        return std::visit([](const auto& error) { return error.code(); }, error_);
    }
    const std::filesystem::path& path1() const noexcept {
        const auto* filesystem = std::get_if<std::filesystem::filesystem_error>(&error_);
        return filesystem != nullptr ? filesystem->path1() : path_;
    }
    // The second path of a step on two; empty otherwise.
    const std::filesystem::path& path2() const noexcept {
        const auto* filesystem = std::get_if<std::filesystem::filesystem_error>(&error_);
        static const std::filesystem::path none;
        return filesystem != nullptr ? filesystem->path2() : none;
    }
    std::string text() const {
        return std::visit([](const auto& error) -> std::string { return error.what(); }, error_);
    }

    // What value() of a failed FileResult throws: the standard library's exception of the failure.
    [[noreturn]] friend void throw_error(const FileError& error) {
        if (const auto* filesystem = std::get_if<std::filesystem::filesystem_error>(&error.error_))
            throw *filesystem;
        throw std::get<std::system_error>(error.error_);
    }

  private:
    explicit FileError(std::filesystem::filesystem_error error) : error_(std::move(error)) {}
    explicit FileError(std::system_error error) : error_(std::move(error)) {}

    std::variant<std::filesystem::filesystem_error, std::system_error> error_;
    std::filesystem::path path_;  // a system call's
};

template <typename T>
using FileResult = Result<T, FileError>;

}  // namespace tavit::platform::files
