/*
 * Plays an OAuth authorization server in memory: it registers clients, issues codes and tokens,
 * and answers questions about them. A client starts with deviceAuthorization or authorize, the
 * device flow also needs approveDevice or denyDevice, and token then trades the code for tokens.
 * Refresh tokens are replaced when used and belong to families, so that a second use of an old one
 * revokes its family and those exchanged from it. After construction the public methods take the
 * mutex of the one shared state; the helpers inside State expect it to be held.
 */
#include "tavit/standins/service/SignInAuthority.h"

#include <openssl/rand.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tavit/base64/Base64.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::standins::service {

namespace {

using Clock = std::chrono::system_clock;

constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";
constexpr std::string_view kTokenExchangeGrant = "urn:ietf:params:oauth:grant-type:token-exchange";
constexpr std::string_view kRefreshTokenType = "urn:ietf:params:oauth:token-type:refresh_token";

std::string randomText(std::string_view prefix, std::size_t bytes = 16) {
    std::vector<unsigned char> buffer(bytes);
    // RAND_bytes reports success with 1. Anything else throws, so that no token is made from a
    // buffer that was not filled.
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return std::string(prefix) +
           platform::base64::encode_url(std::vector<std::uint8_t>(buffer.begin(), buffer.end()));
}

// Eight letters from an alphabet without look-alikes, as a user types them.
std::string userCodeText() {
    static constexpr std::string_view kLetters = "BCDFGHJKLMNPQRSTVWXZ";
    std::vector<unsigned char> buffer(8);
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        throw std::runtime_error("no random bytes");
    }
    std::string code;
    for (unsigned char byte : buffer) {
        // The remainder picks one of the 20 letters: a byte of 47 gives index 7, the letter K.
        code.push_back(kLetters[byte % kLetters.size()]);
    }
    return code;
}

std::string base64url(std::string_view text) {
    return platform::base64::encode_url(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Pluses become spaces before the percent escapes are decoded, so that an escaped plus survives:
// a+b%2Bc becomes "a b+c". Text that cannot be decoded is kept, with its pluses already replaced.
std::string formDecoded(std::string text) {
    std::replace(text.begin(), text.end(), '+', ' ');
    return platform::url::percent_decode(text).value_or(text);
}

// Compares whole words, so "openid" is not found in "openid2". In "openid email" the words start
// at 0 and 7; after the last one start becomes 13, past the size of 12, and the loop ends.
bool hasScope(const std::string& scope, std::string_view wanted) {
    std::size_t start = 0;
    while (start <= scope.size()) {
        const std::size_t end = std::min(scope.find(' ', start), scope.size());
        if (std::string_view(scope).substr(start, end - start) == wanted) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

Reply oauthError(std::string_view error, std::string_view description, int status) {
    nlohmann::json body{{"error", error}, {"error_description", description}};
    Reply reply = Reply::json(body.dump(), status);
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

// Takes the client from a Basic header if there is one, otherwise from the form fields. A Basic
// header that cannot be read ends the search with no client; the form fields are not tried after
// it.
std::optional<ClientIdentification> identifiedClient(const SignInRequest& request) {
    const std::string authorization = request.request.header("Authorization");
    if (authorization.size() > 6 && authorization.compare(0, 6, "Basic ") == 0) {
        const auto bytes = platform::base64::decode(std::string_view(authorization).substr(6));
        if (!bytes) {
            return std::nullopt;
        }
        const std::string pair(bytes->begin(), bytes->end());
        // Split before decoding, so an escaped colon can be part of the id: my%3Aapp:pw gives the
        // id my:app and the secret pw.
        const std::size_t colon = pair.find(':');
        if (colon == std::string::npos || colon == 0) {
            return std::nullopt;
        }
        return ClientIdentification{formDecoded(pair.substr(0, colon)), formDecoded(pair.substr(colon + 1))};
    }
    const std::string clientId = request.field("client_id");
    if (clientId.empty()) {
        return std::nullopt;
    }
    ClientIdentification found{clientId, std::nullopt};
    // An empty secret that was sent differs from no secret at all: callers compare the optional
    // with the registered one, so a client registered without a secret must not send the field.
    if (request.hasField("client_secret")) {
        found.secret = request.field("client_secret");
    }
    return found;
}

// The helpers below do not lock: they run inside public methods that already hold the mutex, and
// locking this non-recursive mutex again would deadlock.
struct SignInAuthority::State {
    struct Client {
        std::optional<std::string> secret;
    };
    struct Device {
        std::string deviceCode;
        std::string clientId;
        std::string scope;
        Clock::time_point expiry;
        // Starts as pending. The subject and claims below get their values from approveDevice and
        // mean nothing before that.
        enum class Decision { pending, approved, denied } decision = Decision::pending;
        std::string subject;
        std::map<std::string, std::string> claims;
    };
    // What the authorization request said, kept so that codeGrant can hold the token request
    // against it.
    struct Code {
        std::string clientId;
        std::string redirectUri;
        std::string scope;
        std::string challenge;
        std::string challengeMethod;
        std::string subject;
    };
    struct Family {
        // The family this one was exchanged from: revoking that one revokes this one too.
        std::optional<int> parent;
        bool revoked = false;
    };
    struct RefreshToken {
        std::string clientId;
        std::string scope;
        std::string subject;
        std::map<std::string, std::string> claims;
        int family = 0;
        // Set when the token has been traded in. The entry stays in the map, because a token that
        // was forgotten would look unknown instead of reused.
        bool rotated = false;
    };
    struct AccessToken {
        std::string clientId;
        // Comes from the resource fields of a refresh request; the device and authorization code
        // grants leave it empty.
        std::vector<std::string> resources;
        int family = 0;
        Clock::time_point expiry;
    };

    Options options;
    mutable std::mutex mutex;
    std::map<std::string, Client, std::less<>> clients;
    std::map<std::string, Device, std::less<>> devices;  // by user code
    std::map<std::string, Code, std::less<>> codes;
    std::vector<Family> families;
    std::map<std::string, RefreshToken, std::less<>> refreshTokens;
    std::map<std::string, AccessToken, std::less<>> accessTokens;
    // Codes, tokens and generated client secrets in the order they were issued. User codes and
    // secrets passed to addClient are not among them.
    std::vector<std::string> secrets;
    std::string authorizeSubject = "user-1";
    int revokedFamilies = 0;

    // Walks from the family up through its parents. If family 1 was exchanged from family 0,
    // revoking 0 also revokes 1, while revoking 1 leaves 0 alone. The walk ends because a parent
    // is created before its child and so has a smaller index.
    bool familyRevoked(int family) const {
        for (std::optional<int> at = family; at; at = families[static_cast<std::size_t>(*at)].parent) {
            if (families[static_cast<std::size_t>(*at)].revoked) {
                return true;
            }
        }
        return false;
    }

    // The index in the vector is the family's id, so families must not be erased or reordered.
    int newFamily(std::optional<int> parent) {
        families.push_back({parent, false});
        return static_cast<int>(families.size() - 1);
    }

    // Hands the text back so that a call can wrap the making of a secret; one issued without it is
    // missing from issuedSecrets().
    std::string remember(std::string secret) {
        secrets.push_back(secret);
        return secret;
    }

    // A refresh token that may be used once more, or the refusal.
    std::variant<RefreshToken*, Reply> usableRefreshToken(std::string_view token, std::string_view clientId) {
        const auto found = refreshTokens.find(token);
        if (found == refreshTokens.end()) {
            return oauthError("invalid_grant", "The refresh token is unknown.");
        }
        RefreshToken& refresh = found->second;
        // Checked before reuse, so that a wrong client presenting an old token is refused without
        // revoking the family of the rightful one.
        if (refresh.clientId != clientId) {
            return oauthError("invalid_grant", "The refresh token was issued to another client.");
        }
        // Comes before the rotation check, so that further reuse in a family already revoked does
        // not raise the count again.
        if (familyRevoked(refresh.family)) {
            return oauthError("invalid_grant", "The refresh token has been revoked.");
        }
        if (refresh.rotated) {
            // Somebody kept a copy of a token that was replaced: nobody of this family can be trusted.
            families[static_cast<std::size_t>(refresh.family)].revoked = true;
            ++revokedFamilies;
            return oauthError("invalid_grant",
                              "The refresh token was already used; its token family has been revoked.");
        }
        // The pointer stays valid while the caller adds new refresh tokens, since inserting into a
        // std::map does not move its elements.
        return &refresh;
    }

    std::string issueRefreshToken(const std::string& clientId, const std::string& scope,
                                  const std::string& subject,
                                  const std::map<std::string, std::string>& claims, int family) {
        std::string token = remember(randomText("rt-"));
        refreshTokens.emplace(token, RefreshToken{clientId, scope, subject, claims, family, false});
        return token;
    }

    // Builds the token answer shared by the device, refresh and authorization code grants. The
    // access and refresh tokens carry the same family, so revoking it ends both.
    nlohmann::json issueTokens(const std::string& clientId, const std::string& scope,
                               const std::string& subject, const std::map<std::string, std::string>& claims,
                               int family, std::vector<std::string> resources) {
        const std::string accessToken = remember(randomText("at-"));
        accessTokens.emplace(accessToken, AccessToken{clientId, std::move(resources), family,
                                                      Clock::now() + options.accessTokenLifetime});
        nlohmann::json answer{{"access_token", accessToken},
                              {"token_type", "Bearer"},
                              {"expires_in", options.accessTokenLifetime.count()},
                              {"scope", scope}};
        // The scope "openid" alone brings no refresh token; "openid offline_access" brings one,
        // and so does a scope without openid, such as "profile".
        if (hasScope(scope, "offline_access") || !hasScope(scope, "openid")) {
            answer["refresh_token"] = issueRefreshToken(clientId, scope, subject, claims, family);
        }
        if (hasScope(scope, "openid")) {
            nlohmann::json idClaims{{"sub", subject}, {"aud", clientId}};
            for (const auto& [name, value] : claims) {
                // Written after sub and aud, so a claim of the same name replaces the value set
                // above.
                idClaims[name] = value;
            }
            // Header and claims are encoded separately and joined by a dot. The closing dot leaves
            // the signature part empty, which is the form of a token whose alg is none.
            answer["id_token"] =
                remember(base64url(R"({"alg":"none","typ":"JWT"})") + "." + base64url(idClaims.dump()) + ".");
        }
        return answer;
    }

    Reply deviceCodeGrant(const SignInRequest& request, const std::string& clientId) {
        const std::string deviceCode = request.field("device_code");
        // The map is keyed by user code for the approval side, so a poll by device code has to
        // look through the entries.
        auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const auto& entry) { return entry.second.deviceCode == deviceCode; });
        if (deviceCode.empty() || found == devices.end()) {
            return oauthError("invalid_grant", "The device code is unknown or was used already.");
        }
        Device& device = found->second;
        if (device.clientId != clientId) {
            return oauthError("invalid_grant", "The device code was issued to another client.");
        }
        // Comes before the decision, so an approval is worth nothing once the code has expired.
        // The entry is erased here, and the next poll is told that the code is unknown.
        if (Clock::now() >= device.expiry) {
            devices.erase(found);
            return oauthError("expired_token", "The device code has expired.");
        }
        switch (device.decision) {
            // The entry stays, so the client can poll again; the other outcomes use it up.
            case Device::Decision::pending:
                return oauthError("authorization_pending", "The user has not yet approved the device.");
            case Device::Decision::denied:
                devices.erase(found);
                return oauthError("access_denied", "The user refused the device.");
            case Device::Decision::approved:
                break;
        }
        // Tokens are made before the entry is erased, because device refers into the map and would
        // dangle afterwards. A new sign-in starts a family without a parent.
        const nlohmann::json answer =
            issueTokens(clientId, device.scope, device.subject, device.claims, newFamily(std::nullopt), {});
        devices.erase(found);
        return Reply::json(answer.dump());
    }

    Reply refreshGrant(const SignInRequest& request, const std::string& clientId) {
        auto usable = usableRefreshToken(request.field("refresh_token"), clientId);
        if (auto* refused = std::get_if<Reply>(&usable)) {
            return *refused;
        }
        RefreshToken& old = *std::get<RefreshToken*>(usable);
        // From here on, presenting this token again counts as reuse and revokes its family.
        old.rotated = true;
        const RefreshToken from = old;
        // Scope, subject, claims and family carry over from the old token; the resources are those
        // named in this request, so each refresh can ask for different ones.
        nlohmann::json answer = issueTokens(clientId, from.scope, from.subject, from.claims, from.family,
                                            request.fields("resource"));
        // Rotation: a refresh always brings the next refresh token of the family.
        if (!answer.contains("refresh_token")) {
            answer["refresh_token"] =
                issueRefreshToken(clientId, from.scope, from.subject, from.claims, from.family);
        }
        return Reply::json(answer.dump());
    }

    // Trades one client's refresh token for a refresh token of another client, the audience, and
    // gives the caller a replacement for the one it spent.
    Reply exchangeGrant(const SignInRequest& request, const std::string& clientId) {
        if (request.field("subject_token_type") != kRefreshTokenType ||
            request.field("requested_token_type") != kRefreshTokenType) {
            return oauthError("invalid_request",
                              "Only refresh tokens are exchanged here, for refresh tokens.");
        }
        const std::string audience = request.field("audience");
        // Settled before the token is looked at, so a request with a wrong audience neither spends
        // the token nor sets off the reuse check.
        if (audience.empty() || clients.find(audience) == clients.end()) {
            return oauthError("invalid_target", "The audience is no client of this server.");
        }
        auto usable = usableRefreshToken(request.field("subject_token"), clientId);
        if (auto* refused = std::get_if<Reply>(&usable)) {
            return *refused;
        }
        RefreshToken& subject = *std::get<RefreshToken*>(usable);
        subject.rotated = true;
        const RefreshToken from = subject;
        // The audience gets a child family: revoking the caller's family reaches this token, but
        // reuse of this token does not touch the caller's family.
        const std::string issued =
            issueRefreshToken(audience, from.scope, from.subject, from.claims, newFamily(from.family));
        const std::string next =
            issueRefreshToken(clientId, from.scope, from.subject, from.claims, from.family);
        // The answer's access_token field carries the new refresh token, as issued_token_type
        // says; N_A marks it as not usable as an access token.
        const nlohmann::json answer{{"access_token", issued},
                                    {"issued_token_type", kRefreshTokenType},
                                    {"token_type", "N_A"},
                                    {"refresh_token", next}};
        return Reply::json(answer.dump());
    }

    Reply codeGrant(const SignInRequest& request, const std::string& clientId) {
        const auto found = codes.find(request.field("code"));
        if (found == codes.end()) {
            return oauthError("invalid_grant", "The authorization code is unknown or was used already.");
        }
        // Copied and erased before the checks, so one attempt uses up the code even when the
        // client, redirect_uri or verifier turns out wrong.
        const Code code = found->second;
        codes.erase(found);
        if (code.clientId != clientId) {
            return oauthError("invalid_grant", "The authorization code was issued to another client.");
        }
        if (code.redirectUri != request.field("redirect_uri")) {
            return oauthError("invalid_grant", "The redirect_uri differs from the authorization request's.");
        }
        // A code requested without a challenge skips this step, and a verifier sent with it is not
        // looked at.
        if (!code.challenge.empty()) {
            const std::string verifier = request.field("code_verifier");
            const platform::crypto::Sha256Digest digest = platform::crypto::sha256(verifier);
            // For S256 the base64url text of the verifier's SHA-256 digest must equal the
            // challenge; for another method the verifier itself must.
            const std::string computed =
                code.challengeMethod == "S256"
                    ? platform::base64::encode_url(std::vector<std::uint8_t>(digest.begin(), digest.end()))
                    : verifier;
            if (verifier.empty() || computed != code.challenge) {
                return oauthError("invalid_grant", "The code verifier does not match the challenge.");
            }
        }
        const nlohmann::json answer =
            issueTokens(clientId, code.scope, code.subject, {}, newFamily(std::nullopt), {});
        return Reply::json(answer.dump());
    }
};

SignInAuthority::SignInAuthority() : SignInAuthority(Options{}) {}

SignInAuthority::SignInAuthority(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

void SignInAuthority::addClient(std::string clientId, std::optional<std::string> secret) {
    std::lock_guard lock(state_->mutex);
    // Adding a known id again replaces its secret; codes and tokens already issued to it stay.
    // Without a secret, the client has to identify itself without one.
    state_->clients.insert_or_assign(std::move(clientId), State::Client{std::move(secret)});
}

bool SignInAuthority::knowsClient(std::string_view clientId) const {
    std::lock_guard lock(state_->mutex);
    return state_->clients.find(clientId) != state_->clients.end();
}

// Records the decision for the client's next poll, which hands out the tokens. False means that no
// such user code is waiting, for instance because its tokens were already fetched. Expiry is not
// checked here but in deviceCodeGrant.
bool SignInAuthority::approveDevice(std::string_view userCode, std::string subject,
                                    std::map<std::string, std::string> claims) {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->devices.find(userCode);
    if (found == state_->devices.end()) {
        return false;
    }
    found->second.decision = State::Device::Decision::approved;
    found->second.subject = std::move(subject);
    found->second.claims = std::move(claims);
    return true;
}

bool SignInAuthority::denyDevice(std::string_view userCode) {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->devices.find(userCode);
    if (found == state_->devices.end()) {
        return false;
    }
    // Until a poll collects it, the latest decision counts, so this can undo an approval and
    // approveDevice can undo a refusal.
    found->second.decision = State::Device::Decision::denied;
    return true;
}

void SignInAuthority::setAuthorizeSubject(std::string subject) {
    std::lock_guard lock(state_->mutex);
    // Applies to codes issued from now on; a code copies the subject when authorize makes it.
    state_->authorizeSubject = std::move(subject);
}

Reply SignInAuthority::deviceAuthorization(const SignInRequest& request) {
    const std::optional<ClientIdentification> client = identifiedClient(request);
    if (!client) {
        return oauthError("invalid_request", "no client authentication mechanism provided");
    }
    std::lock_guard lock(state_->mutex);
    const auto known = state_->clients.find(client->clientId);
    // Both sides are optionals, so a missing secret matches only a client registered without one,
    // and an empty one does not.
    if (known == state_->clients.end() || known->second.secret != client->secret) {
        return oauthError("invalid_client", "The client is unknown or its credentials are wrong.", 401);
    }
    State::Device device;
    device.deviceCode = state_->remember(randomText("dc-"));
    device.clientId = client->clientId;
    device.scope = request.field("scope");
    device.expiry = Clock::now() + state_->options.deviceCodeLifetime;
    const std::string userCode = userCodeText();
    // Built before the device is moved into the map. The complete address appends its own question
    // mark, so verificationUri must not bring a query itself.
    const nlohmann::json answer{
        {"device_code", device.deviceCode},
        {"user_code", userCode},
        {"verification_uri", state_->options.verificationUri},
        {"verification_uri_complete", state_->options.verificationUri + "?user_code=" + userCode},
        {"expires_in", state_->options.deviceCodeLifetime.count()},
        {"interval", state_->options.interval}};
    state_->devices.insert_or_assign(userCode, std::move(device));
    return Reply::json(answer.dump());
}

// Identifies the client first, then passes the request to the helper for its grant type. The mutex
// is held until the answer is ready, so two requests with the same code or refresh token cannot
// both succeed.
Reply SignInAuthority::token(const SignInRequest& request) {
    const std::optional<ClientIdentification> client = identifiedClient(request);
    if (!client) {
        return oauthError("invalid_request", "no client authentication mechanism provided");
    }
    std::lock_guard lock(state_->mutex);
    const auto known = state_->clients.find(client->clientId);
    if (known == state_->clients.end() || known->second.secret != client->secret) {
        return oauthError("invalid_client", "The client is unknown or its credentials are wrong.", 401);
    }
    const std::string grant = request.field("grant_type");
    if (grant == kDeviceCodeGrant) {
        return state_->deviceCodeGrant(request, client->clientId);
    }
    if (grant == "refresh_token") {
        return state_->refreshGrant(request, client->clientId);
    }
    if (grant == kTokenExchangeGrant) {
        return state_->exchangeGrant(request, client->clientId);
    }
    if (grant == "authorization_code") {
        return state_->codeGrant(request, client->clientId);
    }
    return oauthError("unsupported_grant_type", "The grant type is not supported: " + grant);
}

// Gives the query text to send back to the client, such as code=... or error=..., or a full reply
// when the client is unknown.
std::variant<std::string, Reply> SignInAuthority::authorize(const SignInRequest& request) {
    const std::string clientId = request.field("client_id");
    std::lock_guard lock(state_->mutex);
    if (state_->clients.find(clientId) == state_->clients.end()) {
        // Without a known client there is nobody to send the user back to.
        Reply refused = Reply::withStatus(400, "invalid_client: the client is unknown");
        refused.contentType = "text/plain; charset=utf-8";
        return refused;
    }
    if (request.field("response_type") != "code") {
        return std::string("error=unsupported_response_type");
    }
    State::Code code;
    code.clientId = clientId;
    code.redirectUri = request.field("redirect_uri");
    code.scope = request.field("scope");
    code.challenge = request.field("code_challenge");
    code.challengeMethod = request.field("code_challenge_method");
    code.subject = state_->authorizeSubject;
    const std::string issued = state_->remember(randomText("code-"));
    state_->codes.insert_or_assign(issued, std::move(code));
    std::string answer = "code=";
    // Percent-encoded because the code becomes part of a query string.
    answer.append(platform::url::percent_encode(issued, platform::url::is_unreserved_character));
    return answer;
}

Reply SignInAuthority::registration(const SignInRequest& request, std::string_view registrationUri) {
    const nlohmann::json metadata = nlohmann::json::parse(request.request.body, nullptr, false);
    if (!metadata.is_object()) {
        return oauthError("invalid_client_metadata", "The registration body is no JSON object.");
    }
    const auto redirects = metadata.find("redirect_uris");
    // Leaving redirect_uris out is accepted; an empty list or a value that is no list is refused.
    if (redirects != metadata.end() && (!redirects->is_array() || redirects->empty())) {
        return oauthError("invalid_redirect_uri", "redirect_uris must be a list of addresses.");
    }
    const std::string method =
        metadata.value("token_endpoint_auth_method", std::string("client_secret_basic"));
    std::lock_guard lock(state_->mutex);
    const std::string clientId = randomText("client-", 9);
    // Starts as a copy of the request, so unknown fields are echoed; the server's own values are
    // written afterwards and replace any the client sent under the same names.
    nlohmann::json answer = metadata;
    answer["client_id"] = clientId;
    answer["client_id_issued_at"] =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
    answer["registration_access_token"] = state_->remember(randomText("rat-"));
    answer["registration_client_uri"] = std::string(registrationUri) + "/" + clientId;
    answer["token_endpoint_auth_method"] = method;
    std::optional<std::string> secret;
    // A client that registers with the method none gets no secret and must then send none to
    // token().
    if (method != "none") {
        secret = state_->remember(randomText("secret-"));
        answer["client_secret"] = *secret;
        // In client registration, 0 says that the secret does not expire.
        answer["client_secret_expires_at"] = 0;
    }
    state_->clients.insert_or_assign(clientId, State::Client{secret});
    return Reply::json(answer.dump(), 201);
}

bool SignInAuthority::accessTokenGrants(std::string_view accessToken, std::string_view resource) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->accessTokens.find(accessToken);
    // The expiry is exclusive: a token is refused from that very moment on. A revoked family ends
    // its access tokens before their time.
    if (found == state_->accessTokens.end() || Clock::now() >= found->second.expiry ||
        state_->familyRevoked(found->second.family)) {
        return false;
    }
    const auto& resources = found->second.resources;
    // An empty resource asks just whether the token is alive. A token from the device or code
    // grant lists no resources, so it fails for a named one until a refresh asks for it.
    return resource.empty() || std::find(resources.begin(), resources.end(), resource) != resources.end();
}

// Nothing is returned for an unknown token; an expired or revoked one still reports its resources,
// unlike in accessTokenGrants.
std::optional<std::vector<std::string>> SignInAuthority::accessTokenResources(
    std::string_view accessToken) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->accessTokens.find(accessToken);
    if (found == state_->accessTokens.end()) {
        return std::nullopt;
    }
    return found->second.resources;
}

// Looks without using: asking about a rotated token gives no client here, but does not revoke its
// family as presenting it to token() would.
std::optional<std::string> SignInAuthority::liveRefreshTokenClient(std::string_view refreshToken) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->refreshTokens.find(refreshToken);
    if (found == state_->refreshTokens.end() || found->second.rotated ||
        state_->familyRevoked(found->second.family)) {
        return std::nullopt;
    }
    return found->second.clientId;
}

int SignInAuthority::revokedFamilies() const {
    std::lock_guard lock(state_->mutex);
    // Counts the families in which reuse was found; families revoked along with a parent do not
    // add to it.
    return state_->revokedFamilies;
}

std::vector<std::string> SignInAuthority::issuedSecrets() const {
    std::lock_guard lock(state_->mutex);
    return state_->secrets;
}

}  // namespace tavit::standins::service
