// The app bundle's string table in the user's language: "Contents/Resources/<language>.lproj/
// Localizable.strings", entries written as "key" = "value"; with C comments, in UTF-8 or in UTF-16 with a
// byte-order mark. The language is the first of the bundle's that the user prefers.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/app/ui/UiTexts.h"
#include "tavit/system/PreferredLanguages.h"

namespace tavit::app::ui {

class BundleStringTable final : public StringTable {
  public:
    explicit BundleStringTable(const std::map<std::string, std::string>& entries)
        : entries_(entries.begin(), entries.end()) {}

    // The table of the preferred language; null when the bundle has none the user prefers, or when that
    // table cannot be read or is malformed (its keys then show, as for a missing table).
    static std::shared_ptr<const BundleStringTable> load(
        const std::filesystem::path& bundle, const platform::system::PreferredLanguages& languages);

    // The entries of a strings file; nullopt when it is malformed anywhere, so that a broken file never
    // shows half translated. A key given twice keeps its last value.
    static std::optional<std::map<std::string, std::string>> parse(std::string_view bytes);

    std::optional<std::string> lookup(std::string_view key, std::string_view comment) const override;

  private:
    std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace tavit::app::ui
