/*
 * Turns a flat list of arguments into the key-to-text map that lookups search; the process's own
 * command line is split into such a list and then takes the same path.
 */
#include "tavit/settings/ArgumentDomain.h"

#include <fstream>
#include <iterator>

namespace tavit::platform::settings {

ArgumentDomain ArgumentDomain::parse(const std::vector<std::string>& arguments) {
    ArgumentDomain domain;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and a "-Key" in last place are skipped, while "--a b" sets the key "-a".
        if (argument.size() > 1 && argument[0] == '-' && i + 1 < arguments.size()) {
            domain.values_.insert_or_assign(argument.substr(1), arguments[i + 1]);
            ++i;
        }
    }
    return domain;
}

ArgumentDomain ArgumentDomain::from_process() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < raw.size()) {
        // Each argument ends in a NUL, so "p\0-A\0\0" yields "p", "-A" and an empty text, which
        // remains a value.
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
            end = raw.size();
        }
        arguments.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());  // the program
    }
    return parse(arguments);
}

std::optional<std::string> ArgumentDomain::find(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace tavit::platform::settings
