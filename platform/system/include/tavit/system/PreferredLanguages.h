// Which of a set of language codes the user prefers, most preferred first: how the feed reader chooses
// among repeated elements in several languages, and the app its string table. Injectable, so tests can
// play any user.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavit::platform::system {

class PreferredLanguages {
  public:
    virtual ~PreferredLanguages() = default;
    // The codes of `available` (as given) that the user prefers, most preferred first; empty when none.
    virtual std::vector<std::string> preferredLocalizations(
        const std::vector<std::string>& available) const = 0;

    // The user of this process: the languages of $LANGUAGE, then the default locale's.
    static std::shared_ptr<const PreferredLanguages> user();
};

// A list of the user's languages (BCP 47 or POSIX style, "de-CH", "pt_BR"), most preferred first. Each is
// matched with an available code of the same tag (case and "_" or "-" aside), else of the same language.
class LanguagePreferenceList final : public PreferredLanguages {
  public:
    explicit LanguagePreferenceList(std::vector<std::string> userLanguages);
    std::vector<std::string> preferredLocalizations(const std::vector<std::string>& available) const override;

  private:
    std::vector<std::string> userLanguages_;
};

}  // namespace tavit::platform::system
