/*
 * Defines the shared log handles; CreateNativeLogHandles assigns each its own category under one
 * subsystem, replacing the default-constructed handles.
 */
#include "tavit/native/com/NativeLog.h"

namespace tavit::native {

OsLog g_log_native;
OsLog g_log_com;
OsLog g_log_app;
OsLog g_log_arena;

void CreateNativeLogHandles() {
    g_log_native = OsLog(kNativeLogSubsystem, "native_code");
    g_log_com = OsLog(kNativeLogSubsystem, "com");
    g_log_app = OsLog(kNativeLogSubsystem, "application");
    g_log_arena = OsLog(kNativeLogSubsystem, "arena");
}

}  // namespace tavit::native
