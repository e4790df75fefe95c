// Temporary folders and app bundles for the shell's tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tavit/common/environment/Bundle.h"

namespace tavit::app::shell::testing {

// Used both for the plist that TemporaryBundle writes and for the values tests expect, so the two
// sides agree.
inline constexpr const char* kIdentity = "4f0c8a2d6b1e9f3a7c5d0e2b4a6f8c1d3e5a7b9c0d2f4a6b8c1e3d5f7a9b0c2d";
inline constexpr const char* kCommit = "0123456789abcdef0123456789abcdef01234567";

// Owns a uniquely named directory and removes it with its contents on destruction. Copying is
// disabled because two owners would remove the same tree.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        // mkdtemp replaces the trailing X characters in place, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-app-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        // With an error code, a failed removal is ignored; the throwing overload would end the
        // process from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A "Tavit.app" with an Info.plist of a complete build; `changes` replaces values, nullopt leaves a key out.
class TemporaryBundle {
  public:
    explicit TemporaryBundle(const std::map<std::string, std::optional<std::string>>& changes = {},
                             std::filesystem::path root = {})
        : root_(root.empty() ? folder_.path() / "Tavit.app" : std::move(root)) {
        values_ = {{"CFBundleShortVersionString", "1.14.1"},
                   {"CFBundleVersion", "3967"},
                   {"TAVIT_ADDIN_CODE_IDENTITY", kIdentity},
                   {"GIT_BRANCH_NAME", "release/v1.14.1"},
                   {"GIT_COMMIT_HASH", kCommit}};
        for (const auto& [key, value] : changes) {
            values_[key] = value;
        }
        writeRaw("");
    }

    // Rewrites Info.plist with the values and `extra` inside the dictionary.
    void writeRaw(const std::string& extra) {
        // Succeeds when the folder already exists, so writeRaw can be called again after the
        // constructor's own call.
        std::filesystem::create_directories(root_ / "Contents");
        std::ofstream out(root_ / "Contents" / "Info.plist", std::ios::trunc);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
        for (const auto& [key, value] : values_) {
            if (value) {
                out << "<key>" << key << "</key><string>" << *value << "</string>\n";
            }
        }
        // Goes in unescaped, as do the values above, so it must be well-formed plist markup.
        out << extra << "</dict></plist>\n";
    }

    const std::filesystem::path& path() const { return root_; }
    common::environment::Bundle bundle() const { return common::environment::Bundle(root_); }

  private:
    // Must stay declared before root_, whose initializer reads this folder's path when no root is
    // given.
    TemporaryFolder folder_;
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> values_;
};

}  // namespace tavit::app::shell::testing
