/*
 * Turns HRESULTs, pointers and native texts into strings fit for logging. A native failure carries
 * its code twice, in the message and in the metadata, both built from HresultValue so that they
 * agree. An unexpected exception goes to the logger first and, if that throws, to the standard
 * error stream.
 */
#include "tavit/addin/bridges/BridgeLogText.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tavit/addin/models/HresultValue.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/result/ExceptionText.h"
#include "tavit/text/Codec.h"

namespace tavit::addin::bridges {

std::string nativeFailureText(std::string_view message, HRESULT hresult) {
    return std::string(message) + " HRESULT=" + models::HresultValue(hresult).description();
}

platform::log::Metadata nativeFailureMetadata(HRESULT hresult) {
    return common::logmeta::metadata(
        {{common::logmeta::LoggerMetadataKey::hresult, models::HresultValue(hresult)}});
}

void logNativeFailure(const platform::log::Logger& log, platform::log::Level level, std::string_view message,
                      HRESULT hresult, platform::log::LogSite site) {
    log.log(level, nativeFailureText(message, hresult), nativeFailureMetadata(hresult), site);
}

void logUnexpectedFailure(const platform::log::Logger& log, const char* entryPoint) noexcept {
    try {
        // Text and metadata are built inside the try because their allocations can throw too, and
        // an exception leaving a noexcept function ends the process.
        log.error(std::string("Unexpected failure in ") + entryPoint + ".",
                  common::logmeta::metadata(
                      {{common::logmeta::LoggerMetadataKey::error, platform::current_exception_text()}}));
    } catch (...) {
        // The entry point's own boundary: whatever logging threw stops here.
        reportUnloggedFailure(entryPoint);
    }
}

void reportUnloggedFailure(const char* entryPoint) noexcept {
    // Separate writes avoid joining a string; `entryPoint` must not be null.
    std::fputs("TavitAddin: unexpected failure in ", stderr);
    std::fputs(entryPoint, stderr);
    std::fputs(" could not be logged.\n", stderr);
}

std::string pointerText(const void* pointer) {
    // Prefix, 16 digits and terminator take 19 bytes: 0x1f gives "0x000000000000001f".
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

std::string takeNativeText(char*& text, std::string_view fallback) {
    if (text == nullptr)
        return std::string(fallback);
    std::string decoded = platform::text::utf8_lenient(text);
    // Freed only after decoding has made its own copy; the text must come from malloc's family.
    std::free(text);
    // Cleared through the reference, so a second take gives the fallback instead of freeing twice.
    text = nullptr;
    return decoded;
}

}  // namespace tavit::addin::bridges
