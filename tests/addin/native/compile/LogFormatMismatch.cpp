// Compiled twice by the tests: with TAVIT_LOG_ARGUMENT_FITS it is part of the build; without it, a text
// object meets a %{public}s conversion and the build of this file must stop at the format check.
#include <string>

#include "tavit/native/com/NativeLog.h"

void LogPresentationName(const std::string& name) {
#ifdef TAVIT_LOG_ARGUMENT_FITS
    NATIVE_LOG_INFO(tavit::native::g_log_app, "Presentation %{public}s opened.", name.c_str());
#else
    NATIVE_LOG_INFO(tavit::native::g_log_app, "Presentation %{public}s opened.", name);
#endif
}
