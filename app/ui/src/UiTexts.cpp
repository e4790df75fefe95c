/*
 * Defines the user-visible strings of the app and the way they are turned into displayed text. The
 * English wording doubles as the lookup key: resolve asks a string table for a translation and
 * falls back to the key itself. Footer lines work in two stages, a translatable format with a "%@"
 * placeholder and a fill step that inserts the value. The texts are static objects grouped by
 * screen, and all() lists them by address, so a new text has to be both defined and added to that
 * list.
 */
#include "tavit/app/ui/UiTexts.h"

#include <utility>

namespace tavit::app::ui {

namespace {

// The constants in this block hold wording used by more than one screen group. Editing one changes
// the key of each text built from it, so existing translations under the old key are no longer
// found and the English wording appears instead.
constexpr const char* kPleaseWait = "Please wait...";
constexpr const char* kReadyToUse = "Tavit is ready to use in PowerPoint.";
constexpr const char* kPermissionDenied = "Permission denied";
constexpr const char* kPowerPointNotInstalled = "PowerPoint not installed";
constexpr const char* kPowerPointNotInstalledSuggestion =
    "We can’t find PowerPoint on your Mac. Please install it and then try to install Tavit again.";
constexpr const char* kPowerPointRunning = "PowerPoint is running";
constexpr const char* kPowerPointRunningText = "To continue the installation, please close PowerPoint.";
constexpr const char* kCannotBeInstalled = "Tavit cannot be installed";
constexpr const char* kOnboardingCannotBeOpened = "Onboarding presentation cannot be opened";
constexpr const char* kOnboardingCannotBeOpenedSuggestion =
    "We were not able to download and open the onboarding presentation. Please try again later.";
// Adjacent literals are joined with nothing between them, so the space before each closing quote
// is needed to keep the words apart.
constexpr const char* kDisabledText =
    "Tavit must be enabled by an administrator via System Profiles. Please contact your IT administrator to "
    "enable it.";
constexpr const char* kInstallingTavit = "Installing Tavit";

}  // namespace

// Looks the key up in the table together with its comment. Both a null table and a lookup without
// a result lead to the English key, so a caller gets readable text even without translations.
std::string LocalizedText::resolve(const StringTable* table) const {
    if (table != nullptr) {
        if (auto text = table->lookup(key_, comment_)) {
            return *std::move(text);
        }
    }
    return key_;
}

// Turns a prefix into a format by appending the placeholder: "Version " becomes "Version %@".
// format_ is built from key_, and members are initialized in the order of their declaration, so
// key_ has to be declared before format_ in the class.
FooterText::FooterText(const char* prefix) : key_(std::string(prefix) + "%@"), format_(key_.c_str()) {}

// Puts the value in place of the first "%@": the format "Version %@" with the value "7" gives
// "Version 7". The format may be a translation, so the placeholder can stand anywhere in it.
// Without a placeholder the format comes back unchanged and the value is not shown.
std::string FooterText::fill(std::string_view format, std::string_view value) {
    std::string text(format);
    if (const auto at = text.find("%@"); at != std::string::npos) {
        // The 2 is the length of "%@". The search is not repeated, so a "%@" inside the value, or
        // a second one in the format, stays as it is.
        text.replace(at, 2, value);
    }
    return text;
}

using B = UiTexts::Buttons;
// The second string is the comment that resolve passes to the lookup next to the key. It tells
// translators which sense of "Close" is meant and is not shown to the user.
const LocalizedText B::close{
    "Close", "Button used to exit the installer/close the app (e.g. in case of an installation error)"};
const LocalizedText B::cancelInstallation{"Cancel installation"};
const LocalizedText B::goBack{"Go back"};
const LocalizedText B::openOnboarding{"Open Onboarding"};
const LocalizedText B::downloading{"Downloading..."};
const LocalizedText B::checkInstallation{"Check installation"};
const LocalizedText B::contactSupport{"Contact support"};
const LocalizedText B::getLogs{"Get logs"};
const LocalizedText B::uninstall{"Uninstall"};
const LocalizedText B::repair{"Repair"};
const LocalizedText B::downgrade{"Downgrade"};
// "continue" is a reserved word in C++, so the member cannot be named after its text alone.
const LocalizedText B::continueButton{"Continue"};
const LocalizedText B::closePowerPoint{"Close PowerPoint"};
const LocalizedText B::tryAgain{"Try again"};
const LocalizedText B::learnMore{"Learn more"};
const LocalizedText B::openSystemSettings{"Open System Settings"};
const LocalizedText B::reportIssue{"Report issue"};
const LocalizedText B::showErrorDetails{"Show error details"};
const LocalizedText B::copyToClipboard{"Copy to clipboard"};
// The check mark is part of the key, so a translation has to carry its own mark.
const LocalizedText B::copied{"✓ Copied"};

const LocalizedText UiTexts::MainMenu::heading{"Tavit for Mac"};

using I = UiTexts::Install;
// The install texts share several titles with the other groups but stay separate members, so a
// single screen can be reworded by giving its member its own literal.
const LocalizedText I::installingTitle{kInstallingTavit};
const LocalizedText I::pleaseWait{kPleaseWait};
// The install, check and uninstall groups each have their own version of this text, because it
// names the operation that is waiting. A change to the request usually has to be made in all
// three.
const LocalizedText I::fullDiskAccessWaitText{
    "To finish the installation, please allow Tavit app to access necessary data from the Microsoft "
    "PowerPoint app."};
const LocalizedText I::repairTitle{"Are you sure you want to repair Tavit?"};
const LocalizedText I::downgradeTitle{"Are you sure you want to downgrade Tavit?"};
const LocalizedText I::permissionDeniedTitle{kPermissionDenied};
const LocalizedText I::permissionDeniedText{
    "To install Tavit into PowerPoint, we need your permission. Please restart the installer and click the "
    "'Allow' button when prompted."};
const LocalizedText I::powerPointRunningTitle{kPowerPointRunning};
const LocalizedText I::powerPointRunningText{kPowerPointRunningText};
const LocalizedText I::powerPointNotInstalledTitle{kPowerPointNotInstalled};
const LocalizedText I::powerPointNotInstalledSuggestion{kPowerPointNotInstalledSuggestion};
const LocalizedText I::offlineTitle{"Your Mac is offline"};
const LocalizedText I::offlineSuggestion{"Please check your internet connection."};
const LocalizedText I::cannotBeInstalledTitle{kCannotBeInstalled};
// The apostrophe is the typographic ’, not the ASCII one, and is passed to the lookup as part of
// the key. A table entry written with a plain ' is a different string.
const LocalizedText I::notCompletedSuggestion{"Installation wasn’t completed. Please contact support."};
const LocalizedText I::onboardingCannotBeOpenedTitle{kOnboardingCannotBeOpened};
const LocalizedText I::onboardingCannotBeOpenedSuggestion{kOnboardingCannotBeOpenedSuggestion};
const LocalizedText I::finishedTitle{"Installation finished"};
const LocalizedText I::repairedTitle{"Tavit was repaired"};
const LocalizedText I::updatedTitle{"Tavit was updated"};
const LocalizedText I::readyToUse{kReadyToUse};
const LocalizedText I::disabledText{kDisabledText};

using P = UiTexts::PreInstall;
const LocalizedText P::installingTitle{kInstallingTavit};
const LocalizedText P::pleaseWait{kPleaseWait};
const LocalizedText P::powerPointNotInstalledTitle{kPowerPointNotInstalled};
const LocalizedText P::powerPointNotInstalledSuggestion{kPowerPointNotInstalledSuggestion};
const LocalizedText P::cannotBeInstalledTitle{kCannotBeInstalled};
// The title above is the same as in the install group; this suggestion tells the two cases apart,
// as here the installation could not start, while there it was not completed.
const LocalizedText P::cannotStartSuggestion{
    "We’re not able to start the installation. Please contact support."};
const LocalizedText P::adminPermissionTitle{"Admin permission required"};
const LocalizedText P::adminPermissionSuggestion{
    "To complete the installation, you may need to contact your IT support."};

using C = UiTexts::Check;
const LocalizedText C::checkingTitle{"Checking Tavit installation"};
const LocalizedText C::fullDiskAccessWaitText{
    "To finish the check, please allow Tavit app to access necessary data from the Microsoft PowerPoint "
    "app."};
const LocalizedText C::disabledTitle{"Tavit is disabled"};
const LocalizedText C::disabledText{kDisabledText};
const LocalizedText C::permissionDeniedTitle{kPermissionDenied};
// Asks for a restart of the Tavit app, where the install and uninstall versions speak of the
// installer.
const LocalizedText C::permissionDeniedText{
    "To check Tavit installation, we need your permission. Please restart the Tavit app and click the "
    "'Allow' button when prompted."};
const LocalizedText C::powerPointNotInstalledTitle{kPowerPointNotInstalled};
const LocalizedText C::powerPointNotInstalledSuggestion{kPowerPointNotInstalledSuggestion};
const LocalizedText C::cannotBeCheckedTitle{"Installation cannot be checked"};
const LocalizedText C::cannotBeCheckedSuggestion{
    "We’re not able to check the installation. Please contact support."};
const LocalizedText C::onboardingCannotBeOpenedTitle{kOnboardingCannotBeOpened};
const LocalizedText C::onboardingCannotBeOpenedSuggestion{kOnboardingCannotBeOpenedSuggestion};
const LocalizedText C::finishedTitle{"Check finished"};
const LocalizedText C::readyToUse{kReadyToUse};

using U = UiTexts::Uninstall;
const LocalizedText U::uninstallingTitle{"Uninstalling Tavit"};
const LocalizedText U::pleaseWait{kPleaseWait};
const LocalizedText U::fullDiskAccessWaitText{
    "To finish the uninstallation, please allow Tavit app to access necessary data from the Microsoft "
    "PowerPoint app."};
const LocalizedText U::confirmationTitle{"Are you sure you want to uninstall Tavit?"};
const LocalizedText U::permissionDeniedTitle{kPermissionDenied};
const LocalizedText U::permissionDeniedText{
    "To uninstall Tavit from PowerPoint, we need your permission. Please restart the installer and click the "
    "'Allow' button when prompted."};
const LocalizedText U::powerPointRunningTitle{kPowerPointRunning};
const LocalizedText U::powerPointRunningText{kPowerPointRunningText};
const LocalizedText U::cannotBeUninstalledTitle{"Tavit cannot be uninstalled"};
const LocalizedText U::cannotBeUninstalledSuggestion{"Please try again or contact our support team."};
const LocalizedText U::uninstalledTitle{"Tavit was uninstalled"};
const LocalizedText U::uninstalledText{"We’re sorry to see you go."};

using F = UiTexts::FullDiskAccess;
const LocalizedText F::cannotBeCheckedTitle{"Full Disk Access cannot be checked"};
const LocalizedText F::cannotBeCheckedText{
    "Tavit couldn’t verify Full Disk Access. Please try again or restart Tavit."};
// The install and check titles have the same wording and therefore the same key, though they are
// written out twice. Rewording one leaves the other as it is and gives it a key of its own.
const LocalizedText F::installTitle{"Allow Full Disk Access"};
// The text promises that the work goes on by itself once the switch is on, so it suits only a flow
// that notices the permission without another click. The check and uninstall versions make the
// same promise.
const LocalizedText F::installText{
    "Tavit needs Full Disk Access to install the PowerPoint add-in. In the window that opens, find Tavit and "
    "turn on the switch. Installation will continue automatically."};
const LocalizedText F::checkTitle{"Allow Full Disk Access"};
const LocalizedText F::checkText{
    "Tavit needs Full Disk Access to check the PowerPoint add-in installation. In the window that opens, "
    "find "
    "Tavit and turn on the switch. The check will continue automatically."};
const LocalizedText F::uninstallTitle{"Full Disk Access required"};
const LocalizedText F::uninstallText{
    "Tavit needs Full Disk Access to remove the PowerPoint add-in. In the window that opens, find Tavit and "
    "turn on the switch. Uninstallation will continue automatically."};
// Describes the steps to take rather than the look of the picture, so that the instruction also
// reaches users who cannot see it.
const LocalizedText F::imageLabel{
    "Open System Settings, find Tavit in the Full Disk Access list, and turn on its switch."};

// The space at the end of each prefix stays in the format and separates the label from the value.
const FooterText UiTexts::Footer::version{"Version "};
const FooterText UiTexts::Footer::addinCodeIdentity{"Add-in code identity: "};
const FooterText UiTexts::Footer::gitCommit{"Git commit: "};
const FooterText UiTexts::Footer::gitBranch{"Git branch: "};

// Returns the addresses of the static texts in the order of their definition, so the pointers stay
// valid until the program ends its statics and must not be deleted. Entries are distinct objects
// but not distinct keys: "Please wait..." occurs three times, for install, pre-install and
// uninstall. Code that needs unique keys has to remove the repeats itself.
std::vector<const LocalizedText*> UiTexts::all() {
    return {&B::close,
            &B::cancelInstallation,
            &B::goBack,
            &B::openOnboarding,
            &B::downloading,
            &B::checkInstallation,
            &B::contactSupport,
            &B::getLogs,
            &B::uninstall,
            &B::repair,
            &B::downgrade,
            &B::continueButton,
            &B::closePowerPoint,
            &B::tryAgain,
            &B::learnMore,
            &B::openSystemSettings,
            &B::reportIssue,
            &B::showErrorDetails,
            &B::copyToClipboard,
            &B::copied,
            &UiTexts::MainMenu::heading,
            &I::installingTitle,
            &I::pleaseWait,
            &I::fullDiskAccessWaitText,
            &I::repairTitle,
            &I::downgradeTitle,
            &I::permissionDeniedTitle,
            &I::permissionDeniedText,
            &I::powerPointRunningTitle,
            &I::powerPointRunningText,
            &I::powerPointNotInstalledTitle,
            &I::powerPointNotInstalledSuggestion,
            &I::offlineTitle,
            &I::offlineSuggestion,
            &I::cannotBeInstalledTitle,
            &I::notCompletedSuggestion,
            &I::onboardingCannotBeOpenedTitle,
            &I::onboardingCannotBeOpenedSuggestion,
            &I::finishedTitle,
            &I::repairedTitle,
            &I::updatedTitle,
            &I::readyToUse,
            &I::disabledText,
            &P::installingTitle,
            &P::pleaseWait,
            &P::powerPointNotInstalledTitle,
            &P::powerPointNotInstalledSuggestion,
            &P::cannotBeInstalledTitle,
            &P::cannotStartSuggestion,
            &P::adminPermissionTitle,
            &P::adminPermissionSuggestion,
            &C::checkingTitle,
            &C::fullDiskAccessWaitText,
            &C::disabledTitle,
            &C::disabledText,
            &C::permissionDeniedTitle,
            &C::permissionDeniedText,
            &C::powerPointNotInstalledTitle,
            &C::powerPointNotInstalledSuggestion,
            &C::cannotBeCheckedTitle,
            &C::cannotBeCheckedSuggestion,
            &C::onboardingCannotBeOpenedTitle,
            &C::onboardingCannotBeOpenedSuggestion,
            &C::finishedTitle,
            &C::readyToUse,
            &U::uninstallingTitle,
            &U::pleaseWait,
            &U::fullDiskAccessWaitText,
            &U::confirmationTitle,
            &U::permissionDeniedTitle,
            &U::permissionDeniedText,
            &U::powerPointRunningTitle,
            &U::powerPointRunningText,
            &U::cannotBeUninstalledTitle,
            &U::cannotBeUninstalledSuggestion,
            &U::uninstalledTitle,
            &U::uninstalledText,
            &F::cannotBeCheckedTitle,
            &F::cannotBeCheckedText,
            &F::installTitle,
            &F::installText,
            &F::checkTitle,
            &F::checkText,
            &F::uninstallTitle,
            &F::uninstallText,
            &F::imageLabel,
            &UiTexts::Footer::version.format(),
            &UiTexts::Footer::addinCodeIdentity.format(),
            &UiTexts::Footer::gitCommit.format(),
            &UiTexts::Footer::gitBranch.format()};
}

}  // namespace tavit::app::ui
