// The app's handle on PowerPoint as an installed or running application: whether it is installed,
// closing every running instance, and opening the onboarding presentation in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>

#include "tavit/app/services/TavitGlobalApiClient.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/log/Logger.h"
#include "tavit/result/Result.h"
#include "tavit/workspace/Applications.h"

namespace tavit::app::utils {

class PowerPointUtilError : public std::runtime_error {
  public:
    enum class Kind { unableToOpenPresentation };

    // "unableToOpenPresentation(url: file:///...)", with the file's URL percent-encoded.
    static PowerPointUtilError unableToOpenPresentation(std::filesystem::path url);
    // "file://" and the absolute path, percent-encoded.
    static std::string fileUrl(const std::filesystem::path& path);

    Kind kind() const { return kind_; }
    const std::filesystem::path& url() const { return url_; }

  private:
    PowerPointUtilError(Kind kind, std::filesystem::path url, const std::string& text)
        : std::runtime_error(text), kind_(kind), url_(std::move(url)) {}

    Kind kind_;
    std::filesystem::path url_;
};

// Why the onboarding presentation was not opened: its download failed, or PowerPoint did not take the file.
struct OpenPresentationError {
    std::variant<services::GlobalApiError, PowerPointUtilError> cause;

    // The failure's own description, as logs and error views show it.
    std::string text() const;
};

class PowerPointUtil {
  public:
    static constexpr const char* kBundleIdentifier = "com.microsoft.Powerpoint";
    static constexpr std::int64_t kPollIntervalMs = 50;

    // `applications`, `background` (where closeAll and the onboarding run) and `clock` outlive the util
    // and every call it starts; `temporaryDirectory` is the user's temporary folder.
    PowerPointUtil(const platform::workspace::Applications& applications,
                   platform::async::Executor& background, platform::async::Clock& clock,
                   std::filesystem::path temporaryDirectory,
                   platform::log::Logger log = platform::log::Logger("PowerPointUtil"));

    bool isPowerPointInstalled() const;

    // Asks every running instance to quit (or ends it, `forcibly`) and waits in steps of 50 ms until none
    // is left (true) or `timeoutMs` has passed (false). Never throws.
    platform::async::Task<bool> closeAll(bool forcibly, std::int64_t timeoutMs) const;

    // Downloads the onboarding presentation into the temporary folder and opens it in PowerPoint itself
    // rather than in whatever program the desktop associates with presentations, since the point is to
    // show the add-in. Fails with the client's error, or with unableToOpenPresentation when PowerPoint does
    // not take the file.
    platform::async::Task<platform::Result<void, OpenPresentationError>> openOnboardingPresentation(
        services::TavitGlobalApiClient client) const;

  private:
    const platform::workspace::Applications* applications_;
    platform::async::Executor* background_;
    platform::async::Clock* clock_;
    std::filesystem::path temporaryDirectory_;
    platform::log::Logger log_;
};

}  // namespace tavit::app::utils
