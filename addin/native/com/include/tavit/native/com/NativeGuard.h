// No exception may leave an exported function: GuardNative turns one into a failure HRESULT with one
// log line. What the native wrote to its out-record before the failure stays.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>

#include "tavit/automation/Automation.h"
#include "tavit/native/com/NativeLog.h"

namespace tavit::native {

template <typename Body>
HRESULT GuardNative(const char* function, Body&& body) noexcept {
    try {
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

}  // namespace tavit::native
