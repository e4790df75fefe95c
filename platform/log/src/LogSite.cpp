#include "tavit/log/LogSite.h"

namespace tavit::platform::log {

std::string_view LogSite::bareFunctionName(std::string_view signature) {
    // The parameter list is the first "(" outside template arguments; a lambda's signature
    // ("ns::C::f()::<lambda()>") thereby reads as the function it is written in.
    int depth = 0;
    std::size_t end = signature.size();
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (c == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    // Walk back over the name to the nearest scope separator or the space after the return type.
    depth = 0;
    std::size_t begin = end;
    while (begin > 0) {
        const char c = signature[begin - 1];
        if (c == '>') {
            ++depth;
        } else if (c == '<' && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ':' || c == ' ')) {
            break;
        }
        --begin;
    }
    return signature.substr(begin, end - begin);
}

}  // namespace tavit::platform::log
