// No exception may leave an exported function: GuardNative turns one into a failure HRESULT with one
// log line. What the native wrote to its out-record before the failure stays. With the sequence checks
// on, it also stops a native entered off PowerPoint's main thread, naming the native's call site.
#pragma once

#include <exception>
#include <new>
#include <source_location>
#include <stdexcept>

#include "tavit/automation/Automation.h"
#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/com/MainThread.h"
#include "tavit/native/com/NativeLog.h"

namespace tavit::native {
namespace detail {

template <bool NeedsHostRoutines, typename Body>
HRESULT Guard(const char* function, Body& body, const std::source_location& where) noexcept {
    TAVIT_CHECK_ON_AT(g_main_thread, where);
    try {
        if constexpr (NeedsHostRoutines) {
            if (!HostRuntimeBound()) {
                NATIVE_LOG_ERROR(g_log_native,
                                 "%{public}s called before the connection bound the host routines.",
                                 function);
                return E_UNEXPECTED;
            }
        }
        return body();
    } catch (const std::bad_alloc&) {
        NATIVE_LOG_ERROR(g_log_native, "%{public}s failed: out of memory.", function);
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        NATIVE_LOG_ERROR(g_log_native, "%{public}s failed with an exception: %{public}s", function, e.what());
        return E_FAIL;
    } catch (...) {
        NATIVE_LOG_ERROR(g_log_native, "%{public}s failed with an unknown exception.", function);
        return E_UNEXPECTED;
    }
}

}  // namespace detail

// A native that talks to PowerPoint. Unbound, the host routines would hand it null BSTRs and leave the
// strings of every result behind, so it refuses to run until the connection has bound them all.
template <typename Body>
HRESULT GuardNative(const char* function, Body&& body,
                    const std::source_location& where = std::source_location::current()) noexcept {
    return detail::Guard<true>(function, body, where);
}

// The few natives that work without the host routines: the connection, which binds them, and those that
// only drop wrappers or count references.
template <typename Body>
HRESULT GuardNativeWithoutHost(const char* function, Body&& body,
                               const std::source_location& where = std::source_location::current()) noexcept {
    return detail::Guard<false>(function, body, where);
}

}  // namespace tavit::native
