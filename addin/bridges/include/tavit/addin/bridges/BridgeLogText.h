// How the exported entry points write about native calls: the failure text with the HRESULT (and the same
// text as metadata, which the crash reporter carries), raw pointers, and texts the native layer hands out.
#pragma once

#include <string>
#include <string_view>

#include "tavit/automation/Automation.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::bridges {

// "<message> HRESULT=E_FAIL (0x80004005)".
std::string nativeFailureText(std::string_view message, HRESULT hresult);
// {"HResult": "E_FAIL (0x80004005)"}.
platform::log::Metadata nativeFailureMetadata(HRESULT hresult);
// Logs the failure of a native call at `level`.
void logNativeFailure(const platform::log::Logger& log, platform::log::Level level, std::string_view message,
                      HRESULT hresult, platform::log::LogSite site = std::source_location::current());

// From inside an entry point's catch handler: logs "Unexpected failure in <entryPoint>." with the
// exception's text under the error key. Never throws: nothing may reach PowerPoint, not even a failure to
// log, which leaves its trace on the standard error stream instead.
void logUnexpectedFailure(const platform::log::Logger& log, const char* entryPoint) noexcept;
// The last trace of a failure in `entryPoint` that could not be logged (the logger could not be made, or
// logging threw): one line on the standard error stream, written without allocating.
void reportUnloggedFailure(const char* entryPoint) noexcept;

// "0x00007f3a12c04010": 16 lower-case hexadecimal digits.
std::string pointerText(const void* pointer);

// Takes a heap text of the native layer: decodes it as UTF-8, ill-formed bytes replaced by U+FFFD, frees
// it and nulls the pointer. A null pointer gives `fallback`.
std::string takeNativeText(char*& text, std::string_view fallback);

}  // namespace tavit::addin::bridges
