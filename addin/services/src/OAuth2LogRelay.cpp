/*
 * Passes the OAuth2 library's log messages on to the add-in's logger when they reach the level set
 * for the relay. Messages at trace and debug keep their level and the rest arrive as warnings.
 */
#include "tavit/addin/services/OAuth2LogRelay.h"

#include <string>

namespace tavit::addin::services {

using oauth2::OAuth2LogLevel;
using platform::log::Level;

void OAuth2LogRelay::log(OAuth2LogLevel level, std::optional<std::string_view> module,
                         std::optional<std::string_view>, std::optional<int>, std::optional<std::string_view>,
                         const oauth2::OAuth2LogMessage& msg) {
    const OAuth2LogLevel threshold = level_.load();
    // The threshold is read once, so one message is judged by one value; a dropped message is
    // never composed, because msg() runs after this test.
    if (threshold == OAuth2LogLevel::off || level < threshold || level == OAuth2LogLevel::off) {
        return;
    }
    const std::string text = std::string(module.value_or("")) + ": " + msg();
    const Level mapped = level == OAuth2LogLevel::trace   ? Level::trace
                         : level == OAuth2LogLevel::debug ? Level::debug
                                                          : Level::warning;
    log_.log(mapped, text, {}, platform::log::LogSite::named("log(_:module:filename:line:function:msg:)"));
}

}  // namespace tavit::addin::services
