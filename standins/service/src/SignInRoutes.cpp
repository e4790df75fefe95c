#include "tavit/standins/service/SignInRoutes.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <variant>

#include "tavit/text/HtmlEscape.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::standins::service {

// Held through a `shared_ptr` by the routes object and by the installed handlers, so it lives as
// long as either does. The members below the mutex are read and written only with it held.
struct SignInRoutes::State {
    std::mutex mutex;
    std::deque<Reply> deviceCodes;
    std::deque<Reply> registrations;
    // Keyed by grant type. `queueToken` creates an entry and fills it under one lock, and `next`
    // keeps the last reply, so a queue found here is never empty.
    std::map<std::string, std::deque<Reply>, std::less<>> tokens;
    std::map<std::string, Answer, std::less<>> answers;
    std::vector<SignInRequest> requests;
    std::string authorizationCode = "stand-in-code";
    std::string authorizeCookie;
    std::shared_ptr<SignInAuthority> authority;
};

namespace {

// Plus signs become spaces before percent-decoding, so an encoded plus survives: `a+b%2Bc` gives
// `a b+c`. Text that fails to decode comes back with only its plus signs replaced.
std::string decoded(std::string text) {
    std::replace(text.begin(), text.end(), '+', ' ');
    return platform::url::percent_decode(text).value_or(text);
}

// The next reply of a queue: the last one stays to answer every later request.
Reply next(std::deque<Reply>& queue) {
    // `front` on an empty queue is undefined, so callers check for a reply first, and they hold
    // the mutex. With A and B queued, the replies are A, B, B and so on.
    Reply reply = queue.front();
    if (queue.size() > 1) {
        queue.pop_front();
    }
    return reply;
}

Reply refusal(std::string_view error, std::string_view description) {
    return oauthError(error, description);
}

// Encodes everything outside the unreserved set, so a `&`, `=` or `+` inside a value cannot split
// or alter the query it is placed in.
std::string queryValue(std::string_view text) {
    return platform::url::percent_encode(text, platform::url::is_unreserved_character);
}

// The authorize page: on to the redirect with `answer` added to its query. The page's values come from
// the request, so they reach the markup escaped; the script reads the address from the link.
Reply authorizePage(const SignInRequest& request, std::string answer) {
    const std::string redirect = request.field("redirect_uri");
    const std::optional<platform::url::UrlComponents> components =
        platform::url::UrlComponents::parse(redirect);
    // A redirect without a scheme, which includes a missing field, is refused: the browser would
    // resolve it against this server instead of the client's address.
    if (!components || !components->scheme) {
        Reply refused = Reply::withStatus(400, "invalid_request: no usable redirect_uri");
        refused.contentType = "text/plain; charset=utf-8";
        return refused;
    }
    std::string target = redirect;
    // A redirect ending in `?x=1` continues with `&`; one without a query starts it with `?`.
    // `answer` goes in as it stands, so its values must already be encoded, while `state` was
    // decoded from the request and is encoded again.
    target.append(components->query ? "&" : "?").append(answer);
    target.append("&state=").append(queryValue(request.field("state")));
    // Escaping comes last and covers the whole address, since the `&` separators need it too
    // inside the attribute. The browser undoes it while parsing, so the script reads the plain
    // address.
    const std::string link = platform::text::escape_html(target);
    Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
        "<p>Signing in&#x2026;</p><a id=\"next\" href=\"" +
        link +
        "\">Continue</a><script>window.location.replace(document.getElementById(\"next\").href);"
        "</script></body></html>";
    return reply;
}

}  // namespace

// Splits on `&` before decoding, so an encoded `&` stays inside its value. Pairs keep their order
// and duplicates. Only the first `=` separates, so `a=b=c` gives `a` and `b=c`, and a piece
// without one gets an empty value.
FormPairs decodeForm(std::string_view body) {
    FormPairs pairs;
    std::size_t start = 0;
    // For `a=1&b` the pieces start at 0 and 4, then `start` becomes 6, past the size of 5, and the
    // loop ends. An empty body makes one pass whose empty piece is skipped.
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view piece = body.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t equals = piece.find('=');
            pairs.emplace_back(decoded(std::string(piece.substr(0, equals))),
                               equals == std::string_view::npos
                                   ? std::string()
                                   : decoded(std::string(piece.substr(equals + 1))));
        }
        start = end + 1;
    }
    return pairs;
}

// The first pair wins when a name repeats. A missing field and an empty one both give an empty
// string; `hasField` tells them apart.
std::string SignInRequest::field(std::string_view name) const {
    for (const auto& [key, value] : form) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

std::vector<std::string> SignInRequest::fields(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : form) {
        if (key == name) {
            values.push_back(value);
        }
    }
    return values;
}

bool SignInRequest::hasField(std::string_view name) const {
    return std::any_of(form.begin(), form.end(), [&](const auto& pair) { return pair.first == name; });
}

SignInRoutes::SignInRoutes(std::string basePath)
    : basePath_(std::move(basePath)), state_(std::make_shared<State>()) {}

void SignInRoutes::install(ServiceStandIn& server) const {
    std::shared_ptr<State> state = state_;
    server.on("POST", basePath_ + std::string(kDeviceCodePath), [state](const RecordedRequest& request) {
        SignInRequest signIn{request, decodeForm(request.body)};
        std::shared_ptr<SignInAuthority> authority;
        {
            std::lock_guard lock(state->mutex);
            state->requests.push_back(signIn);
            // Queued replies come before the authority. Since the last one stays in place, the
            // authority gets no more device requests once a reply has been queued.
            if (!state->deviceCodes.empty()) {
                return next(state->deviceCodes);
            }
            // Copying the pointer keeps the authority alive for this request even if
            // `serveAsAuthority` replaces it meanwhile, and lets the lock go before the call.
            authority = state->authority;
        }
        return authority ? authority->deviceAuthorization(signIn)
                         : refusal("invalid_client", "No device authorization is scripted.");
    });
    server.on("POST", basePath_ + std::string(kTokenPath), [state](const RecordedRequest& request) {
        SignInRequest signIn{request, decodeForm(request.body)};
        const std::string grant = signIn.field("grant_type");
        Answer answer;
        std::shared_ptr<SignInAuthority> authority;
        {
            std::lock_guard lock(state->mutex);
            // Recorded before the client check, so refused requests also show up in
            // `tokenRequests`.
            state->requests.push_back(signIn);
            // Every token request names its client (RFC 6749, 2.3 and 3.2.1), whatever answers it.
            if (!identifiedClient(signIn)) {
                return refusal("invalid_request", "no client authentication mechanism provided");
            }
            // Precedence for a grant is its callback, then its queue, then the authority. The
            // callback is copied out because the mutex is not recursive: run under the lock, an
            // answer that calls back into `SignInRoutes` would deadlock.
            if (auto found = state->answers.find(grant); found != state->answers.end()) {
                answer = found->second;
            } else if (auto queued = state->tokens.find(grant); queued != state->tokens.end()) {
                return next(queued->second);
            } else if (state->authority) {
                authority = state->authority;
            } else {
                return refusal("unsupported_grant_type", "No answer is scripted for this grant type.");
            }
        }
        // A null `authority` here means that a callback was found above; the other branches have
        // returned.
        return authority ? authority->token(signIn) : answer(signIn);
    });
    server.on("GET", basePath_ + std::string(kAuthorizePath), [state](const RecordedRequest& request) {
        SignInRequest signIn{request, decodeForm(request.query)};
        std::string code;
        std::string cookie;
        std::shared_ptr<SignInAuthority> authority;
        {
            std::lock_guard lock(state->mutex);
            state->requests.push_back(signIn);
            code = state->authorizationCode;
            cookie = state->authorizeCookie;
            authority = state->authority;
        }
        Reply page;
        if (authority) {
            std::variant<std::string, Reply> decision = authority->authorize(signIn);
            // A string is the encoded query part for the redirect. A `Reply` goes out as it is,
            // with neither redirect nor cookie.
            if (Reply* refused = std::get_if<Reply>(&decision)) {
                return *refused;
            }
            page = authorizePage(signIn, std::get<std::string>(std::move(decision)));
        } else {
            page = authorizePage(signIn, "code=" + queryValue(code));
        }
        if (!cookie.empty()) {
            page.headers.emplace_back("Set-Cookie", cookie);
        }
        return page;
    });
    server.on("GET", basePath_ + std::string(kDeniedAuthorizePath), [state](const RecordedRequest& request) {
        SignInRequest signIn{request, decodeForm(request.query)};
        {
            std::lock_guard lock(state->mutex);
            state->requests.push_back(signIn);
        }
        return authorizePage(signIn, "error=access_denied");
    });
    const std::string registrationPath = basePath_ + std::string(kRegistrationPath);
    server.on("POST", registrationPath, [state, registrationPath](const RecordedRequest& request) {
        std::shared_ptr<SignInAuthority> authority;
        {
            std::lock_guard lock(state->mutex);
            // The body is not parsed as a form here, so `field` finds nothing in a recorded
            // registration; read the raw body instead.
            state->requests.push_back({request, {}});
            if (!state->registrations.empty()) {
                return next(state->registrations);
            }
            authority = state->authority;
        }
        if (!authority) {
            return refusal("invalid_client_metadata", "No registration is scripted.");
        }
        // Built from the host the client itself addressed, so the server's port need not be known
        // here.
        std::string registrationUri = "https://";
        registrationUri.append(request.header("Host")).append(registrationPath);
        return authority->registration({request, {}}, registrationUri);
    });
}

// Clients are added before the authority is published under the lock, so no handler sees a
// half-filled one. A second call replaces the authority and the state lets go of the old one, so
// references returned earlier must not be used after that.
SignInAuthority& SignInRoutes::serveAsAuthority(std::vector<std::string> clientIds,
                                                SignInAuthority::Options options) {
    auto authority = std::make_shared<SignInAuthority>(std::move(options));
    for (std::string& clientId : clientIds) {
        authority->addClient(std::move(clientId));
    }
    std::lock_guard lock(state_->mutex);
    state_->authority = authority;
    return *authority;
}

SignInAuthority& SignInRoutes::authority() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->authority) {
        throw std::logic_error("the sign-in routes serve no authority");
    }
    return *state_->authority;
}

void SignInRoutes::queueRegistration(Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->registrations.push_back(std::move(reply));
}

std::vector<SignInRequest> SignInRoutes::registrationRequests() const {
    std::vector<SignInRequest> found;
    // `requests` returns a copy, so moving elements out of it leaves the record intact.
    for (SignInRequest& request : requests()) {
        if (request.request.path.ends_with(kRegistrationPath)) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

// Sent with authorize pages whether or not an authority is set; an empty string turns it off. The
// denied route does not send it.
void SignInRoutes::setAuthorizeCookie(std::string cookie) {
    std::lock_guard lock(state_->mutex);
    state_->authorizeCookie = std::move(cookie);
}

// The same code is issued on every authorize request until this changes it. It has no effect while
// an authority is set.
void SignInRoutes::issueAuthorizationCode(std::string code) {
    std::lock_guard lock(state_->mutex);
    state_->authorizationCode = std::move(code);
}

std::vector<SignInRequest> SignInRoutes::authorizeRequests() const {
    std::vector<SignInRequest> found;
    for (SignInRequest& request : requests()) {
        // The two authorize routes are the only ones installed for `GET`, so the method picks out
        // normal and denied requests alike.
        if (request.request.method == "GET") {
            found.push_back(std::move(request));
        }
    }
    return found;
}

void SignInRoutes::queueDeviceCode(Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->deviceCodes.push_back(std::move(reply));
}

void SignInRoutes::queueToken(std::string grantType, Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->tokens[std::move(grantType)].push_back(std::move(reply));
}

// Replaces an earlier answer for the grant and takes precedence over its queued replies, which
// stay in their queue.
void SignInRoutes::answerToken(std::string grantType, Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->answers[std::move(grantType)] = std::move(answer);
}

std::vector<SignInRequest> SignInRoutes::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<SignInRequest> SignInRoutes::tokenRequests(std::string_view grantType) const {
    std::vector<SignInRequest> found;
    for (SignInRequest& request : requests()) {
        // An empty `grantType` also matches token requests that carry no such field, because
        // `field` returns an empty string for them.
        if (request.request.path.ends_with(kTokenPath) && request.field("grant_type") == grantType) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

}  // namespace tavit::standins::service
