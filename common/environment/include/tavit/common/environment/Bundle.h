// Version strings of an application bundle, read from its Contents/Info.plist (XML property list).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavit::common::environment {

class Bundle {
  public:
    // root: the bundle folder, such as ".../Tavit.app".
    explicit Bundle(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // Info.plist files of real bundles are tens of kilobytes; anything larger is not read at all, so that a
    // crafted file costs no more than this.
    static constexpr std::uintmax_t kMaximumInfoSize = 1 << 20;

    // A top-level text value of Info.plist; nullopt when the file, the key or a text value is missing, and
    // when the file is larger than kMaximumInfoSize or cannot be read. Entities are never expanded: a value
    // that refers to one is not a text value. Never throws.
    std::optional<std::string> infoString(const std::string& key) const;

    // The key's text value, as infoString.
    std::optional<std::string> stringValue(const std::string& key) const { return infoString(key); }
    // The key's text value when it is a whole signed decimal number ("+" or "-", then digits only) within
    // 64 bits; nullopt otherwise, also for an empty text.
    std::optional<std::int64_t> intValue(const std::string& key) const;
    // The number a text such as "250", "+12" or "-5" stands for, as intValue reads it.
    static std::optional<std::int64_t> decimalInteger(std::string_view text);

    // "CFBundleShortVersionString" and "CFBundleVersion".
    std::optional<std::string> shortVersionString() const { return infoString("CFBundleShortVersionString"); }
    std::optional<std::string> buildVersion() const { return infoString("CFBundleVersion"); }

  private:
    std::filesystem::path root_;
};

}  // namespace tavit::common::environment
