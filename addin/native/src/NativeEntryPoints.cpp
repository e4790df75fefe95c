/*
 * Connects the add-in to its host and holds the application and ribbon wrappers for the rest of
 * the native code. Connecting builds the application wrapper and reports the host's name, version
 * and build; the ribbon arrives through its own call. Disconnecting drops both. Each entry point
 * runs its body inside GuardNative and answers with an HRESULT.
 */
#include "tavit/native/HostRuntime.h"
#include "tavit/native/NativeExports.h"
#include "tavit/native/NativeGlobals.h"
#include "tavit/native/NativeGuard.h"
#include "tavit/native/NativeLog.h"

namespace tavit::native {

// Null until the matching entry point below fills them, and null again after disconnection.
std::unique_ptr<CPowerPointApplication> g_application;
std::unique_ptr<CRibbonUI> g_ribbon;

}  // namespace tavit::native

using namespace tavit::native;

HRESULT Bridge_OnConnectionNative(IUnknown* application, HostInfoResult* info) {
    return GuardNative(__func__, [&]() -> HRESULT {
        // The log handles come first because the next line already logs through one.
        CreateNativeLogHandles();
        NATIVE_LOG_INFO(g_log_native, "TavitAddin native code will initialize...");
        if (const HRESULT hr = CoInitializeRuntime(); FAILED(hr))
            return hr;
        if (!application)
            return E_POINTER;
        if (!info)
            return E_INVALIDARG;
        // Assigning destroys the wrapper of an earlier connection, if one is left.
        g_application = std::make_unique<CPowerPointApplication>("CPowerPointApplication", application);
        const std::string name = g_application->Name();
        const std::string version = g_application->Version();
        info->name = name | wrap_string;
        info->version = version | wrap_string;
        info->build = g_application->Build() | wrap_string;
        NATIVE_LOG_INFO(g_log_app, "Running in %{public}s version %{public}s", name.c_str(), version.c_str());
        return S_OK;
    });
}

HRESULT Bridge_OnDisconnectionNative() {
    return GuardNative(__func__, []() -> HRESULT {
        g_application.reset();
        g_ribbon.reset();
        return S_OK;
    });
}

HRESULT Bridge_Ribbon_OnLoadNative(IUnknown* ribbon) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!ribbon)
            return E_POINTER;
        NATIVE_LOG_DEBUG(g_log_native, "Ribbon user interface will initialize...");
        g_ribbon = std::make_unique<CRibbonUI>("CRibbonUI", ribbon);
        return S_OK;
    });
}
