/*
 * Turns a finished response into its body text or its JSON dictionary, or into the OAuth2 error
 * that explains why there is none. responseJSON() builds on responseData(), so transport errors
 * and refusals are settled before anything is parsed as a result.
 */
#include "tavit/addin/oauth2/OAuth2Response.h"

#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/common/records/JsonText.h"

namespace tavit::addin::oauth2 {

namespace {

// The "error_description" of a JSON error answer; none when the body has no such text.
std::optional<std::string> errorDescription(const std::optional<std::string>& data) {
    if (!data) {
        return std::nullopt;
    }
    const std::optional<common::Json> read = common::readJsonText(*data);
    if (!read || !read->is_object()) {
        return std::nullopt;
    }
    const common::Json& parsed = *read;
    const auto found = parsed.find("error_description");
    // Absent, non-string and empty descriptions count alike as none.
    if (found == parsed.end() || !found->is_string() || found->get<std::string>().empty()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

// The order matters: a stored error wins over the status, and 401 and 403 win over the body. Other
// statuses are not judged here, so a 400 with a body returns that body.
OAuth2Result<std::string> OAuth2Response::responseData() const {
    if (error) {
        // The transport's, or a custom performer's: kept whole inside the library's error.
        return platform::fail(asRequestError(error));
    }
    if (response.status == 401) {
        // A server that refuses the client says why (RFC 6749, 5.2): the reason travels with the error.
        std::optional<std::string> description = errorDescription(data);
        if (description) {
            // The server's text may echo a secret, so it is blanked before it enters an error that
            // may be shown or logged.
            description = redactedText(*description, knownSecrets.get());
        }
        return platform::fail(OAuth2Error::unauthorizedClient(std::move(description)));
    }
    if (response.status == 403) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::forbidden));
    }
    if (data && !data->empty()) {
        return *data;
    }
    return platform::fail(OAuth2Error::of(OAuth2Error::Case::noDataInResponse));
}

OAuth2Result<OAuth2JSON> OAuth2Response::responseJSON() const {
    OAuth2Result<std::string> body = responseData();
    if (!body) {
        // The error is passed on unchanged, so a 401 does not turn into a parser error.
        return platform::fail(std::move(body).error());
    }
    try {
        const common::Json parsed = common::parseJsonText(*body);
        if (!parsed.is_object()) {
            return platform::fail(OAuth2Error::of(OAuth2Error::Case::jsonParserError));
        }
        const common::JSONValue value = common::decodeJson<common::JSONValue>(parsed);
        // The is_object() check above is what makes this pointer non-null.
        return *std::get_if<common::JSONValue::Object>(&value.storage());
    } catch (const common::DecodingError&) {
        return platform::fail(OAuth2Error::nsError(std::current_exception()));
    }
}

}  // namespace tavit::addin::oauth2
