/*
 * Wraps dates and byte strings as one-member JSON objects and unwraps them again. Both readers
 * share one shape check, then test the member's type; a mismatch gives nullopt.
 */
#include "tavit/settings/SettingsValues.h"

#include <cstdint>
#include <vector>

#include "tavit/base64/Base64.h"

namespace tavit::platform::settings {

namespace {

constexpr const char* kDateKey = "$date";
constexpr const char* kDataKey = "$data";

// The member of a one-member object under `key`, or null.
const Json* soleMember(const Json& value, const char* key) {
    // A second member disqualifies the object, so a larger dictionary that happens to contain
    // "$date" is not taken for a date.
    if (!value.is_object() || value.size() != 1)
        return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace

Json date_value(std::chrono::system_clock::time_point date) {
    const std::int64_t nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    // The inner braces form a name-value pair and so an object; without them this would be the
    // array ["$date", n].
    return Json{{kDateKey, nanoseconds}};
}

std::optional<std::chrono::system_clock::time_point> date_from(const Json& value) {
    const Json* member = soleMember(value, kDateKey);
    // True for unsigned integers too, which is how the parser stores non-negative ones; 1.5 is
    // refused.
    if (member == nullptr || !member->is_number_integer())
        return std::nullopt;
    const std::chrono::nanoseconds since1970(member->get<std::int64_t>());
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970));
}

Json data_value(std::string_view bytes) {
    // Raw bytes may be invalid UTF-8, which UserDefaults::set refuses; Base64 text is plain ASCII.
    return Json{{kDataKey, base64::encode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))}};
}

std::optional<std::string> data_from(const Json& value) {
    const Json* member = soleMember(value, kDataKey);
    if (member == nullptr || !member->is_string())
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = base64::decode(member->get<std::string>());
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace tavit::platform::settings
