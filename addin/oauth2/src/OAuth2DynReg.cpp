/*
 * Registers a client with an authorization server at run time and copies the issued credentials
 * into the client's configuration. registerClient builds the request from that configuration,
 * sends it through the client itself and parses the answer. The configuration changes only when
 * the answer reports no error and its status is below 400. Answers are logged with their secret
 * fields replaced.
 */
#include "tavit/addin/oauth2/OAuth2DynReg.h"

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;
using common::JSONValue;

namespace {

// Used for the request body as well as for log lines, so an answer has to pass through
// withoutSecret before it comes here.
std::string jsonText(const OAuth2JSON& object) {
    common::Json json = common::Json::object();
    for (const auto& [key, value] : object) {
        json[key] = common::encodeValue(value);
    }
    return json.dump();
}

// What the debug lines may show of an answer: the issued secret and the registration access token (which
// manages the registration) stay out of every log.
OAuth2JSON withoutSecret(OAuth2JSON object) {
    // Works on a copy taken by value, so the answer that didRegisterWith goes on reading keeps its
    // real secret. The key stays in place, which lets the log show that the field was sent.
    for (auto& [key, value] : object) {
        if (isSecretField(key)) {
            value = JSONValue::string(std::string(kRedacted));
        }
    }
    return object;
}

}  // namespace

OAuth2Result<platform::http::Request> OAuth2DynReg::registrationRequest(OAuth2& client) {
    const auto& url = client.clientConfig.registrationURL;
    if (!url) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRegistrationURL));
    }
    platform::http::Request request = platform::http::Request::post(url->string());
    request.timeout = std::chrono::seconds(60);
    request.headers.set("Content-Type", "application/json; charset=utf-8");
    request.headers.set("Accept", "application/json");
    // Applied after the two defaults, so that a caller's header of the same name has the last
    // word.
    if (extraHeaders) {
        for (const auto& [name, value] : *extraHeaders) {
            request.headers.set(name, value);
        }
    }
    const OAuth2JSON body = registrationBody(client);
    TAVIT_OAUTH2_DEBUG(client.log(), "Registration parameters: " + jsonText(body));
    request.body = jsonText(body);
    return request;
}

// Optional settings are left out when unset rather than sent empty; grant_types and
// token_endpoint_auth_method are always present.
OAuth2JSON OAuth2DynReg::registrationBody(const OAuth2& client) {
    const OAuth2ClientConfig& config = client.clientConfig;
    OAuth2JSON body;
    if (config.clientName) {
        body.insert_or_assign("client_name", JSONValue::string(*config.clientName));
    }
    if (config.redirectURLs) {
        JSONValue::Array uris;
        for (const std::string& uri : *config.redirectURLs) {
            uris.push_back(JSONValue::string(uri));
        }
        body.insert_or_assign("redirect_uris", JSONValue::array(std::move(uris)));
    }
    if (config.logoURL) {
        body.insert_or_assign("logo_uri", JSONValue::string(config.logoURL->string()));
    }
    if (config.scope) {
        body.insert_or_assign("scope", JSONValue::string(*config.scope));
    }
    JSONValue::Array grants;
    // With the grant type "authorization_code" and allowRefreshTokens set, the list becomes
    // "authorization_code", "refresh_token".
    grants.push_back(JSONValue::string(client.grantType()));
    if (allowRefreshTokens) {
        grants.push_back(JSONValue::string("refresh_token"));
    }
    body.insert_or_assign("grant_types", JSONValue::array(std::move(grants)));
    // A grant that has no response type sends no response_types field at all.
    if (auto type = client.responseType()) {
        JSONValue::Array types;
        types.push_back(JSONValue::string(*type));
        body.insert_or_assign("response_types", JSONValue::array(std::move(types)));
    }
    body.insert_or_assign("token_endpoint_auth_method",
                          JSONValue::string(std::string(rawValue(config.endpointAuthMethod))));
    return body;
}

OAuth2Result<OAuth2JSON> OAuth2DynReg::parseRegistrationResponse(std::string_view data,
                                                                 const OAuth2& client) {
    return client.parseJSON(data);
}

// Takes over each field only if the answer has it, so a partial answer leaves the remaining
// configuration as it was. Even a missing client_id is merely logged, and the other fields are
// still read.
void OAuth2DynReg::didRegisterWith(const OAuth2JSON& json, OAuth2& client) {
    OAuth2ClientConfig& config = client.clientConfig;
    if (auto id = stringValue(json, "client_id")) {
        config.clientId = *id;
        TAVIT_OAUTH2_DEBUG(client.log(), "Did register with client-id “" + *id +
                                             "”, params: " + jsonText(withoutSecret(json)));
    } else {
        TAVIT_OAUTH2_DEBUG(client.log(), "Did register but did not get a client-id. Params: " +
                                             jsonText(withoutSecret(json)));
    }
    if (auto secret = stringValue(json, "client_secret")) {
        config.clientSecret = *secret;
        // The expiry is only logged and not stored, so nothing here reacts when the secret runs
        // out. The number may arrive as an integer or as a double.
        const auto expires = json.find("client_secret_expires_at");
        if (expires != json.end()) {
            std::optional<double> seconds;
            if (const auto* whole = std::get_if<std::int64_t>(&expires->second.storage())) {
                seconds = static_cast<double>(*whole);
            } else if (const auto* fraction = std::get_if<double>(&expires->second.storage())) {
                seconds = *fraction;
            }
            // Zero means that the secret does not expire (RFC 7591), so it must not be shown as a
            // date in 1970.
            if (seconds && *seconds != 0) {
                const OAuth2Date date{std::chrono::duration_cast<OAuth2Date::duration>(
                    std::chrono::duration<double>(*seconds))};
                TAVIT_OAUTH2_DEBUG(client.log(), "Client secret will expire on " + dateText(date));
            }
        }
    }
    if (auto method = stringValue(json, "token_endpoint_auth_method")) {
        // A method name that is not recognised leaves the configured one in place.
        if (auto known = makeOAuth2EndpointAuthMethod(*method)) {
            config.endpointAuthMethod = *known;
        }
    }
    // Comes last so that the stored client includes the new id, secret and authentication method.
    if (client.useKeychain()) {
        client.storeClientToKeychain();
    }
}

// The task uses this object after it has been suspended, so the object must outlive it; the client
// is kept alive by its shared pointer.
async::Task<OAuth2Result<OAuth2JSON>> OAuth2DynReg::registerClient(std::shared_ptr<OAuth2> client) {
    co_await async::switch_to(client->actor().executor());
    TAVIT_CHECK_ON(client->actor().executor());
    const OAuth2Result<platform::http::Request> request = registrationRequest(*client);
    if (!request) {
        co_return platform::fail(request.error());
    }
    TAVIT_OAUTH2_DEBUG(client->log(), "Registering client at " + request->url + " with scopes “" +
                                          client->clientConfig.scope.value_or("(none)") + "”");
    const OAuth2Response response = co_await client->perform(*request);
    const OAuth2Result<std::string> data = response.responseData();
    if (!data) {
        co_return platform::fail(data.error());
    }
    const OAuth2Result<OAuth2JSON> json = parseRegistrationResponse(*data, *client);
    if (!json) {
        co_return json;
    }
    // Checked before the status, so that the caller gets the error the server described and not
    // just the parsed JSON of a failed answer.
    if (OAuth2Result<void> reported = client->assureNoErrorInResponse(*json); !reported) {
        co_return platform::fail(std::move(reported).error());
    }
    if (response.response.status < 400) {
        didRegisterWith(*json, *client);
    } else {
        // A failing status without a reported error leaves the configuration untouched, yet the
        // caller still receives the JSON as a successful result.
        TAVIT_OAUTH2_WARN(client->log(),
                          "Registration failed with " + std::to_string(response.response.status));
    }
    co_return json;
}

}  // namespace tavit::addin::oauth2
