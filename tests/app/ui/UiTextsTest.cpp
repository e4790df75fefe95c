/*
 * Checks how the app's texts are looked up: the English text is itself the key, a string table may
 * replace it, and a key the table lacks falls back to English. A small map stands in for the
 * table, so a test states just the translations it needs. Footer texts take one more step, in
 * which the looked-up format gets its value in place of "%@".
 */
#include "tavit/app/ui/UiTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace tavit::app::ui {
namespace {

class MapTable final : public StringTable {
  public:
    explicit MapTable(std::map<std::string, std::string> entries) : entries_(std::move(entries)) {}
    // Keys match exactly, and the second argument is ignored. An absent key gives nullopt, not an
    // empty string, which is what lets Texts fall back to the key.
    std::optional<std::string> lookup(std::string_view key, std::string_view) const override {
        auto it = entries_.find(std::string(key));
        return it == entries_.end() ? std::nullopt : std::optional(it->second);
    }

  private:
    std::map<std::string, std::string> entries_;
};

TEST(UiTexts, WithoutATableEveryTextIsItsEnglishKey) {
    const Texts english = Texts::english();
    // A table without entries must behave like no table at all, so both are checked side by side.
    const Texts withoutEntries(std::make_shared<const MapTable>(std::map<std::string, std::string>{}));
    for (const LocalizedText* text : UiTexts::all()) {
        EXPECT_EQ(english(*text), text->key());
        EXPECT_EQ(withoutEntries(*text), text->key());
        EXPECT_FALSE(text->key().empty());
    }

    using B = UiTexts::Buttons;
    EXPECT_EQ(english(B::copied), "\u2713 Copied");
    EXPECT_EQ(english(B::downloading), "Downloading...");
    EXPECT_EQ(english(UiTexts::Uninstall::pleaseWait), "Please wait...");
    EXPECT_EQ(english(UiTexts::Uninstall::uninstalledText), "We\u2019re sorry to see you go.");
    EXPECT_EQ(english(UiTexts::FullDiskAccess::cannotBeCheckedText),
              "Tavit couldn\u2019t verify Full Disk Access. Please try again or restart Tavit.");
    EXPECT_NE(english(UiTexts::Check::permissionDeniedText).find("click the 'Allow' button"),
              std::string::npos);
    EXPECT_EQ(B::close.comment(),
              "Button used to exit the installer/close the app (e.g. in case of an installation error)");
    for (const LocalizedText* text : UiTexts::all()) {
        // Compares addresses, not keys, so another text that happened to share the key would still
        // be checked.
        if (text != &B::close) {
            EXPECT_TRUE(text->comment().empty()) << text->key();
        }
    }
}

TEST(UiTexts, OneTranslationServesEveryScreenThatShowsItsKey) {
    const Texts german(std::make_shared<const MapTable>(std::map<std::string, std::string>{
        {"Permission denied", "Zugriff verweigert"},
        {"To continue the installation, please close PowerPoint.", "Bitte schliessen."},
        {"Version %@", "Fassung %@ (Mac)"}}));
    for (const LocalizedText* text :
         {&UiTexts::Install::permissionDeniedTitle, &UiTexts::Check::permissionDeniedTitle,
          &UiTexts::Uninstall::permissionDeniedTitle}) {
        EXPECT_EQ(german(*text), "Zugriff verweigert");
    }
    // Two distinct LocalizedText objects with the same key share the one entry of the table.
    EXPECT_EQ(german(UiTexts::Uninstall::powerPointRunningText), "Bitte schliessen.");
    EXPECT_EQ(german(UiTexts::Install::powerPointRunningText), "Bitte schliessen.");
    // "Try again" has no entry above, so the German texts show the English key.
    EXPECT_EQ(german(UiTexts::Buttons::tryAgain), "Try again");

    // The table is asked for the format "Version %@", not for the filled text. "Fassung %@ (Mac)"
    // comes back and then takes "1.14.1" in the middle.
    EXPECT_EQ(german(UiTexts::Footer::version, "1.14.1"), "Fassung 1.14.1 (Mac)");
    EXPECT_EQ(german(UiTexts::Footer::gitBranch, "main"), "Git branch: main");

    // Two sets of texts in one process: each shows its own table, whichever was asked first.
    const Texts english = Texts::english();
    EXPECT_EQ(english(UiTexts::Check::permissionDeniedTitle), "Permission denied");
    EXPECT_EQ(german(UiTexts::Check::permissionDeniedTitle), "Zugriff verweigert");
}

TEST(UiTexts, FooterTextsPutTheValueWhereTheFormatSays) {
    EXPECT_EQ(UiTexts::Footer::version.format().key(), "Version %@");
    EXPECT_EQ(UiTexts::Footer::addinCodeIdentity.format().key(), "Add-in code identity: %@");
    EXPECT_EQ(UiTexts::Footer::gitCommit.format().key(), "Git commit: %@");
    EXPECT_EQ(UiTexts::Footer::gitBranch.format().key(), "Git branch: %@");
    const Texts english = Texts::english();
    EXPECT_EQ(english(UiTexts::Footer::version, "1.14.1"), "Version 1.14.1");
    EXPECT_EQ(english(UiTexts::Footer::gitBranch, "release/v1.14.1"), "Git branch: release/v1.14.1");
    EXPECT_EQ(FooterText::fill("%@ ist die Version", "2.0"), "2.0 ist die Version");
    // A format without "%@" is returned as it is and the value is dropped, not appended.
    EXPECT_EQ(FooterText::fill("Version", "2.0"), "Version");
}

}  // namespace
}  // namespace tavit::app::ui
