#include "tavit/system/TimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace tavit::platform::system {

std::string current_time_zone_identifier() {
    // ICU's default zone is read once per process; detecting the host's zone reads TZ and /etc/localtime
    // again.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) {
        zone->getID(id);
    }
    if (id.isEmpty()) {
        icu::TimeZone::getUnknown().getID(id);
    }
    std::string text;
    id.toUTF8String(text);
    return text;
}

}  // namespace tavit::platform::system
