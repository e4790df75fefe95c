// Word splitting of camel-case names: telemetry event names and snake_case JSON keys.
#pragma once

#include <string>
#include <string_view>

namespace tavit::common {

// "myURLRequest" gives "my-url-request": words split before upper-case letters (Unicode Lu and Lt),
// a run of capitals kept as one word, every word fully lower-cased.
std::string camelCaseWords(std::string_view name);

// "xClientId" gives "x_client_id". A key without upper-case letters stays as it is; leading and trailing
// underscores are kept in place around the converted words.
std::string snakeCaseKey(std::string_view key);

// Whether the text holds a character with the Unicode property Uppercase ("eventUuid", "ÄB"); the check
// of keys that are meant to be snake_case already.
bool containsUppercaseCharacter(std::string_view text);

}  // namespace tavit::common
