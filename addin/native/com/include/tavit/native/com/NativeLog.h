// The native layer's four OS-log handles of the subsystem "com.tavit.PowerPoint".
#pragma once

#include <type_traits>

#include "tavit/native/com/LogFormat.h"
#include "tavit/oslog/OsLog.h"

namespace tavit::native {

using platform::oslog::OsLog;
using platform::oslog::OsLogType;

inline constexpr const char* kNativeLogSubsystem = "com.tavit.PowerPoint";

extern OsLog g_log_native;  // "native_code": the exported natives
extern OsLog g_log_com;     // "com": the dispatch routine
extern OsLog g_log_app;     // "application": call operations and wrapper classes
extern OsLog g_log_arena;   // "arena": reference traffic of the wrappers

// Creates the four handles, in this order, replacing earlier ones.
void CreateNativeLogHandles();

// Writes one line whose format literal was checked against the arguments when it was compiled.
template <typename... Args>
void WriteNativeLog(const OsLog& handle, OsLogType type, LogFormat<std::type_identity_t<Args>...> format,
                    Args... args) {
    handle.Write(type, format.c_str(), args...);
}

}  // namespace tavit::native

// Writes one line when its level is enabled; the arguments are not evaluated otherwise. The format is a
// literal, or a LogFormat made from one, that fits the arguments (see LogFormat.h); else the line does not
// compile.
#define NATIVE_LOG(handle, type, ...)                                       \
    do {                                                                    \
        if ((handle).IsEnabled(type))                                       \
            ::tavit::native::WriteNativeLog((handle), (type), __VA_ARGS__); \
    } while (0)
#define NATIVE_LOG_DEBUG(handle, ...) NATIVE_LOG(handle, ::tavit::native::OsLogType::Debug, __VA_ARGS__)
#define NATIVE_LOG_INFO(handle, ...) NATIVE_LOG(handle, ::tavit::native::OsLogType::Info, __VA_ARGS__)
#define NATIVE_LOG_ERROR(handle, ...) NATIVE_LOG(handle, ::tavit::native::OsLogType::Error, __VA_ARGS__)
