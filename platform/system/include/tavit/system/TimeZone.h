// The system's current time zone, as the web pages expect it: an IANA time-zone name ("Europe/Berlin").
#pragma once

#include <string>

namespace tavit::platform::system {

// Read anew at every call, so that a change of the TZ variable or of /etc/localtime shows at once.
// "Etc/Unknown" when the host names no zone that ICU knows.
std::string current_time_zone_identifier();

}  // namespace tavit::platform::system
