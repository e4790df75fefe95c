// What the app adds to its self-update: outside production, the staging feed and its development channel;
// and a line for what each update cycle found, on standard output for whoever runs a build by hand and, once
// the app's logging is set up, in the app's log.
#pragma once

#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "tavit/common/appcast/SUAppcastItem.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/log/Logger.h"

namespace tavit::app::update {

// The kinds of update check.
enum class UpdateCheck { userInitiated, background, informationOnly };

// "userInitiated", "background", "informationOnly".
std::string_view describe(UpdateCheck check);

class AppUpdaterDelegate {
  public:
    static constexpr const char* kStagingFeedPath = "/tavit-for-mac/updates/appcast.xml";
    static constexpr const char* kDevelopmentChannel = "development";
    static constexpr const char* kLogLabel = "AppUpdaterDelegate";

    // `out` receives the cycle lines and outlives the delegate.
    AppUpdaterDelegate(common::environment::Environment environment,
                       const common::endpoints::ServiceWebHosts& hosts, std::ostream& out = std::cout);

    // From now on the cycle lines are logged at info level too.
    void setLogger(platform::log::Logger log) { log_ = std::move(log); }

    // The feed to read instead of the configured one; none keeps the configured feed.
    const std::optional<std::string>& feedUrl() const { return feedUrl_; }
    // The channels allowed besides the default one.
    const std::set<std::string>& channels() const { return channels_; }

    // `item`'s build version, not its display version.
    void didFindValidUpdate(const common::appcast::SUAppcastItem& item);
    void didNotFindUpdate(const std::string& errorDescription);
    void didAbortWithError(const std::string& errorDescription);
    // Without an error the line ends with the check's kind and one blank.
    void didFinishUpdateCycle(UpdateCheck check, const std::optional<std::string>& errorDescription);

  private:
    void print(std::string line);

    std::optional<std::string> feedUrl_;
    std::set<std::string> channels_;
    std::ostream* out_;
    std::optional<platform::log::Logger> log_;
};

}  // namespace tavit::app::update
