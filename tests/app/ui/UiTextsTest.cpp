#include "tavit/app/ui/UiTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavit::app::ui {
namespace {

class MapTable final : public StringTable {
  public:
    explicit MapTable(std::map<std::string, std::string> entries) : entries_(std::move(entries)) {}
    std::optional<std::string> lookup(std::string_view key, std::string_view) const override {
        auto it = entries_.find(std::string(key));
        return it == entries_.end() ? std::nullopt : std::optional(it->second);
    }

  private:
    std::map<std::string, std::string> entries_;
};

// No test of this program sets the process's tables: every text shows its English key.
TEST(UiTexts, WithoutATableEveryTextIsItsEnglishKey) {
    for (const LocalizedText* text : UiTexts::all()) {
        EXPECT_EQ(text->value(), text->key());
        EXPECT_FALSE(text->key().empty());
    }

    using B = UiTexts::Buttons;
    const std::string& copied = B::copied;
    EXPECT_EQ(copied, "\u2713 Copied");
    EXPECT_EQ(B::downloading.value(), "Downloading...");
    EXPECT_EQ(UiTexts::Uninstall::pleaseWait.value(), "Please wait...");
    EXPECT_EQ(UiTexts::Uninstall::uninstalledText.value(), "We\u2019re sorry to see you go.");
    EXPECT_EQ(UiTexts::FullDiskAccess::cannotBeCheckedText.value(),
              "Tavit couldn\u2019t verify Full Disk Access. Please try again or restart Tavit.");
    EXPECT_NE(UiTexts::Check::permissionDeniedText.value().find("click the 'Allow' button"),
              std::string::npos);
    EXPECT_EQ(B::close.comment(),
              "Button used to exit the installer/close the app (e.g. in case of an installation error)");
    for (const LocalizedText* text : UiTexts::all()) {
        if (text != &B::close) {
            EXPECT_TRUE(text->comment().empty()) << text->key();
        }
    }
}

TEST(UiTexts, OneTranslationServesEveryScreenThatShowsItsKey) {
    const MapTable german({{"Permission denied", "Zugriff verweigert"},
                           {"To continue the installation, please close PowerPoint.", "Bitte schliessen."},
                           {"Version %@", "Fassung %@ (Mac)"}});
    for (const LocalizedText* text :
         {&UiTexts::Install::permissionDeniedTitle, &UiTexts::Check::permissionDeniedTitle,
          &UiTexts::Uninstall::permissionDeniedTitle}) {
        EXPECT_EQ(text->resolve(&german), "Zugriff verweigert");
    }
    EXPECT_EQ(UiTexts::Uninstall::powerPointRunningText.resolve(&german), "Bitte schliessen.");
    EXPECT_EQ(UiTexts::Install::powerPointRunningText.resolve(&german), "Bitte schliessen.");
    EXPECT_EQ(UiTexts::Buttons::tryAgain.resolve(&german), "Try again");

    EXPECT_EQ(FooterText::fill(UiTexts::Footer::version.format().resolve(&german), "1.14.1"),
              "Fassung 1.14.1 (Mac)");
}

TEST(UiTexts, FooterTextsPutTheValueWhereTheFormatSays) {
    EXPECT_EQ(UiTexts::Footer::version.format().key(), "Version %@");
    EXPECT_EQ(UiTexts::Footer::addinCodeIdentity.format().key(), "Add-in code identity: %@");
    EXPECT_EQ(UiTexts::Footer::gitCommit.format().key(), "Git commit: %@");
    EXPECT_EQ(UiTexts::Footer::gitBranch.format().key(), "Git branch: %@");
    EXPECT_EQ(UiTexts::Footer::version("1.14.1"), "Version 1.14.1");
    EXPECT_EQ(UiTexts::Footer::gitBranch("release/v1.14.1"), "Git branch: release/v1.14.1");
    EXPECT_EQ(FooterText::fill("%@ ist die Version", "2.0"), "2.0 ist die Version");
    EXPECT_EQ(FooterText::fill("Version", "2.0"), "Version");
}

}  // namespace
}  // namespace tavit::app::ui
