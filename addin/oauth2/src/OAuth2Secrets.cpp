/*
 * Keeps the set of secret values that log and error texts must not show, and finds such values in
 * requests and answers. A value is known either while a Held for it lives or while it stays in a
 * bounded list of remembered ones. Both feed one matcher, which is discarded when the set changes
 * and rebuilt at the next use. OAuth2SecretValue ties a hold to a stored value, so that changing
 * the value also changes what is known.
 */
#include "tavit/addin/oauth2/OAuth2Secrets.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>

#include "tavit/base64/Base64.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::oauth2 {

namespace {

// A form value as sent: "+" is a blank, then percent-decoded (the text itself when that fails).
std::string formDecoded(std::string_view value) {
    std::string text(value);
    // Blanks are restored before decoding, so "%2B" still yields a plus sign.
    std::replace(text.begin(), text.end(), '+', ' ');
    return platform::url::percent_decode(text).value_or(text);
}

// Searches at every depth. A secret field whose value is not a string is searched like any other
// member, so strings under secret names inside it are still found.
void jsonFieldsOf(const common::Json& value, std::vector<std::string>& found) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (isSecretField(key) && member.is_string()) {
                found.push_back(member.get_ref<const std::string&>());
            } else {
                jsonFieldsOf(member, found);
            }
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            jsonFieldsOf(element, found);
        }
    }
}

// The values of the secret fields of a body, a query or a fragment: a JSON object or array, else a form.
void fieldsOf(std::string_view text, std::vector<std::string>& found) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && (text[start] == '{' || text[start] == '[')) {
        // Text that only looks like JSON falls through and is read as a form.
        if (const std::optional<common::Json> parsed = common::readJsonText(text)) {
            jsonFieldsOf(*parsed, found);
            return;
        }
    }
    std::size_t pair = 0;
    while (pair < text.size()) {
        const std::size_t end = std::min(text.find('&', pair), text.size());
        const std::string_view field = text.substr(pair, end - pair);
        // Only the first "=" separates, so a value with "=" padding stays whole.
        if (const std::size_t equals = field.find('='); equals != std::string_view::npos) {
            if (isSecretField(formDecoded(field.substr(0, equals)))) {
                const std::string_view value = field.substr(equals + 1);
                // Both spellings are kept, as a log or an answer may show the value either encoded
                // or decoded.
                found.emplace_back(value);
                found.push_back(formDecoded(value));
            }
        }
        pair = end + 1;
    }
}

}  // namespace

// The mutex guards all the other fields. Held values are keyed by id, so the same value can be
// held twice and let go separately. The remembered ones run from least to most recently used. A
// null matcher means that the set has changed since the last build.
struct OAuth2Secrets::State {
    std::mutex mutex;
    std::uint64_t lastId = 0;
    std::map<std::uint64_t, std::string> held;
    std::deque<std::string> remembered;
    std::shared_ptr<const OAuth2SecretMatcher> matcher;
};

// The source's id becomes 0, which marks it as holding nothing, so its destructor does not release
// the value a second time.
OAuth2Secrets::Held::Held(Held&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

OAuth2Secrets::Held& OAuth2Secrets::Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        // The value held so far is let go first; overwriting the id would leave it in the set for
        // good.
        release();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

OAuth2Secrets::Held::~Held() {
    release();
}

// Can be called repeatedly, as id 0 returns at once. The link to the state is weak, so a hold may
// outlive the OAuth2Secrets it came from and then has nothing to erase.
void OAuth2Secrets::Held::release() {
    if (id_ == 0) {
        return;
    }
    // The shared pointer outlives the lock, so the mutex still exists when it is unlocked.
    if (const std::shared_ptr<State> state = state_.lock()) {
        const std::lock_guard lock(state->mutex);
        state->held.erase(id_);
        state->matcher.reset();
    }
    id_ = 0;
    state_.reset();
}

OAuth2Secrets::OAuth2Secrets() : state_(std::make_shared<State>()) {}

OAuth2Secrets::Held OAuth2Secrets::hold(std::string_view value) {
    return hold(state_, value);
}

// Returns an empty hold when the state is gone, the value is shorter than kShortestSecret, or it
// is the redaction mark itself. Ids start at 1, which leaves 0 free to mean nothing held.
OAuth2Secrets::Held OAuth2Secrets::hold(const std::weak_ptr<State>& weak, std::string_view value) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state || value.size() < kShortestSecret || value == kRedacted) {
        return {};
    }
    const std::lock_guard lock(state->mutex);
    const std::uint64_t id = ++state->lastId;
    state->held.emplace(id, std::string(value));
    state->matcher.reset();
    return Held(state, id);
}

void OAuth2Secrets::remember(std::string_view value) {
    if (value.size() < kShortestSecret || value == kRedacted) {
        return;
    }
    State& state = *state_;
    const std::lock_guard lock(state.mutex);
    auto& values = state.remembered;
    if (const auto known = std::find(values.begin(), values.end(), value); known != values.end()) {
        // Used again: the last to go. The values are the same, so the matcher stays.
        std::rotate(known, known + 1, values.end());
        return;
    }
    values.emplace_back(value);
    // The front is the value unused for longest, since new and reused values go to the back.
    if (values.size() > kRememberedValues) {
        values.pop_front();
    }
    state.matcher.reset();
}

// Collects candidates from the query, fragment, body and secret headers. Duplicates and short
// values may be among them; hold() and remember() do the filtering.
std::vector<std::string> OAuth2Secrets::secretsSentIn(const platform::http::Request& request) const {
    std::vector<std::string> found;
    const std::string_view url = request.url;
    if (const std::size_t question = url.find('?'); question != std::string_view::npos) {
        // Without a "#", find() gives npos and the count is far too large, which substr() cuts to
        // the end of the URL.
        fieldsOf(url.substr(question + 1, url.find('#', question) - question - 1), found);
    }
    if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) {
        fieldsOf(url.substr(hash + 1), found);
    }
    fieldsOf(request.body, found);
    for (const auto& [name, value] : request.headers) {
        if (!isSecretHeader(name)) {
            continue;
        }
        // The whole header value is kept and then its credentials alone: "Bearer abcdefgh" adds
        // both that text and "abcdefgh".
        found.push_back(value);
        const std::size_t space = value.find(' ');
        // If there is no space, the search starts at npos and finds nothing, so the test below
        // covers both cases.
        const std::size_t from = value.find_first_not_of(' ', space);
        if (space == std::string::npos || from == std::string::npos) {
            continue;
        }
        const std::string_view scheme = std::string_view(value).substr(0, space);
        const std::string_view credentials = std::string_view(value).substr(from);
        found.emplace_back(credentials);
        std::string lower(scheme);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "basic") {
            if (const auto bytes = platform::base64::decode(credentials)) {
                const std::string pair(bytes->begin(), bytes->end());
                if (const std::size_t colon = pair.find(':'); colon != std::string::npos) {
                    // What follows the first colon is the password, form-decoded because RFC 6749
                    // has clients form-encode it first. "Basic YTpiK2M=" decodes to "a:b+c", which
                    // adds "b c".
                    found.push_back(formDecoded(std::string_view(pair).substr(colon + 1)));
                }
            }
        }
    }
    return found;
}

// The length of the value does not matter here: a secret field with an empty value also counts.
bool OAuth2Secrets::carriesSecret(std::string_view body) {
    std::vector<std::string> found;
    fieldsOf(body, found);
    return !found.empty();
}

void OAuth2Secrets::rememberSentIn(const platform::http::Request& request) {
    for (const std::string& value : secretsSentIn(request)) {
        remember(value);
    }
}

std::vector<OAuth2Secrets::Held> OAuth2Secrets::holdSentIn(const platform::http::Request& request) {
    std::vector<Held> held;
    for (const std::string& value : secretsSentIn(request)) {
        // The hold keeps the value known while the request is under way, however many others are
        // remembered meanwhile; remember() keeps it for a time after that.
        if (Held one = hold(value); one.id_ != 0) {
            held.push_back(std::move(one));
        }
        remember(value);
    }
    return held;
}

void OAuth2Secrets::rememberReceivedIn(std::string_view body) {
    // A longer body is not searched, so nothing in it is remembered.
    if (body.size() > kLongestReadAnswer) {
        return;
    }
    std::vector<std::string> found;
    fieldsOf(body, found);
    for (const std::string& value : found) {
        remember(value);
    }
}

// Builds the matcher at most once per change of the set, under the lock. Callers get a shared
// constant object, which they can go on using without the lock after the set has moved on.
std::shared_ptr<const OAuth2SecretMatcher> OAuth2Secrets::matcher() const {
    State& state = *state_;
    const std::lock_guard lock(state.mutex);
    if (!state.matcher) {
        std::vector<std::string> values(state.remembered.begin(), state.remembered.end());
        for (const auto& [id, value] : state.held) {
            values.push_back(value);
        }
        // A value may be both held and remembered; sorting brings duplicates together so that each
        // enters the matcher once.
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        state.matcher = std::make_shared<const OAuth2SecretMatcher>(values);
    }
    return state.matcher;
}

std::string OAuth2Secrets::redact(std::string_view text) const {
    const std::shared_ptr<const OAuth2SecretMatcher> known = matcher();
    return redactedText(text, known.get());
}

// A hold cannot be shared between two values, so the copy takes its own.
OAuth2SecretValue::OAuth2SecretValue(const OAuth2SecretValue& other)
    : value_(other.value_), secrets_(other.secrets_) {
    holdAgain();
}

// The hold moves along with the value. The source ends up empty but stays bound, so it can be
// assigned again.
OAuth2SecretValue::OAuth2SecretValue(OAuth2SecretValue&& other) noexcept
    : value_(std::exchange(other.value_, std::nullopt)),
      secrets_(other.secrets_),
      held_(std::move(other.held_)) {}

OAuth2SecretValue& OAuth2SecretValue::operator=(const OAuth2SecretValue& other) {
    if (this != &other) {
        // The binding of the target is left alone: the new value is held in the target's own set.
        value_ = other.value_;
        holdAgain();
    }
    return *this;
}

OAuth2SecretValue& OAuth2SecretValue::operator=(OAuth2SecretValue&& other) noexcept {
    if (this != &other) {
        value_ = std::exchange(other.value_, std::nullopt);
        other.held_ = {};
        // A fresh hold is taken because the two objects may be bound to different sets.
        holdAgain();
    }
    return *this;
}

OAuth2SecretValue& OAuth2SecretValue::operator=(std::optional<std::string> value) {
    value_ = std::move(value);
    holdAgain();
    return *this;
}

OAuth2SecretValue& OAuth2SecretValue::operator=(std::nullopt_t) {
    reset();
    return *this;
}

OAuth2SecretValue& OAuth2SecretValue::operator=(std::string value) {
    return *this = std::optional<std::string>(std::move(value));
}

// The pointer must not be null, since a std::string is built from it.
OAuth2SecretValue& OAuth2SecretValue::operator=(const char* value) {
    return *this = std::optional<std::string>(std::string(value));
}

// A value set before binding is held from here on. Binding to another set moves the hold there.
void OAuth2SecretValue::bind(const OAuth2Secrets& secrets) {
    secrets_ = secrets.state();
    holdAgain();
}

// The binding stays, so a value assigned later is held again.
void OAuth2SecretValue::reset() {
    value_.reset();
    held_ = {};
}

// Writing through the returned reference does not renew the hold, which still covers the value
// given here.
std::string& OAuth2SecretValue::emplace(std::string value) {
    value_.emplace(std::move(value));
    holdAgain();
    return *value_;
}

// Has to follow a change of value_ or secrets_, or the set would go on knowing the old value
// instead of the new one.
void OAuth2SecretValue::holdAgain() {
    // The new value is held before the one it replaces is let go: no moment knows neither.
    OAuth2Secrets::Held next = value_ ? OAuth2Secrets::hold(secrets_, *value_) : OAuth2Secrets::Held();
    // This assignment releases the old hold. If the value is unchanged, it is briefly held under
    // two ids, and erasing one leaves the other.
    held_ = std::move(next);
}

}  // namespace tavit::addin::oauth2
