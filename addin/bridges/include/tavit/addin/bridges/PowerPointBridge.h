// The four entry points that start and stop the add-in and serve its ribbon, as PowerPoint's add-in
// package calls them: each logs, calls its native counterpart synchronously, turns a failed HRESULT into
// one log record and hands the rest to the controller, inside the call or in a task on the main executor.
// No failure and no exception ever leaves them.
//
// The library's exported functions forward to one process-wide bridge; tests make their own with the
// natives, the controller and the logging they choose.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/addin/core/Addin.h"
#include "tavit/addin/core/RequiredFunction.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/log/Logger.h"
#include "tavit/native/exports/NativeExports.h"

namespace tavit::addin::bridges {

// The native counterparts the entry points call.
struct NativeEntryPoints {
    HRESULT (*onConnection)(IUnknown*, HostInfoResult*) = &Bridge_OnConnectionNative;
    HRESULT (*onDisconnection)() = &Bridge_OnDisconnectionNative;
    HRESULT (*onRibbonLoad)(IUnknown*) = &Bridge_Ribbon_OnLoadNative;
    HRESULT (*onControlAction)(IUnknown*, uint64_t*) = &Bridge_Control_OnActionNative;
};

class PowerPointBridge {
  public:
    // What the entry points cannot work without: every function is set (the constructor checks it once).
    struct Required {
        // The process's initializer, made on first use.
        core::RequiredFunction<const config::AddinInitializer&()> initializer;
        // Sets logging up (once per process) for the add-in component.
        core::RequiredFunction<void(const config::AddinInitializer&)> setUpLogging;
        // Fills the crash-report options from the initializer and starts crash reporting.
        core::RequiredFunction<void(const config::AddinInitializer&)> startCrashReporting;
        // The process's controller, made on first use.
        core::RequiredFunction<core::Addin&()> addin;
        // Where the connection and the ribbon's actions run, and the scope that owns those tasks.
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
    };
    // What a test may give in place of the library's own.
    struct Optional {
        // The native counterparts; the library's exported natives by default.
        NativeEntryPoints natives;
        // Makes the "PowerPointBridge" logger on first use (after the logging set-up); empty: the logging
        // system's.
        std::function<platform::log::Logger()> makeLogger;
    };

    // Both throw std::invalid_argument when a function of `required` is empty.
    explicit PowerPointBridge(Required required);
    PowerPointBridge(Required required, Optional optional);

    void onConnection(IUnknown* application, std::int32_t runtimeContext) noexcept;
    void onDisconnection() noexcept;
    void onRibbonLoad(IUnknown* ribbon) noexcept;
    // `unused` is never read.
    void onControlAction(IUnknown* presentation, const char* controlId, const char* unused) noexcept;

  private:
    const platform::log::Logger& log();
    void logUnexpected(const char* entryPoint) noexcept;

    static platform::async::Task<void> connect(PowerPointBridge* bridge, core::HostInformation host,
                                               core::AddinRuntimeContext runtimeContext);
    static platform::async::Task<void> controlAction(PowerPointBridge* bridge, std::uint64_t presentation,
                                                     std::string control);

    Required required_;
    NativeEntryPoints natives_;
    std::function<platform::log::Logger()> makeLogger_;
    std::optional<platform::log::Logger> log_;
};

}  // namespace tavit::addin::bridges
