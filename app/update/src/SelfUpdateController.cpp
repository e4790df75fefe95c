#include "tavit/app/update/SelfUpdateController.h"

#include <exception>
#include <vector>

#include "tavit/common/appcast/SUAppcast.h"
#include "tavit/common/appcast/SUAppcastDriver.h"
#include "tavit/common/appcast/SUStandardVersionComparator.h"
#include "tavit/url/Url.h"

namespace tavit::app::update {

using common::appcast::SUAppcastItem;
using common::appcast::SUStandardVersionComparator;

std::shared_ptr<SelfUpdateController> SelfUpdateController::make(std::shared_ptr<AppUpdaterDelegate> delegate,
                                                                 Options options, platform::log::Logger log) {
    return std::make_shared<SelfUpdateController>(ConstructionKey{}, std::move(delegate), std::move(options),
                                                  std::move(log));
}

SelfUpdateController::SelfUpdateController(ConstructionKey, std::shared_ptr<AppUpdaterDelegate> delegate,
                                           Options options, platform::log::Logger log)
    : delegate_(std::move(delegate)), options_(std::move(options)), log_(std::move(log)) {}

void SelfUpdateController::startUpdater() {
    if (started_)
        return;
    started_ = true;
    log_.info("Updater started.");
}

void SelfUpdateController::checkForUpdates() {
    startUpdater();
    if (options_.scope && options_.main)
        options_.scope->spawn(*options_.main, userInitiatedCheck(weak_from_this()));
}

platform::async::Task<void> SelfUpdateController::userInitiatedCheck(
    std::weak_ptr<SelfUpdateController> controller) {
    if (auto self = controller.lock())
        co_await self->runUpdateCycle(UpdateCheck::userInitiated);
}

std::optional<SUAppcastItem> SelfUpdateController::chooseUpdate(std::string_view feed,
                                                                const std::string& feedUrl) const {
    const SUStandardVersionComparator& comparator = SUStandardVersionComparator::defaultComparator();
    const common::appcast::SPUAppcastItemStateResolver resolver(
        options_.hostVersion, std::make_shared<SUStandardVersionComparator>(), SUStandardVersionComparator());
    const common::appcast::SUAppcast appcast(feed, platform::url::Url::parse(feedUrl), resolver);
    const std::vector<std::string> channels(delegate_->channels().begin(), delegate_->channels().end());
    const common::appcast::SUAppcast supported = common::appcast::SUAppcastDriver::filterSupportedAppcast(
        common::appcast::SUAppcastDriver::filterAppcast(appcast, channels), std::nullopt, std::nullopt,
        options_.now(), options_.hostVersion, comparator, true, true);
    std::optional<SUAppcastItem> best =
        common::appcast::SUAppcastDriver::bestItem(supported.items(), comparator);
    if (best && comparator.compareVersion(options_.hostVersion, best->versionString()) ==
                    common::appcast::ComparisonResult::orderedAscending)
        return best;
    return std::nullopt;
}

platform::async::Task<std::optional<SelfUpdateController::CycleResult>> SelfUpdateController::runUpdateCycle(
    UpdateCheck check) {
    if (cycleRunning_)
        co_return std::nullopt;
    const std::shared_ptr<SelfUpdateController> keep = shared_from_this();
    cycleRunning_ = true;
    const std::string feedUrl = delegate_->feedUrl().value_or(options_.configuredFeedUrl);
    CycleResult result;
    bool aborted = false;
    try {
        if (!options_.session)
            throw std::runtime_error("The updater has no network session.");
        const platform::http::Response response = co_await options_.session->send(
            platform::http::Request::get(feedUrl), [](int status) { return status >= 200 && status < 300; });
        result.update = chooseUpdate(response.body, feedUrl);
        if (!result.update)
            result.error =
                "You’re up to date: build " + options_.hostVersion + " is the newest version available.";
    } catch (const std::exception& error) {
        aborted = true;
        result.error = "An error occurred in retrieving update information: " + std::string(error.what());
    }
    if (result.update) {
        log_.info("Found update " + result.update->displayVersionString() + " (" +
                  result.update->versionString() + ") in " + feedUrl + ".");
        delegate_->didFindValidUpdate(*result.update);
    } else if (aborted) {
        log_.warning("Update check failed: " + *result.error);
        delegate_->didAbortWithError(*result.error);
    } else {
        delegate_->didNotFindUpdate(*result.error);
    }
    delegate_->didFinishUpdateCycle(check, result.error);
    cycleRunning_ = false;
    co_return result;
}

}  // namespace tavit::app::update
