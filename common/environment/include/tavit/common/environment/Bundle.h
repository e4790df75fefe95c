// Version strings of an application bundle, read from its Contents/Info.plist (XML property list).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavit::common::environment {

class Bundle {
  public:
    // root: the bundle folder, such as ".../Tavit.app".
    explicit Bundle(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // A top-level text value of Info.plist; nullopt when the file, the key or a text value is missing.
    std::optional<std::string> infoString(const std::string& key) const;

    // "CFBundleShortVersionString" and "CFBundleVersion".
    std::optional<std::string> shortVersionString() const { return infoString("CFBundleShortVersionString"); }
    std::optional<std::string> buildVersion() const { return infoString("CFBundleVersion"); }

  private:
    std::filesystem::path root_;
};

}  // namespace tavit::common::environment
