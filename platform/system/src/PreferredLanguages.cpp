/*
 * Matches the user's languages, in order of preference, against the available codes. Both sides
 * are compared in a normalised form, while the result holds the codes exactly as the caller
 * spelled them. The list for the current user is built from the environment first and the default
 * locale last.
 */
#include "tavit/system/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "tavit/system/SystemInfo.h"

namespace tavit::platform::system {

namespace {

// Brings both styles to one form: "pt_BR.UTF-8" becomes "pt-br". Only ASCII letters are lowered,
// so the result does not depend on the C locale.
std::string normalised(std::string_view code) {
    // POSIX names carry an encoding or modifier after "." or "@" ("de_DE.UTF-8").
    code = code.substr(0, code.find_first_of(".@"));
    std::string out;
    for (const char c : code) {
        out += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

std::string language_of(const std::string& tag) {
    return tag.substr(0, tag.find('-'));
}

}  // namespace

LanguagePreferenceList::LanguagePreferenceList(std::vector<std::string> userLanguages)
    : userLanguages_(std::move(userLanguages)) {}

std::vector<std::string> LanguagePreferenceList::preferredLocalizations(
    const std::vector<std::string>& available) const {
    std::vector<std::string> chosen;
    // Two wishes can lead to one code: "en-US" and "en-GB" both choose a lone "en", which keeps
    // its first, higher place.
    auto add = [&](const std::string& code) {
        if (std::find(chosen.begin(), chosen.end(), code) == chosen.end()) {
            chosen.push_back(code);
        }
    };
    for (const std::string& language : userLanguages_) {
        const std::string wanted = normalised(language);
        // "C" and "POSIX" name no language, and a name such as ".UTF-8" is empty once normalised.
        if (wanted.empty() || wanted == "c" || wanted == "posix") {
            continue;
        }
        const auto exact = std::find_if(available.begin(), available.end(),
                                        [&](const std::string& code) { return normalised(code) == wanted; });
        if (exact != available.end()) {
            add(*exact);
            continue;
        }
        // With "pt-PT" wanted and "en" and "pt-BR" available, "pt-BR" is taken; among several of
        // the language the first available wins.
        const auto same = std::find_if(available.begin(), available.end(), [&](const std::string& code) {
            return language_of(normalised(code)) == language_of(wanted);
        });
        if (same != available.end()) {
            add(*same);
        }
    }
    return chosen;
}

std::shared_ptr<const PreferredLanguages> PreferredLanguages::user() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // Skips empty entries, as in "de::en".
            if (colon != 0) {
                languages.emplace_back(rest.substr(0, colon));
            }
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    languages.push_back(SystemInfo().locale_identifier());
    return std::make_shared<LanguagePreferenceList>(std::move(languages));
}

}  // namespace tavit::platform::system
