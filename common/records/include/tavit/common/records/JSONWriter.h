// Writes a JSON document as text, as the telemetry destinations and the service client need it: compact
// or pretty-printed, keys as written or in ascending order, keys as declared or converted to snake_case.
// A value JSON cannot express (a non-finite number, text that is not UTF-8) fails the write instead of
// being changed silently.
#pragma once

#include <stdexcept>
#include <string>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common {

class EncodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct JSONWriter {
    enum class KeyEncoding { useDefaultKeys, convertToSnakeCase };

    // Several lines, indented.
    bool prettyPrinted = false;
    // Every object's keys in ascending (byte) order; otherwise in the order they were written.
    bool sortedKeys = false;
    // With convertToSnakeCase every key of every object, nested ones included, goes through
    // snakeCaseKey(). Two keys that convert to the same text keep the value written later.
    KeyEncoding keyEncoding = KeyEncoding::useDefaultKeys;
    // Writes "<", U+2028 and U+2029 as \u escapes, so that the text can stand inside an HTML script or
    // a script attribute: no "</script>" can close the element, and no line separator can end a string
    // literal for an older script engine.
    bool escapeForScript = false;

    // Throws EncodingError.
    std::string write(const Json& document) const;

    template <class T>
    std::string encode(const T& value) const {
        return write(encodeJson(value));
    }
};

}  // namespace tavit::common
