/*
 * Installs the app by copying it from its source path to the installed path, then opens the copy
 * and quits. start() drives the steps in a fixed order: look for the same version already
 * installed, check for PowerPoint, copy, clear the quarantine attribute, launch. A failing step
 * usually puts up its own error view, so start() just logs and returns. The steps share
 * adminAuthorization_: it is filled when the plain copy fails and rights are granted, later widens
 * the quarantine cleanup to the whole tree, and is dropped once the copy has opened.
 */
#include "tavit/app/flows/PreInstallFlow.h"
#include "tavit/common/logmeta/ErrorText.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <system_error>
#include <utility>

#include "tavit/app/privileged/ExecuteWithPrivileges.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/async/OneShot.h"
#include "tavit/common/crashreport/SentryLogHandler.h"
#include "tavit/files/ExtendedAttributes.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::app::flows {

namespace fs = std::filesystem;
using shell::ActionButton;
using shell::AppButtonStyle;
using shell::AppState;
using shell::RunType;
using PreInstallTexts = ui::UiTexts::PreInstall;
using Buttons = ui::UiTexts::Buttons;

namespace {

// A path in its URL form, as messages show it: "file:///Volumes/Tavit/Tavit.app/".
std::string fileUrl(const fs::path& path) {
    std::string url = "file://";
    url.append(platform::url::percent_encode(path.string(), [](unsigned char c) {
        return std::isalnum(c) != 0 ||
               std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    }));
    // The error_code overload keeps a missing path from throwing. Such a path counts as no
    // directory and gets no closing slash, so a destination that does not exist yet is shown
    // without one.
    std::error_code ignored;
    if (fs::is_directory(path, ignored) && (url.empty() || url.back() != '/')) {
        url.push_back('/');
    }
    return url;
}

platform::log::Metadata errorMetadata(const std::string& text) {
    return {{common::crashreport::kErrorMetadataKey, platform::log::MetadataValue(text)}};
}

// A task that ends at once, for callbacks that must return a task but have nothing to wait for.
platform::async::Task<void> nothing() {
    co_return;
}

ActionButton quitButton(const std::string& title, std::function<platform::async::Task<void>()> quit) {
    return ActionButton(title, AppButtonStyle::secondary, std::nullopt, std::move(quit));
}

}  // namespace

PreInstallFlow::PreInstallFlow(gsl::not_null<std::shared_ptr<AppState>> appState, shell::BuildInfo buildInfo,
                               Dependencies dependencies, Optional optional)
    : log_("PreInstallFlow"),
      appState_(appState),
      buildInfo_(std::move(buildInfo)),
      deps_(std::move(dependencies)),
      optional_(std::move(optional)) {
    // Filling in these two defaults here lets the rest of the class call quitApp and dereference
    // trace without a check. The crash reporter gets no default, so its users have to test for it.
    if (!optional_.quitApp)
        optional_.quitApp = nothing;
    if (optional_.trace == nullptr)
        optional_.trace = &std::cout;
}

// The tools that askForElevatedPrivileges() requests rights for. copyApp() runs cp and rm by these
// same absolute paths, so the set and those commands have to change together.
std::set<std::string> PreInstallFlow::privilegedTools() {
    return {privileged::kPrivilegedShell, "/bin/cp", "/bin/rm"};
}

// Opens a child of whatever span is active. Without a crash reporter it returns an empty span, so
// that callers can finish their step the same way in both cases.
platform::crash::Span PreInstallFlow::startStep(const char* operation, const char* description) const {
    if (!optional_.crashReporter) {
        return {};
    }
    return optional_.crashReporter->active_span().start_child(operation, description);
}

void PreInstallFlow::quitSoon() {
    // A task of its own, so that start() returns first.
    deps_.scope.spawn(deps_.main, optional_.quitApp());
}

platform::async::Task<void> PreInstallFlow::start() {
    // Stays default-constructed when there is no crash reporter, and the finish() calls below are
    // made on it all the same.
    platform::crash::Transaction transaction;
    if (optional_.crashReporter) {
        platform::crash::TransactionContext context;
        context.name = "PreInstallFlow";
        context.operation = "start()";
        transaction = optional_.crashReporter->start_transaction(std::move(context), true);
    }
    appState_->setActiveView(AppState::Wait{deps_.texts(PreInstallTexts::installingTitle),
                                            deps_.texts(PreInstallTexts::pleaseWait)});

    const utils::InstallationState installed = deps_.isSameAppVersionInstalled(buildInfo_.marketingVersion);
    // Only an exact version match takes this short cut. Every other state goes on to the copy,
    // which replaces whatever is at the destination.
    if (installed.kind() == utils::InstallationState::Case::correctVersionInstalled) {
        log_.info(
            "Switching from the pre-install flow to the standard flow: The same version of the app is "
            "already "
            "installed.");
        // Finished before the launch is awaited, so the recorded status is the same whether or not
        // the installed app opens.
        transaction.finish("failed_precondition");
        if (co_await openFromApps(RunType::standard)) {
            quitSoon();
        } else {
            log_.error("Unable to start the standard flow: Failed to open the installed application.");
        }
        co_return;
    }

    if (!checkPowerPointIsInstalled()) {
        log_.warning("Unable to continue the pre-install flow: PowerPoint is not installed.");
        transaction.finish("failed_precondition");
        co_return;
    }
    if (!co_await copyApp()) {
        log_.warning("Unable to continue the pre-install flow: Failed to copy the app.");
        transaction.finish("failed_precondition");
        co_return;
    }
    // A failure here is logged but does not end the flow: the copy is in place, and opening it is
    // still tried.
    if (!removeQuarantineAttribute()) {
        log_.warning("Pre-install flow: Failed to remove the quarantine attribute.");
    }
    if (co_await openFromApps(RunType::install)) {
        // Dropping the last reference destroys the rights.
        adminAuthorization_.reset();
        transaction.finish();
        quitSoon();
    } else {
        transaction.finish("failed_precondition");
        log_.warning("Unable to continue the pre-install flow: Failed to open the copied app.");
    }
}

bool PreInstallFlow::checkPowerPointIsInstalled() {
    const platform::crash::Span span =
        startStep("checkPowerPointIsInstalled()", "checking if the PowerPoint is installed");
    if (deps_.isPowerPointInstalled()) {
        span.finish();
        return true;
    }
    // The Close button runs quitApp, while the flow itself ends as soon as false gets back to
    // start().
    appState_->setActiveView(AppState::Error{deps_.texts(PreInstallTexts::powerPointNotInstalledTitle),
                                             deps_.texts(PreInstallTexts::powerPointNotInstalledSuggestion),
                                             "PowerPoint installation not found.",
                                             quitButton(deps_.texts(Buttons::close), optional_.quitApp)});
    log_.warning("PowerPoint installation not found.");
    span.finish("not_found");
    return false;
}

// Shows the permission error with a Continue button and suspends the caller until it is pressed.
// copyApp() uses it to explain the request for rights before making it.
platform::async::Task<void> PreInstallFlow::waitForContinue(std::string details) {
    // The button's action holds its own copy of this signal, and a press on that copy is what
    // wakes the wait at the end.
    platform::async::OneShot<> pressed;
    // The wait resumes once: later presses find it resumed and do nothing.
    ActionButton resume(deps_.texts(Buttons::continueButton), AppButtonStyle::secondary, std::nullopt,
                        [pressed]() mutable {
                            pressed.resume();
                            return nothing();
                        });
    appState_->setActiveView(AppState::Error{deps_.texts(PreInstallTexts::adminPermissionTitle),
                                             deps_.texts(PreInstallTexts::adminPermissionSuggestion),
                                             std::move(details), resume});
    co_await pressed;
}

// Tries a plain remove and copy first. If either fails, it waits for the user to continue, asks
// for administrator rights and repeats the work with shell commands. Returns true when one of the
// two attempts went through.
platform::async::Task<bool> PreInstallFlow::copyApp() {
    const platform::crash::Span span =
        startStep("copyApp()", "copying the application from the DMG image to the /Applications folder");
    const fs::path& source = deps_.sourceAppPath;
    const fs::path& destination = deps_.installedAppPath;
    const std::string sourceUrl = fileUrl(source);
    const std::string destinationUrl = fileUrl(destination);

    // Starts out as success, so with nothing at the destination the removal is skipped and the
    // copy still runs. A failed removal skips the copy instead and leaves its own error here.
    platform::files::FileResult<void> copied;
    if (deps_.fileManager.item_exists(destination)) {
        log_.info("Removing file at " + destinationUrl + "...");
        copied = deps_.fileManager.remove_item(destination);
    }
    if (copied) {
        log_.info("Copying file from " + sourceUrl + " to " + destinationUrl + "...");
        copied = deps_.fileManager.copy_item(source, destination);
    }
    if (copied) {
        span.finish();
        co_return true;
    }
    // Reached only when the removal or the copy failed, so there is an error to read.
    const std::string e1 = copied.error().text();

    std::string m1 = "Unable to copy file from ";
    m1.append(sourceUrl)
        .append(" to ")
        .append(destinationUrl)
        .append(". Asking user for elevated privileges.");
    log_.warning(m1 + " ERROR=" + e1, errorMetadata(e1));
    co_await waitForContinue(m1 + " ERROR:  " + e1);

    // The second test keeps an empty authorization from reaching the elevated commands, should the
    // request succeed without yielding one.
    if (!askForElevatedPrivileges() || !adminAuthorization_) {
        span.finish("internal_error");
        co_return false;
    }
    try {
        // Checked afresh, since the first attempt may have removed the old app or left part of a
        // new one. The removal matters: cp -R into an existing directory copies inside it, so
        // "/Applications/Tavit.app" would end up holding a second "Tavit.app".
        if (deps_.fileManager.item_exists(destination)) {
            std::string remove = "/bin/rm -R ";
            remove.append(privileged::shellQuoted(destination.string()));
            privileged::executeWithPrivileges(remove, adminAuthorization_, deps_.authorization,
                                              *optional_.trace);
        }
        // Each path is quoted on its own, so that a space in one does not split it into two
        // arguments. -R is needed because the app is a directory.
        std::string copy = "/bin/cp -R ";
        copy.append(privileged::shellQuoted(source.string())).append(" ");
        copy.append(privileged::shellQuoted(destination.string()));
        privileged::executeWithPrivileges(copy, adminAuthorization_, deps_.authorization, *optional_.trace);
        span.finish();
        co_return true;
    } catch (const authorization::AuthorizationError& refused) {
        // The administrator turned the command down (or nobody could be asked): as for a refused request.
        const std::string text = refused.what();
        appState_->setActiveView(AppState::Error{deps_.texts(PreInstallTexts::adminPermissionTitle),
                                                 deps_.texts(PreInstallTexts::adminPermissionSuggestion),
                                                 "Request for elevating privileges failed. ERROR: " + text,
                                                 quitButton(deps_.texts(Buttons::close), optional_.quitApp)});
        log_.error("Request for elevating privileges failed. ERROR=" + text, errorMetadata(text));
    } catch (const privileged::ExecuteWithPrivilegesError& failed) {
        const std::string e2 = failed.what();
        std::string m2 = "Unable to copy the application with elevated privileges. Source: ";
        // e1 comes from the plain attempt and e2 from the elevated one. The message carries both,
        // as the first explains why rights were needed at all.
        m2.append(sourceUrl).append("; Destination: ").append(destinationUrl).append("; Error: ").append(e1);
        showInstallationCannotStart(m2 + " ELEVATED ERROR: " + e2);
        log_.error(m2 + " ERROR=" + e2, errorMetadata(e2));
    }
    // Both handlers fall through to here, so a refusal and a failed command end the step alike.
    span.finish("internal_error");
    co_return false;
}

// On success the rights stay in adminAuthorization_ for the commands in copyApp().
// removeQuarantineAttribute() later reads the same field as the sign that the copy was an elevated
// one. A refusal is shown and logged here, so the caller only has to stop.
bool PreInstallFlow::askForElevatedPrivileges() {
    const platform::crash::Span span =
        startStep("askForElevatedPrivileges()", "requesting elevated privileges");
    try {
        adminAuthorization_ = deps_.authorization.create(privilegedTools(), std::string(kPrompt));
        span.finish();
        return true;
    } catch (const authorization::AuthorizationError& error) {
        const std::string text = error.what();
        appState_->setActiveView(AppState::Error{deps_.texts(PreInstallTexts::adminPermissionTitle),
                                                 deps_.texts(PreInstallTexts::adminPermissionSuggestion),
                                                 "Request for elevating privileges failed. ERROR: " + text,
                                                 quitButton(deps_.texts(Buttons::close), optional_.quitApp)});
        log_.error("Request for elevating privileges failed. ERROR=" + text, errorMetadata(text));
        span.finish("internal_error");
        return false;
    }
}

// Clears the attribute from the app's top directory, and from everything below it as well when the
// copy was made with administrator rights. The first item that fails ends the work with false.
bool PreInstallFlow::removeQuarantineAttribute() {
    const platform::crash::Span span = startStep(
        "removeQuarantineAttribute()", "removing the com.apple.quarantine attribute from the copied app");
    const fs::path& destination = deps_.installedAppPath;
    // Lists the names before removing, so that an item without the attribute counts as success and
    // not as a failed removal.
    const auto removeFrom = [](const fs::path& item) -> platform::files::FileResult<void> {
        const platform::files::FileResult<std::vector<std::string>> names =
            platform::files::list_extended_attributes(item);
        if (!names)
            return platform::fail(names.error());
        if (std::find(names->begin(), names->end(), kQuarantineAttributeOnDisk) != names->end())
            return platform::files::remove_extended_attribute(item, kQuarantineAttributeOnDisk);
        return {};
    };
    // Logs, closes the span and returns false, so that each error path can be a single return
    // statement.
    const auto failed = [&](const std::string& text) {
        log_.error("Could not remove the com.apple.quarantine attribute. ERROR=" + text, errorMetadata(text));
        span.finish("internal_error");
        return false;
    };
    platform::files::FileResult<void> removed = removeFrom(destination);
    if (removed && adminAuthorization_) {
        // The whole copied tree, by our own code: this platform has no tool for it, and the privileged
        // copy carries no extended attributes along, so an item still marked is one the user owns.
        log_.info("Removing the quarantine from every item of the copied app.");
        try {
            for (const auto& entry : fs::recursive_directory_iterator(destination)) {
                // Links are passed over, and the iterator does not descend into linked directories
                // by default, which keeps the walk inside the copied tree.
                if (!entry.is_symlink()) {
                    // Kept in the outer variable so that the error survives the break and is
                    // reported after the loop.
                    removed = removeFrom(entry.path());
                    if (!removed)
                        break;
                }
            }
        } catch (const fs::filesystem_error& error) {
            // A folder of the tree that cannot be read.
            return failed(error.what());
        }
    }
    if (!removed)
        return failed(removed.error().text());
    span.finish();
    return true;
}

// Launches the installed copy with the given run type: standard when the same version was already
// there, install after a fresh copy. Any standard exception from the launch becomes an error view
// and a false result.
platform::async::Task<bool> PreInstallFlow::openFromApps(RunType runType) {
    const platform::crash::Span span =
        startStep("openFromApps(runType:)", "opening the TFM app from the Applications folder");
    // Keeps the text beyond the handler, where the exception object is gone. Success returns from
    // inside the try block, so the code after it handles failure alone.
    std::string failure;
    try {
        co_await deps_.openInstalledApp(runType, deps_.installedAppPath);
        span.finish();
        co_return true;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    showInstallationCannotStart("Unable to start the app. ERROR: " + failure);
    log_.error("Unable to start the app. ERROR=" + failure, errorMetadata(failure));
    span.finish("internal_error");
    co_return false;
}

// Passes no button, unlike the permission and PowerPoint errors, so this view offers no action of
// its own.
void PreInstallFlow::showInstallationCannotStart(const std::string& details) {
    appState_->setActiveView(AppState::Error{deps_.texts(PreInstallTexts::cannotBeInstalledTitle),
                                             deps_.texts(PreInstallTexts::cannotStartSuggestion), details,
                                             std::nullopt});
}

}  // namespace tavit::app::flows
