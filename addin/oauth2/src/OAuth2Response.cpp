#include "tavit/addin/oauth2/OAuth2Response.h"

#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/http/HttpError.h"

namespace tavit::addin::oauth2 {

std::string OAuth2Response::responseData() const {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const platform::http::HttpError& failure) {
            if (failure.cancelled()) {
                throw OAuth2Error::of(OAuth2Error::Case::requestCancelled);
            }
            throw;
        }
    }
    if (response.status == 401) {
        throw OAuth2Error::unauthorizedClient();
    }
    if (response.status == 403) {
        throw OAuth2Error::of(OAuth2Error::Case::forbidden);
    }
    if (data && !data->empty()) {
        return *data;
    }
    throw OAuth2Error::of(OAuth2Error::Case::noDataInResponse);
}

OAuth2JSON OAuth2Response::responseJSON() const {
    const std::string body = responseData();
    const common::Json parsed = common::Json::parse(body);
    if (!parsed.is_object()) {
        throw OAuth2Error::of(OAuth2Error::Case::jsonParserError);
    }
    const common::JSONValue value = common::decodeJson<common::JSONValue>(parsed);
    return *std::get_if<common::JSONValue::Object>(&value.storage());
}

}  // namespace tavit::addin::oauth2
