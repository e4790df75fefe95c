// Sign-in answers: the bytes as a token answer, a refresh answer, a device-code answer and an error answer
// of the sign-in service, and as an ID token whose claims name the user. A parse fails only with the
// library's OAuth2Error; an answer taken as success carried no error and a bearer token, and its tokens are
// the ones the configuration keeps. The bytes with a secret the client knows planted among them, redacted as
// a log line or an error text is, never hold that secret.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "tavit/addin/oauth2/OAuth2DeviceGrant.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/addin/services/TavitUserDetails.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/system/Clocks.h"
#include "tavit/workspace/Workspace.h"

namespace {

using namespace tavit::addin::oauth2;
using tavit::common::JSONValue;

// The actor of this process's clients.
OAuth2Actor& clientActor() {
    static OAuth2Actor actor;
    return actor;
}

std::shared_ptr<OAuth2DeviceGrant> makeClient() {
    static const tavit::platform::system::Clocks clocks;
    const OAuth2JSON settings{
        {"client_id", JSONValue::string("cid")},
        {"authorize_uri", JSONValue::string("https://login.example.com/oauth2/authorize")},
        {"token_uri", JSONValue::string("https://login.example.com/oauth2/token")},
        {"device_authorize_uri", JSONValue::string("https://login.example.com/oauth2/device/code")},
        {"keychain", JSONValue::boolean(false)}};
    return std::make_shared<OAuth2DeviceGrant>(
        clientActor(), settings, std::make_shared<tavit::platform::keychain::MemoryKeychain>(),
        std::make_shared<tavit::platform::workspace::RecordingWorkspace>(),
        tavit::addin::oauth2::OAuth2Clocks{clocks, clientActor().clock()});
}

bool isBearer(const OAuth2JSON& answer) {
    auto type = stringValue(answer, "token_type");
    if (!type)
        return false;
    std::transform(type->begin(), type->end(), type->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return *type == "bearer";
}

bool reportsError(const OAuth2JSON& answer) {
    const auto code = stringValue(answer, "error");
    const auto text = stringValue(answer, "error_description");
    return (code && !code->empty()) || (text && !text->empty());
}

// The answer one parse took; none for a refusal, which must say why. An exception escapes and crashes
// the run.
std::optional<OAuth2JSON> refusedOrParsed(const tavit::addin::oauth2::OAuth2Result<OAuth2JSON>& parsed) {
    if (!parsed) {
        FUZZ_CHECK(!parsed.error().description().empty(), "a refusal says nothing");
        return std::nullopt;
    }
    return *parsed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavit::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    {
        const auto client = makeClient();
        if (const auto answer = refusedOrParsed(client->parseAccessTokenResponse(text))) {
            FUZZ_CHECK(!reportsError(*answer), "an answer that reports an error was taken as a token");
            FUZZ_CHECK(isBearer(*answer), "an answer without a bearer token type was taken as a token");
            FUZZ_CHECK(client->clientConfig.accessToken == stringValue(*answer, "access_token"),
                       "the kept access token is not the answer's");
        }
    }
    {
        const auto client = makeClient();
        if (const auto answer = refusedOrParsed(client->parseRefreshTokenResponseData(text))) {
            FUZZ_CHECK(!reportsError(*answer) && isBearer(*answer), "a refresh answer was wrongly accepted");
        }
        (void)refusedOrParsed(client->parseExchangeRefreshTokenResponseData(text));
    }
    {
        const auto client = makeClient();
        if (const auto answer = refusedOrParsed(client->parseDeviceAuthorizationResponse(text)))
            FUZZ_CHECK(!reportsError(*answer), "a device-code answer that reports an error was accepted");
    }
    {
        // The error answer's fields as the library reads them, whatever their text.
        const std::size_t split = text.find('\n');
        const std::string code(text.substr(0, split));
        const std::optional<std::string> description =
            split == std::string_view::npos ? std::nullopt
                                            : std::optional<std::string>(text.substr(split + 1));
        const OAuth2Error error = OAuth2Error::fromResponseError(code, description, std::nullopt);
        // Only a service that sends an empty description gets an error without a text.
        FUZZ_CHECK(!error.description().empty() || (description && description->empty()),
                   "an error answer made an error without a text");
    }
    {
        static constexpr std::string_view kPlanted = "Fz-planted-secret-1";
        static const OAuth2SecretMatcher known({std::string(kPlanted)});
        std::string planted(text);
        planted.insert(size == 0 ? 0 : data[0] % (size + 1), kPlanted);
        FUZZ_CHECK(redactedText(planted, &known).find(kPlanted) == std::string::npos,
                   "a known secret is left in a redacted text");
        FUZZ_CHECK(redactedBody(planted, &known).find(kPlanted) == std::string::npos,
                   "a known secret is left in a redacted body");
    }
    try {
        const auto details = tavit::addin::services::TavitUserDetails::fromIdToken(std::string(text));
        FUZZ_CHECK(std::count(text.begin(), text.end(), '.') == 2, "a token without three parts was read");
    } catch (const tavit::addin::services::JWTDecodeError&) {
    }
    return 0;
}
