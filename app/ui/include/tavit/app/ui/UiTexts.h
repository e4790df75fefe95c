// Every fixed text of the app's window. The English wording is the key: the bundle's string table of the
// user's language gives the text shown, and the key itself is shown when the table has no entry, so the
// keys are also the English interface.
//
// The constants are keys only: what a window shows is looked up through the `Texts` the program hands in,
// made once at its start from the table of the user's language, so a change of the system language shows
// at the next start.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavit::app::ui {

// The localisation tables of the app's bundle.
class StringTable {
  public:
    virtual ~StringTable() = default;
    // The text of `key` in the user's language; nullopt when the table has no entry. `comment` is the
    // translator's note of the key (empty for most).
    virtual std::optional<std::string> lookup(std::string_view key, std::string_view comment) const = 0;
};

class LocalizedText {
  public:
    constexpr LocalizedText(const char* key, const char* comment = "") : key_(key), comment_(comment) {}
    LocalizedText(const LocalizedText&) = delete;
    LocalizedText& operator=(const LocalizedText&) = delete;

    std::string_view key() const { return key_; }
    std::string_view comment() const { return comment_; }

    // The text in `table`, or the key when there is no table or it has no entry.
    std::string resolve(const StringTable* table) const;

  private:
    const char* key_;
    const char* comment_;
};

// A footer text: the key is its fixed text followed by "%@", and the value (a version or build text) goes
// where the translated format has "%@". A format without "%@" is shown as it is.
class FooterText {
  public:
    explicit FooterText(const char* prefix);
    FooterText(const FooterText&) = delete;
    FooterText& operator=(const FooterText&) = delete;

    const LocalizedText& format() const { return format_; }
    static std::string fill(std::string_view format, std::string_view value);

  private:
    std::string key_;
    LocalizedText format_;
};

// The app's texts in one language: every constant looked up in the table of the user's language that the
// program loads at its start, the constant's key where there is no table or no entry. Cheap to copy; the
// copies share the table, which is read only, from any thread.
class Texts {
  public:
    explicit Texts(std::shared_ptr<const StringTable> table) : table_(std::move(table)) {}
    // No table: the keys, which are the English interface.
    static Texts english() { return Texts(nullptr); }

    std::string operator()(const LocalizedText& text) const { return text.resolve(table_.get()); }
    // The footer's format in this language with `value` in its place.
    std::string operator()(const FooterText& footer, std::string_view value) const {
        return FooterText::fill((*this)(footer.format()), value);
    }

  private:
    std::shared_ptr<const StringTable> table_;
};

struct UiTexts {
    struct Buttons {
        static const LocalizedText close;
        static const LocalizedText cancelInstallation;
        static const LocalizedText goBack;
        static const LocalizedText openOnboarding;
        static const LocalizedText downloading;
        static const LocalizedText checkInstallation;
        static const LocalizedText contactSupport;
        static const LocalizedText getLogs;
        static const LocalizedText uninstall;
        static const LocalizedText repair;
        static const LocalizedText downgrade;
        static const LocalizedText continueButton;
        static const LocalizedText closePowerPoint;
        static const LocalizedText tryAgain;
        static const LocalizedText learnMore;
        static const LocalizedText openSystemSettings;
        static const LocalizedText reportIssue;
        static const LocalizedText showErrorDetails;
        static const LocalizedText copyToClipboard;
        static const LocalizedText copied;
    };
    struct MainMenu {
        static const LocalizedText heading;
    };
    struct Install {
        static const LocalizedText installingTitle;
        static const LocalizedText pleaseWait;
        static const LocalizedText fullDiskAccessWaitText;
        static const LocalizedText repairTitle;
        static const LocalizedText downgradeTitle;
        static const LocalizedText permissionDeniedTitle;
        static const LocalizedText permissionDeniedText;
        static const LocalizedText powerPointRunningTitle;
        static const LocalizedText powerPointRunningText;
        static const LocalizedText powerPointNotInstalledTitle;
        static const LocalizedText powerPointNotInstalledSuggestion;
        static const LocalizedText offlineTitle;
        static const LocalizedText offlineSuggestion;
        static const LocalizedText cannotBeInstalledTitle;
        static const LocalizedText notCompletedSuggestion;
        static const LocalizedText onboardingCannotBeOpenedTitle;
        static const LocalizedText onboardingCannotBeOpenedSuggestion;
        static const LocalizedText finishedTitle;
        static const LocalizedText repairedTitle;
        static const LocalizedText updatedTitle;
        static const LocalizedText readyToUse;
        static const LocalizedText disabledText;
    };
    struct PreInstall {
        static const LocalizedText installingTitle;
        static const LocalizedText pleaseWait;
        static const LocalizedText powerPointNotInstalledTitle;
        static const LocalizedText powerPointNotInstalledSuggestion;
        static const LocalizedText cannotBeInstalledTitle;
        static const LocalizedText cannotStartSuggestion;
        static const LocalizedText adminPermissionTitle;
        static const LocalizedText adminPermissionSuggestion;
    };
    struct Check {
        static const LocalizedText checkingTitle;
        static const LocalizedText fullDiskAccessWaitText;
        static const LocalizedText disabledTitle;
        static const LocalizedText disabledText;
        static const LocalizedText permissionDeniedTitle;
        static const LocalizedText permissionDeniedText;
        static const LocalizedText powerPointNotInstalledTitle;
        static const LocalizedText powerPointNotInstalledSuggestion;
        static const LocalizedText cannotBeCheckedTitle;
        static const LocalizedText cannotBeCheckedSuggestion;
        static const LocalizedText onboardingCannotBeOpenedTitle;
        static const LocalizedText onboardingCannotBeOpenedSuggestion;
        static const LocalizedText finishedTitle;
        static const LocalizedText readyToUse;
    };
    struct Uninstall {
        static const LocalizedText uninstallingTitle;
        static const LocalizedText pleaseWait;
        static const LocalizedText fullDiskAccessWaitText;
        static const LocalizedText confirmationTitle;
        static const LocalizedText permissionDeniedTitle;
        static const LocalizedText permissionDeniedText;
        static const LocalizedText powerPointRunningTitle;
        static const LocalizedText powerPointRunningText;
        static const LocalizedText cannotBeUninstalledTitle;
        static const LocalizedText cannotBeUninstalledSuggestion;
        static const LocalizedText uninstalledTitle;
        static const LocalizedText uninstalledText;
    };
    struct FullDiskAccess {
        static const LocalizedText cannotBeCheckedTitle;
        static const LocalizedText cannotBeCheckedText;
        static const LocalizedText installTitle;
        static const LocalizedText installText;
        static const LocalizedText checkTitle;
        static const LocalizedText checkText;
        static const LocalizedText uninstallTitle;
        static const LocalizedText uninstallText;
        static const LocalizedText imageLabel;
    };
    struct Footer {
        static const FooterText version;
        static const FooterText addinCodeIdentity;
        static const FooterText gitCommit;
        static const FooterText gitBranch;
    };

    // Every constant above, footer formats included, in declaration order.
    static std::vector<const LocalizedText*> all();
};

}  // namespace tavit::app::ui
