// The store's date and data values. Its files hold JSON, which has neither, so each is kept as an object
// with one member whose key names the kind: {"$date": <whole nanoseconds since 1970>} and
// {"$data": "<Base64 of the bytes>"}. Both read back exactly as written; any other value reads as absent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/settings/UserDefaults.h"

namespace tavit::platform::settings {

Json date_value(std::chrono::system_clock::time_point date);
std::optional<std::chrono::system_clock::time_point> date_from(const Json& value);

Json data_value(std::string_view bytes);
std::optional<std::string> data_from(const Json& value);

}  // namespace tavit::platform::settings
