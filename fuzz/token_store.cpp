// OAuth2 token-store items: the bytes as the stored value of a keychain item of tokens (typed JSON members:
// {"accessToken":{"string":"..."},"accessTokenDate":{"date":1.7e9}}). A value that decodes writes back and
// decodes again to the same members (dates to the microsecond); a refusal is a runtime_error whose text
// holds no line break; the tokens a client takes from the items are of a form tokens have, and the list of
// member names for the log is one line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "FuzzSupport.h"
#include "tavit/addin/oauth2/OAuth2ClientConfig.h"
#include "tavit/addin/oauth2/OAuth2Securable.h"

namespace {

using namespace tavit::addin::oauth2;

bool oneLine(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos;
}

bool sameItems(const OAuth2StorableItems& a, const OAuth2StorableItems& b) {
    if (a.size() != b.size())
        return false;
    for (const auto& [key, value] : a) {
        const auto other = b.find(key);
        if (other == b.end() || other->second.index() != value.index())
            return false;
        if (const auto* text = std::get_if<std::string>(&value)) {
            if (*text != std::get<std::string>(other->second))
                return false;
        } else {
            const auto apart = std::get<OAuth2Date>(value) - std::get<OAuth2Date>(other->second);
            if (apart > std::chrono::microseconds(1) || apart < -std::chrono::microseconds(1))
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavit::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    OAuth2StorableItems items;
    try {
        items = decodeStorableItems(text, {OAuth2StorableClass::date});
    } catch (const std::runtime_error& error) {
        FUZZ_CHECK(oneLine(error.what()), "a refusal's text holds a line break");
        // Without dates allowed the same text is refused too.
        try {
            decodeStorableItems(text, {});
            FUZZ_CHECK(false, "a value refused with dates allowed was taken without them");
        } catch (const std::runtime_error&) {
        }
        return 0;
    }
    FUZZ_CHECK(oneLine(keysText(items)), "the member names for the log hold a line break");
    const OAuth2StorableItems again =
        decodeStorableItems(encodeStorableItems(items), {OAuth2StorableClass::date});
    FUZZ_CHECK(sameItems(items, again), "the items read back as other items");

    OAuth2ClientConfig config{OAuth2JSON{}};
    for (const std::string& message : config.updateFromStorableItems(items))
        FUZZ_CHECK(oneLine(message), "a message about the items holds a line break");
    FUZZ_CHECK(!config.accessToken || isWellFormedToken(*config.accessToken, true),
               "an access token of another form was taken");
    FUZZ_CHECK(!config.refreshToken || isWellFormedToken(*config.refreshToken, false),
               "a refresh token of another form was taken");
    FUZZ_CHECK(!config.idToken || isWellFormedToken(*config.idToken, false),
               "an ID token of another form was taken");
    return 0;
}
