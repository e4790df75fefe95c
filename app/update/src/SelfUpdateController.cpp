/*
 * Runs update cycles as coroutines, started either by the user or by a schedule loop. A cycle
 * fetches the feed, chooses an item, reports the outcome to the delegate, records the time of the
 * check and only then turns to the user interface, where an accepted offer leads through download,
 * install, relaunch and termination. A flag held for the whole cycle, open windows included, keeps
 * a second one from starting. Spawned tasks hold the controller weakly and lock it when they need
 * it, so a waiting schedule does not keep it alive.
 */
#include "tavit/app/update/SelfUpdateController.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "tavit/async/SleepFor.h"
#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/common/appcast/SUAppcast.h"
#include "tavit/common/appcast/SUAppcastDriver.h"
#include "tavit/common/appcast/SUStandardVersionComparator.h"
#include "tavit/text/Quote.h"
#include "tavit/url/Url.h"

namespace tavit::app::update {

using common::appcast::SUAppcastItem;
using common::appcast::SUStandardVersionComparator;

namespace {

// Release notes bigger than this are not read (the feed has its own limit).
constexpr std::size_t kMaximumReleaseNotesSize = 1 << 20;

// The text of an HTML fragment: tags dropped, the common entities decoded, runs of blank lines folded.
std::string plainText(std::string_view html) {
    // Works in two passes: the first drops tags and decodes entities, the second limits line
    // breaks. A "<" opens a tag wherever it stands, and text after one that is never closed is
    // lost.
    std::string text;
    bool inTag = false;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (inTag) {
            inTag = c != '>';
            continue;
        }
        if (c == '<') {
            const std::string_view rest = html.substr(i);
            // Only prefixes are compared, in lower case, so attributes do not matter: "<p
            // class=..." starts a new line, and so does "<pre".
            if (rest.starts_with("<li") || rest.starts_with("<br") || rest.starts_with("<p") ||
                rest.starts_with("</p") || rest.starts_with("<h"))
                text += '\n';
            if (rest.starts_with("<li"))
                text += "• ";
            inTag = true;
            continue;
        }
        if (c == '&') {
            static constexpr std::pair<std::string_view, char> kEntities[] = {
                {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},
                {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}};
            const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities), [&](const auto& e) {
                return html.substr(i).starts_with(e.first);
            });
            if (entity != std::end(kEntities)) {
                text += entity->second;
                // The loop's own increment steps over the last character of the entity. Decoded
                // text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
                i += entity->first.size() - 1;
                continue;
            }
        }
        text += c;
    }
    std::string folded;
    std::size_t newlines = 0;
    for (const char c : text) {
        // Spaces and tabs leave the count as it is, so lines holding only blanks count as empty.
        // At most two line breaks in a row are kept: four between "a" and "b" become two, and
        // blanks after the third are dropped with it.
        newlines = c == '\n' ? newlines + 1 : (c == ' ' || c == '\t' ? newlines : 0);
        if (newlines <= 2)
            folded += c;
    }
    const auto first = folded.find_first_not_of(" \t\n");
    const auto last = folded.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : folded.substr(first, last - first + 1);
}

}  // namespace

std::shared_ptr<SelfUpdateController> SelfUpdateController::make(std::shared_ptr<AppUpdaterDelegate> delegate,
                                                                 Required required, Optional optional,
                                                                 platform::log::Logger log) {
    return std::make_shared<SelfUpdateController>(ConstructionKey{}, std::move(delegate), std::move(required),
                                                  std::move(optional), std::move(log));
}

SelfUpdateController::SelfUpdateController(ConstructionKey, std::shared_ptr<AppUpdaterDelegate> delegate,
                                           Required required, Optional optional, platform::log::Logger log)
    : delegate_(std::move(delegate)),
      required_(std::move(required)),
      optional_(std::move(optional)),
      log_(std::move(log)) {}

void SelfUpdateController::startUpdater() {
    if (started_)
        return;
    started_ = true;
    log_.info("Updater started.");
    // Reaching this point means the installed app does start, so the bundle kept from before the
    // swap is no longer needed.
    if (optional_.installation &&
        AppUpdateInstaller::removePreviousBundle(optional_.installation->installer->bundlePath()))
        log_.info("Removed the app's previous version after its update.");
    startSchedule();
}

void SelfUpdateController::setUserInterface(std::shared_ptr<UpdaterUserInterface> ui) {
    // The interface must be stored before the schedule is tried again, because startSchedule()
    // looks at it to decide whether the permission question can be asked.
    optional_.ui = std::move(ui);
    if (started_)
        startSchedule();
}

void SelfUpdateController::startSchedule() {
    if (scheduling_ || !optional_.scheduledChecks)
        return;
    // Returns without setting scheduling_, so that a later setUserInterface() can get past this
    // point. If the setting already holds an answer, no window is needed.
    if (!optional_.scheduledChecks->settings.automaticChecksEnabled().has_value() && !optional_.ui) {
        log_.info("Scheduled update checks wait for the user's permission.");
        return;
    }
    scheduling_ = true;
    // The task gets a weak pointer, so the scope that owns it does not keep the controller alive
    // between checks.
    required_.scope.spawn(required_.main, scheduledChecks(weak_from_this()));
}

void SelfUpdateController::checkForUpdates() {
    startUpdater();
    required_.scope.spawn(required_.main, userInitiatedCheck(weak_from_this()));
}

platform::async::Task<void> SelfUpdateController::userInitiatedCheck(
    std::weak_ptr<SelfUpdateController> controller) {
    if (auto self = controller.lock())
        co_await self->runUpdateCycle(UpdateCheck::userInitiated);
}

std::chrono::nanoseconds SelfUpdateController::untilNextCheck() const {
    // The stored time may come from the command line ("-SULastCheckTime 0"), which outranks what each
    // check stores: a check of this run always counts.
    const UpdaterSettings& settings = optional_.scheduledChecks->settings;
    std::optional<std::chrono::system_clock::time_point> last = settings.lastCheckTime();
    if (lastCheckOfThisRun_ && (!last || *last < *lastCheckOfThisRun_))
        last = lastCheckOfThisRun_;
    // With no check on record the first one is due at once.
    if (!last)
        return std::chrono::nanoseconds::zero();
    const std::chrono::nanoseconds interval = settings.checkInterval();
    const auto now = required_.now();
    // A last check in the future (a clock set back) counts as one made now.
    const auto remaining = std::min(*last, now) + interval - now;
    // With an interval of 24 hours, a check made 6 hours ago leaves 18 hours. One made 30 hours
    // ago gives minus 6, raised to zero, so it is due now. A recorded time 2 hours ahead is
    // treated as now and gives the full 24 hours.
    return std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(remaining),
                      std::chrono::nanoseconds::zero(), interval);
}

platform::async::Task<void> SelfUpdateController::scheduledChecks(
    std::weak_ptr<SelfUpdateController> controller) {
    // The interface is copied out and the controller released before the question is asked, since
    // the user may take any time to answer. The controller is locked again afterwards, and the
    // task ends if it has gone.
    std::shared_ptr<UpdaterUserInterface> ask;
    {
        const std::shared_ptr<SelfUpdateController> self = controller.lock();
        if (!self)
            co_return;
        if (!self->optional_.scheduledChecks->settings.automaticChecksEnabled().has_value())
            ask = self->optional_.ui;
    }
    if (ask) {
        const bool allowed = co_await ask->askPermission();
        const std::shared_ptr<SelfUpdateController> self = controller.lock();
        if (!self)
            co_return;
        self->optional_.scheduledChecks->settings.setAutomaticChecksEnabled(allowed);
        self->log_.info(allowed ? "Scheduled update checks allowed." : "Scheduled update checks declined.");
    }
    for (;;) {
        std::chrono::nanoseconds wait{};
        platform::async::Clock* clock = nullptr;
        {
            const std::shared_ptr<SelfUpdateController> self = controller.lock();
            if (!self)
                co_return;
            // The setting is read on each round, so switching the checks off, or declining above,
            // ends the loop here. Clearing scheduling_ lets a later startSchedule() begin a new
            // loop.
            if (self->optional_.scheduledChecks->settings.automaticChecksEnabled() != true) {
                self->scheduling_ = false;
                co_return;
            }
            wait = self->untilNextCheck();
            // Only the clock's address is kept across the wait, so the clock has to outlive this
            // task even when the controller does not.
            clock = &self->optional_.scheduledChecks->clock;
        }
        if (wait > std::chrono::nanoseconds::zero())
            co_await platform::async::sleep_for(*clock, wait);
        const std::shared_ptr<SelfUpdateController> self = controller.lock();
        if (!self)
            co_return;
        const std::optional<CycleResult> result = co_await self->runUpdateCycle(UpdateCheck::background);
        // An empty result means that nothing was checked. Until the other cycle records its time
        // the wait may still compute as zero, and this pause keeps the loop from spinning.
        if (!result)  // another cycle ran: it recorded its check time
            co_await platform::async::sleep_for(*clock, std::chrono::seconds(1));
    }
}

std::optional<SUAppcastItem> SelfUpdateController::chooseUpdate(std::string_view feed,
                                                                const std::string& feedUrl) const {
    const SUStandardVersionComparator& comparator = SUStandardVersionComparator::defaultComparator();
    const common::appcast::SPUAppcastItemStateResolver resolver(
        required_.hostVersion, std::make_shared<SUStandardVersionComparator>(),
        SUStandardVersionComparator());
    const common::appcast::SUAppcast appcast(feed, platform::url::Url::parse(feedUrl), resolver);
    const std::vector<std::string> channels(delegate_->channels().begin(), delegate_->channels().end());
    // Channel and system filters come before the choice of the best item, so a newer item that is
    // filtered out cannot hide an older one that still qualifies.
    const common::appcast::SUAppcast supported = common::appcast::SUAppcastDriver::filterSupportedAppcast(
        common::appcast::SUAppcastDriver::filterAppcast(appcast, channels), std::nullopt, std::nullopt,
        required_.now(), required_.hostVersion, comparator, true, true);
    std::optional<SUAppcastItem> best =
        common::appcast::SUAppcastDriver::bestItem(supported.items(), comparator);
    // Ascending means that the running build is lower than the item's. With build 120 running, 121
    // is returned, while 120 and 119 give none. The same comparator ranks the items and makes this
    // test, so both agree on what newer means.
    if (best && comparator.compareVersion(required_.hostVersion, best->versionString()) ==
                    common::appcast::ComparisonResult::orderedAscending)
        return best;
    return std::nullopt;
}

platform::async::Task<std::optional<SelfUpdateController::CycleResult>> SelfUpdateController::runUpdateCycle(
    UpdateCheck check) {
    // Nothing suspends between this test and setting the flag, so on the main thread two callers
    // cannot both get through.
    if (cycleRunning_)
        co_return std::nullopt;
    // Keeps the controller alive across every suspension below, even if its last outside owner
    // lets go. It requires the object to be owned by a shared_ptr, which make() provides.
    const std::shared_ptr<SelfUpdateController> keep = shared_from_this();
    cycleRunning_ = true;
    const std::string feedUrl = delegate_->feedUrl().value_or(required_.configuredFeedUrl);
    CycleResult result;
    // An error text is also set when there is simply no update, so this flag is what tells a
    // failed check from an up-to-date app.
    bool aborted = false;
    const std::string upToDate =
        "You’re up to date: build " + required_.hostVersion + " is the newest version available.";
    try {
        platform::http::Request request = platform::http::Request::get(feedUrl);
        request.max_body_size = common::appcast::kLongestAppcast;
        const platform::http::Response response = co_await required_.session.send(
            std::move(request), [](int status) { return status >= 200 && status < 300; });
        // A feed cut off at the size limit is treated as an error rather than read in part, since
        // its missing end could hold the newest item.
        if (response.body_truncated)
            throw common::appcast::AppcastTooLargeError::body();
        result.update = chooseUpdate(response.body, feedUrl);
        // Only a background check honours the skipped version; a check the user asks for offers it
        // again. The match is on the exact build string, so skipping 121 does not hold back 122. A
        // skipped update is then reported like no update at all.
        if (result.update && check == UpdateCheck::background && optional_.scheduledChecks &&
            optional_.scheduledChecks->settings.skippedVersion() == result.update->versionString()) {
            log_.info("Update " + result.update->versionString() + " was skipped by the user.");
            result.update.reset();
        }
        if (!result.update)
            result.error = upToDate;
    } catch (const std::exception& error) {
        aborted = true;
        result.error = "An error occurred in retrieving update information: " + std::string(error.what());
    }
    if (result.update) {
        log_.info("Found update " + result.update->displayVersionString() + " (" +
                  result.update->versionString() + ") in " + feedUrl + ".");
        delegate_->didFindValidUpdate(*result.update);
    } else if (aborted) {
        log_.warning("Update check failed: " + platform::text::quote(*result.error));
        delegate_->didAbortWithError(*result.error);
    } else {
        delegate_->didNotFindUpdate(*result.error);
    }
    // The time is recorded before any window opens and after failed checks too. A window left open
    // for hours does not shift the schedule, and a feed that cannot be reached is tried again
    // after the interval, not at once.
    lastCheckOfThisRun_ = required_.now();
    if (optional_.scheduledChecks)
        optional_.scheduledChecks->settings.setLastCheckTime(*lastCheckOfThisRun_);

    // This copy keeps the interface alive while its windows are open, even if setUserInterface()
    // replaces it meanwhile.
    const std::shared_ptr<UpdaterUserInterface> ui = optional_.ui;
    if (ui && result.update && check != UpdateCheck::informationOnly) {
        // Installation problems have been shown to the user by the time this returns; the text is
        // kept only for the cycle's result and its closing line.
        const std::optional<std::string> failure = co_await offerUpdate(*result.update);
        if (failure)
            result.error = failure;
    } else if (ui && check == UpdateCheck::userInitiated && result.error) {
        const std::string title = aborted ? "Update Error!" : "You’re up to date!";
        co_await ui->showMessage(title, *result.error);
    }
    delegate_->didFinishUpdateCycle(check, result.error);
    // Cleared last, so the cycle counts as running until the user has dealt with its windows.
    cycleRunning_ = false;
    co_return result;
}

platform::async::Task<std::string> SelfUpdateController::releaseNotes(SUAppcastItem item) {
    // A description without a declared format is treated as HTML.
    const bool plain = item.itemDescriptionFormat() == std::optional<std::string>("plain-text");
    // The feed's own description is prepared first as a fallback. Linked notes replace it only if
    // they arrive complete with a success status; otherwise the offer still goes ahead with what
    // the feed gave.
    std::string notes;
    if (item.itemDescription())
        notes = plain ? *item.itemDescription() : plainText(*item.itemDescription());
    if (!item.releaseNotesURL())
        co_return notes;
    bool fetched = false;
    std::string body;
    try {
        platform::http::Request request = platform::http::Request::get(item.releaseNotesURL()->string());
        request.max_body_size = kMaximumReleaseNotesSize;
        const platform::http::Response response = co_await required_.session.send(std::move(request));
        fetched = response.status >= 200 && response.status < 300 && !response.body_truncated;
        body = response.body;
    } catch (const std::exception& error) {
        log_.warning("Unable to load the release notes: " + platform::text::quote(error.what()));
    }
    // Linked notes are converted from HTML whatever format the feed names for its description.
    co_return fetched ? plainText(body) : notes;
}

platform::async::Task<std::optional<std::string>> SelfUpdateController::offerUpdate(SUAppcastItem item) {
    // The caller has checked that there is an interface. The local copy keeps it alive through all
    // the waits below.
    const std::shared_ptr<UpdaterUserInterface> ui = optional_.ui;
    std::string notes = co_await releaseNotes(item);
    UpdateOffer offer{.appName = optional_.appName,
                      .displayVersion = item.displayVersionString(),
                      .version = item.versionString(),
                      .currentDisplayVersion = optional_.hostDisplayVersion,
                      .releaseNotes = std::move(notes)};
    const UpdateChoice choice = co_await ui->showUpdateFound(std::move(offer));
    if (choice == UpdateChoice::skip) {
        log_.info("The user skipped update " + item.versionString() + ".");
        // Without scheduled checks there are no settings to write to, so the choice is not
        // remembered.
        if (optional_.scheduledChecks)
            optional_.scheduledChecks->settings.setSkippedVersion(item.versionString());
        co_return std::nullopt;
    }
    if (choice == UpdateChoice::later) {
        log_.info("The user postponed update " + item.versionString() + ".");
        co_return std::nullopt;
    }

    // Collects the error text from the steps below and lets each later step run only while it is
    // empty. The message is shown after the catch blocks because a coroutine cannot await inside
    // one.
    std::optional<std::string> failure;
    // A copy, so the installer and the terminate function stay valid across the waits.
    const std::optional<Installation> installation = optional_.installation;
    if (!installation)
        failure = "This app cannot install updates.";
    // Declared outside the try block so that the downloaded folder survives until the install step
    // takes it over. If the download fails, it stays empty and deletes nothing.
    StagedUpdate staged;
    if (!failure) {
        ui->showProgress(UpdatePhase::downloading);
        try {
            staged = co_await installation->installer->download(item);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (!failure) {
        ui->showProgress(UpdatePhase::installing);
        try {
            co_await installation->installer->install(std::move(staged), item.versionString());
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (failure) {
        // The progress window is closed before the message is awaited, so the two are not on
        // screen together.
        ui->closeProgress();
        log_.error("Update " + item.versionString() + " failed: " + platform::text::quote(*failure));
        delegate_->didAbortWithError(*failure);
        co_await ui->showMessage("Update Error!", *failure);
        co_return failure;
    }
    log_.info("Installed update " + item.displayVersionString() + " (" + item.versionString() + ").");
    ui->showProgress(UpdatePhase::relaunching);
    // The new bundle is already in place at this point, so a failed start is not undone: the
    // running app stays open and tells the user to open it again.
    if (!installation->installer->relaunch(installation->relaunchArguments)) {
        ui->closeProgress();
        const std::string text =
            "The update was installed, but the app could not be started again: "
            "open it again to use the new version.";
        log_.error(text);
        co_await ui->showMessage("Update Installed", text);
        co_return text;
    }
    ui->closeProgress();
    // Termination comes last, once the new app has been started; ending earlier could leave the
    // user with no app running.
    installation->terminate();
    co_return std::nullopt;
}

}  // namespace tavit::app::update
