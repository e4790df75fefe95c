/*
 * Holds the text forms of each level in one switch, forms(), from which each public function picks
 * a field. The views point at string literals, so they stay valid for the whole run.
 */
#include "tavit/common/logmeta/LevelVocabulary.h"

namespace tavit::common::logmeta {

namespace {

struct Forms {
    std::string_view simple;
    // The cutting and padding are done by hand in the literals; nothing enforces the width of
    // five.
    std::string_view five;
    std::string_view emoji;
};

Forms forms(platform::log::Level level) {
    switch (level) {
        case platform::log::Level::trace:
            return {"TRC", "TRACE", "\u26AA"};
        case platform::log::Level::debug:
            return {"DBG", "DEBUG", "\U0001F535"};
        case platform::log::Level::info:
            return {"INF", "INFO ", "\U0001F7E2"};
        case platform::log::Level::notice:
            return {"NTC", "NOTIC", "\U0001F7E1"};
        case platform::log::Level::warning:
            return {"WRN", "WARN ", "\U0001F7E0"};
        case platform::log::Level::error:
            return {"ERR", "ERROR", "\U0001F534"};
        case platform::log::Level::critical:
            return {"CRT", "CRITI", "\U0001F4A5"};
    }
    // Reached only by a value without a case above; five spaces keep the column aligned.
    return {"", "     ", ""};
}

}  // namespace

std::string_view simpleDescription(platform::log::Level level) {
    return forms(level).simple;
}
std::string_view description(platform::log::Level level) {
    return forms(level).five;
}
std::string_view emoji(platform::log::Level level) {
    return forms(level).emoji;
}

}  // namespace tavit::common::logmeta
