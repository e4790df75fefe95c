// Takes over the window while the app waits for Full Disk Access: explains what to do, opens the settings
// pane, watches until access is granted and hands control back to the flow; when it cannot tell, it
// offers a retry. One per flow, on the main thread; its button actions and its waiting task hold it
// weakly, so neither keeps it alive.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/app/shell/AppState.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/utils/FullDiskAccessUtil.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Runtime.h"
#include "tavit/async/Spawn.h"
#include "tavit/log/Logger.h"
#include "tavit/system/Locations.h"
#include "tavit/system/SystemInfo.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::app::flows {

using utils::FullDiskAccessProbeResult;
using utils::FullDiskAccessUtil;

class FullDiskAccessCoordinator : public std::enable_shared_from_this<FullDiskAccessCoordinator> {
  public:
    enum class Purpose { installation, installationCheck, uninstallation };
    enum class PresentationStyle { interactive, informational };

    struct Configuration {
        Purpose purpose = Purpose::installation;
        PresentationStyle presentationStyle = PresentationStyle::interactive;
        std::string cancelButtonTitle;
        std::function<void()> onAccessRequired;
        std::function<platform::async::Task<void>()> onGranted;
        std::function<void()> onCancel;
    };

    // What the coordinator needs of the process. The executors, the clock and the scope are references:
    // an environment without them does not compile.
    struct Environment {
        // The main executor, where the coordinator lives; the pool the wait probes on; the clock it polls
        // on; the scope that owns the waiting task.
        platform::async::Executor& main;
        platform::async::Executor& background;
        platform::async::Clock& clock;
        platform::async::AsyncScope& scope;
        // The guidance, its buttons and the retry in the user's language.
        ui::Texts texts;
        std::filesystem::path homeDirectory;
        // Whether the system has a Full Disk Access permission at all. This platform has none: nothing
        // is asked, no guidance or settings button is ever shown, and every check lets the flow go on.
        bool permissionExists = true;
        // Empty: this system's own version.
        std::function<platform::system::OperatingSystemVersion()> operatingSystemVersion = {};
        FullDiskAccessUtil::DirectoryReader directoryReader = FullDiskAccessUtil::listDirectory;
        // Empty: the settings pane is never opened (the guidance says so).
        FullDiskAccessUtil::UrlOpener openUrl = {};
        platform::log::Logger utilLog = FullDiskAccessUtil::logger();

        // The process's own: no permission on this platform, the system's version, the user's home, the real
        // folder listing, the workspace's opener, and the runtime's main executor, background pool, clock and
        // scope; the texts are the program's.
        static Environment standard(platform::async::Runtime& runtime,
                                    const platform::system::Locations& locations,
                                    const platform::system::SystemInfo& systemInfo,
                                    platform::workspace::Workspace& workspace, ui::Texts texts);
    };

    static std::shared_ptr<FullDiskAccessCoordinator> make(
        std::shared_ptr<shell::AppState> appState, Environment environment,
        platform::log::Logger log = platform::log::Logger("FullDiskAccessCoordinator"));

    // Whether access must be granted before the protected folders can be read: the permission exists
    // and the system is of the version that asks for it. The flows route permission errors here only then.
    bool isRequired() const;
    // True when the caller may go on at once; false when the window has been taken over.
    bool ensureAccess(const Configuration& configuration);
    void requestAccess(const Configuration& configuration);
    void showUnavailableState(const Configuration& configuration);
    void cancelRequest(const Configuration& configuration);
    void openSystemSettings(Purpose purpose);
    void startMonitoring(const Configuration& configuration);

    bool isMonitoring() const { return monitorTask_.has_value(); }

    // "installation", "installation check", "uninstallation".
    static std::string_view describe(Purpose purpose);

    struct ConstructionKey {
      private:
        friend class FullDiskAccessCoordinator;
        ConstructionKey() = default;
    };
    FullDiskAccessCoordinator(ConstructionKey, std::shared_ptr<shell::AppState> appState,
                              Environment environment, platform::log::Logger log);

  private:
    FullDiskAccessProbeResult probe() const;
    void cancelMonitoring();
    shell::ActionButton cancelButton(const Configuration& configuration);

    static platform::async::Task<void> monitor(std::weak_ptr<FullDiskAccessCoordinator> coordinator,
                                               Configuration configuration, Environment environment);
    static platform::async::Task<void> cancelAction(std::weak_ptr<FullDiskAccessCoordinator> coordinator,
                                                    Configuration configuration);
    static platform::async::Task<void> openSettingsAction(
        std::weak_ptr<FullDiskAccessCoordinator> coordinator, Configuration configuration);
    static platform::async::Task<void> retryAction(std::weak_ptr<FullDiskAccessCoordinator> coordinator,
                                                   Configuration configuration);

    std::shared_ptr<shell::AppState> appState_;
    platform::log::Logger log_;
    Environment environment_;
    std::optional<platform::async::TaskHandle<void>> monitorTask_;
};

}  // namespace tavit::app::flows
