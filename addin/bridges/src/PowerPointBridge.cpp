/*
 * Receives PowerPoint's connection, ribbon and button events, calls the matching native function,
 * and hands the longer work to tasks on the main executor. Each entry point is noexcept and turns
 * an exception into a log record, so none crosses into the host. Connection sets up logging first,
 * then checks the runtime context, starts crash reporting and calls the native, and only then
 * starts the add-in. Tasks hold a pointer to the bridge, which must outlive them.
 */
#include "tavit/addin/bridges/PowerPointBridge.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include "tavit/addin/bridges/BridgeLogText.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/text/Codec.h"

namespace tavit::addin::bridges {

using platform::log::Level;

PowerPointBridge::PowerPointBridge(Required required) : PowerPointBridge(std::move(required), Optional{}) {}

PowerPointBridge::PowerPointBridge(Required required, Optional optional)
    : required_(std::move(required)),
      natives_(optional.natives),
      makeLogger_(optional.makeLogger ? std::move(optional.makeLogger)
                                      : [] { return platform::log::Logger("PowerPointBridge"); }) {
    // One missing function fails the construction, so the entry points can call their natives
    // without testing them.
    if (!natives_.onConnection || !natives_.onDisconnection || !natives_.onRibbonLoad ||
        !natives_.onControlAction)
        throw std::invalid_argument("The PowerPoint bridge needs every native entry point.");
}

const platform::log::Logger& PowerPointBridge::log() {
    // Made on first use, not in the constructor: onConnection sets up logging before it first asks
    // for the logger. If making it throws, the member stays empty and the next call tries again.
    if (!log_)
        log_.emplace(makeLogger_());
    return *log_;
}

void PowerPointBridge::logUnexpected(const char* entryPoint) noexcept {
    try {
        // The logger is fetched inside the try, since making it can itself throw and this method
        // is noexcept.
        logUnexpectedFailure(log(), entryPoint);
    } catch (...) {
        // The logger could not be made: nothing may reach PowerPoint.
        reportUnloggedFailure(entryPoint);
    }
}

void PowerPointBridge::onConnection(IUnknown* application, std::int32_t runtimeContextValue) noexcept {
    try {
        const config::AddinInitializer& initializer = required_.initializer();
        // Must come before the first log call below, which creates the logger.
        required_.setUpLogging(initializer);
        log().info("Tavit Add-in will initialize...");

        const auto runtimeContext = core::addinRuntimeContextFromRawValue(runtimeContextValue);
        // An unknown value ends the connection here, before crash reporting and the native call,
        // so no add-in task starts.
        if (!runtimeContext) {
            log().error(core::unsupportedRuntimeContextMessage(runtimeContextValue));
            return;
        }

        required_.startCrashReporting(initializer);

        // Starts with null pointers, so a text the native never sets is seen as null and not as a
        // stray address.
        HostInfoResult info{nullptr, nullptr, nullptr};
        const HRESULT hr = natives_.onConnection(application, &info);
        // Whatever a failing native left behind is still ours to free.
        core::HostInformation host{takeNativeText(info.name, "Unknown Host"),
                                   takeNativeText(info.version, "0.0.0"), takeNativeText(info.build, "")};
        // Only negative codes are failures; a success code other than S_OK, such as S_FALSE, goes
        // on.
        if (hr < 0) {
            logNativeFailure(log(), Level::error, "Failed to initialize addin native code.", hr);
            return;
        }
        // The host's texts move into the task, which needs nothing from this call's stack once the
        // entry point has returned.
        required_.scope.spawn(required_.main, connect(this, std::move(host), *runtimeContext));
    } catch (...) {
        logUnexpected("Bridge_OnConnection");
    }
}

platform::async::Task<void> PowerPointBridge::connect(PowerPointBridge* bridge, core::HostInformation host,
                                                      core::AddinRuntimeContext runtimeContext) {
    core::Addin& addin = bridge->required_.addin();
    co_await core::Addin::onConnection(&addin, bridge->required_.initializer(), std::move(host),
                                       runtimeContext);
    // Runs only after the add-in's own connection has finished. If that throws, no documents are
    // reopened.
    addin.updateRestartCoordinator().reopenPendingDocumentsIfNeeded();
}

void PowerPointBridge::onDisconnection() noexcept {
    try {
        // Has its own try, so a failure to log can't keep the two shutdown steps below from
        // running.
        log().info("TavitAddin will shutdown...");
    } catch (...) {
        logUnexpected("Bridge_OnDisconnection");
    }
    // The native objects are released even when the update step fails: PowerPoint is going away.
    try {
        // Comes before the native shutdown, so the add-in does its part while the native side is
        // still connected.
        required_.addin().onDisconnection();
    } catch (...) {
        logUnexpected("Bridge_OnDisconnection");
    }
    try {
        const HRESULT hr = natives_.onDisconnection();
        if (hr < 0)
            logNativeFailure(log(), Level::error, "Failed to deinitialize addin native code.", hr);
    } catch (...) {
        logUnexpected("Bridge_OnDisconnection");
    }
}

void PowerPointBridge::onRibbonLoad(IUnknown* ribbon) noexcept {
    try {
        const HRESULT hr = natives_.onRibbonLoad(ribbon);
        // The failure is only logged; nothing is passed back to the caller.
        if (hr < 0)
            logNativeFailure(log(), Level::error, "Failed to initialize ribbon controls.", hr);
    } catch (...) {
        logUnexpected("Bridge_Ribbon_OnLoad");
    }
}

void PowerPointBridge::onControlAction(IUnknown* presentation, const char* controlId,
                                       const char* /*unused*/) noexcept {
    try {
        if (controlId == nullptr) {
            log().error("Button handler is missing control ID.");
            return;
        }
        const std::string_view bytes(controlId);
        // Unlike the host texts, a control id is not repaired: ill-formed bytes are refused before
        // the native is asked.
        if (!platform::text::is_valid_utf8(bytes)) {
            log().error("Failed to convert control ID value.");
            return;
        }
        // Copied because the task may run after this call has returned, when the caller's pointer
        // may no longer be valid.
        std::string control(bytes);
        uint64_t presentationId = 0;
        // Turns the COM pointer into the presentation's id while the event is running. The task
        // carries the id alone, so it needs no reference on the object.
        const HRESULT hr = natives_.onControlAction(presentation, &presentationId);
        if (hr < 0) {
            logNativeFailure(log(), Level::warning,
                             "Unable to find presentation " + pointerText(presentation) +
                                 " in handler for action " + control + ".",
                             hr);
            return;
        }
        required_.scope.spawn(required_.main, controlAction(this, presentationId, std::move(control)));
    } catch (...) {
        logUnexpected("Bridge_Control_OnAction");
    }
}

// Takes the control's text by value, so it lives in the coroutine's frame across the await.
platform::async::Task<void> PowerPointBridge::controlAction(PowerPointBridge* bridge,
                                                            std::uint64_t presentation, std::string control) {
    core::Addin& addin = bridge->required_.addin();
    co_await core::Addin::onControlAction(&addin, presentation, std::move(control), std::nullopt);
}

}  // namespace tavit::addin::bridges
