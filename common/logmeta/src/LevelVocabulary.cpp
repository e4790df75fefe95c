#include "tavit/common/logmeta/LevelVocabulary.h"

namespace tavit::common::logmeta {

namespace {

struct Forms {
    std::string_view simple;
    std::string_view five;
    std::string_view emoji;
};

Forms forms(logger::Level level) {
    switch (level) {
        case logger::Level::trace:
            return {"TRC", "TRACE", "\u26AA"};
        case logger::Level::debug:
            return {"DBG", "DEBUG", "\U0001F535"};
        case logger::Level::info:
            return {"INF", "INFO ", "\U0001F7E2"};
        case logger::Level::notice:
            return {"NTC", "NOTIC", "\U0001F7E1"};
        case logger::Level::warning:
            return {"WRN", "WARN ", "\U0001F7E0"};
        case logger::Level::error:
            return {"ERR", "ERROR", "\U0001F534"};
        case logger::Level::critical:
            return {"CRT", "CRITI", "\U0001F4A5"};
    }
    return {"", "     ", ""};
}

}  // namespace

std::string_view simpleDescription(logger::Level level) {
    return forms(level).simple;
}
std::string_view description(logger::Level level) {
    return forms(level).five;
}
std::string_view emoji(logger::Level level) {
    return forms(level).emoji;
}

}  // namespace tavit::common::logmeta
