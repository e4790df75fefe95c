/*
 * Sends OAuth2 requests on the actor's executor and returns an OAuth2Response, even when the
 * transfer fails or is cancelled, while blanking known secrets from the lines it logs. A request's
 * secrets are held before it is logged and sent through a cached performer; those of a successful
 * answer are remembered before that answer is logged. The session and the performer built on it
 * are made on first use and dropped together when the configuration changes. The parsing helpers
 * turn a body or a query string into values.
 */
#include "tavit/addin/oauth2/OAuth2Requestable.h"

#include <algorithm>
#include <stdexcept>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/http/HttpError.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"
#include "tavit/url/Url.h"

namespace tavit::addin::oauth2 {

namespace {

// The body as the trace log shows it.
std::string bodyText(const std::optional<std::string>& data, const OAuth2SecretMatcher* known) {
    // An absent body gives an empty string and one that is not UTF-8 gives fixed words, so only
    // readable text reaches the redaction.
    if (!data) {
        return {};
    }
    if (!platform::text::is_valid_utf8(*data)) {
        return "no data";
    }
    return platform::text::quote(redactedBody(*data, known));
}

// Empty pieces are dropped: "a&&b" gives "a" and "b", and "a=" split at "=" gives just "a". When
// no separator is left, the end is clamped to the text's size, so start becomes size + 1 and the
// loop stops.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

}  // namespace

platform::async::Task<OAuth2PerformerAnswer> OAuth2DataTaskRequestPerformer::perform(
    platform::http::Request request) {
    // The hop comes first, so the session is used on the actor's executor whichever executor the
    // caller awaits from.
    co_await platform::async::switch_to(actor_.executor());
    TAVIT_CHECK_ON(actor_.executor());
    platform::http::Response response = co_await session.send(std::move(request));
    // The body travels apart from the response. The optional is set even for an empty body, and
    // the clear() is needed because a moved-from string may hold anything.
    std::optional<std::string> data(std::move(response.body));
    response.body.clear();
    co_return OAuth2PerformerAnswer{std::move(data), std::move(response)};
}

// The logger is made before the first debug line, which would otherwise have none to go to.
OAuth2Requestable::OAuth2Requestable(OAuth2Actor& actor, bool verbose) : actor_(actor) {
    setVerbose(verbose);
    TAVIT_OAUTH2_DEBUG(log(), "Initialization finished");
}

// A null logger means not verbose. Members are initialised in the order the class declares them,
// so verbose_ must be declared before logger_: the test has to read the parameter before it is
// moved from.
OAuth2Requestable::OAuth2Requestable(OAuth2Actor& actor, std::shared_ptr<OAuth2Logger> logger)
    : actor_(actor), verbose_(logger != nullptr), logger_(std::move(logger)) {
    TAVIT_OAUTH2_DEBUG(log(), "Initialization finished");
}

std::string OAuth2Requestable::redact(std::string_view text) const {
    return actor_.secrets().redact(text);
}

std::shared_ptr<const OAuth2SecretMatcher> OAuth2Requestable::knownSecrets() const {
    return actor_.secrets().matcher();
}

// Replaces whatever logger was set, one given to the constructor included; false drops it.
void OAuth2Requestable::setVerbose(bool verbose) {
    verbose_ = verbose;
    logger_ = verbose ? std::make_shared<OAuth2DebugLogger>(OAuth2LogLevel::debug) : nullptr;
}

// Makes the session on first use and returns the stored one afterwards. The configured io and its
// settings are used together or not at all: without an io, the actor's io is used with default
// settings. Throws std::invalid_argument when the configuration cannot be used, and perform()
// catches that.
std::optional<platform::http::Session> OAuth2Requestable::session() {
    if (!session_) {
        if (sessionConfiguration_ && sessionConfiguration_->io != nullptr) {
            session_.emplace(*sessionConfiguration_->io, sessionConfiguration_->configuration);
        } else {
            session_.emplace(actor_.io(), platform::http::SessionConfiguration{});
        }
        // A performer built on an earlier session would go on sending through it.
        requestPerformer_.reset();
    }
    return session_;
}

// Takes effect with the next request. One already under way keeps its old performer, because
// perform() holds its own shared pointer.
void OAuth2Requestable::setSessionConfiguration(std::optional<OAuth2SessionConfiguration> configuration) {
    sessionConfiguration_ = std::move(configuration);
    session_.reset();
    requestPerformer_.reset();
}

// HTTP errors, cancellation and an unusable session configuration come back inside the response's
// error, so callers must look there; other exceptions from a performer leave the coroutine.
platform::async::Task<OAuth2Response> OAuth2Requestable::perform(platform::http::Request request) {
    co_await platform::async::switch_to(actor_.executor());
    TAVIT_CHECK_ON(actor_.executor());
    // What the request sends is held before its line is written, and until its answer has been read, so
    // that the line and any answer that echoes it are blanked of it.
    const auto sent =
        std::make_shared<const std::vector<OAuth2Secrets::Held>>(actor_.secrets().holdSentIn(request));
    // A token endpoint's redirect to another origin (307, 308) would send the body's secrets there: the
    // request fails instead.
    request.body_carries_secret = request.body_carries_secret || OAuth2Secrets::carriesSecret(request.body);
    // The matcher is fetched after holdSentIn() has run, so it already knows the values in this
    // very request.
    TAVIT_OAUTH2_TRACE(log(), "REQUEST\n" + debugDescription(request, knownSecrets().get()) + "\n---");

    std::exception_ptr failure;
    std::optional<OAuth2PerformerAnswer> answer;
    // The local copy keeps the performer alive across the co_await, even if the member is reset
    // meanwhile.
    std::shared_ptr<OAuth2RequestPerformer> performer = requestPerformer_;
    if (!performer) {
        std::optional<platform::http::Session> current;
        try {
            current = session();
        } catch (const std::invalid_argument&) {
            // The configuration's extra anchors hold no certificate: no session can be made from it.
            failure = std::current_exception();
        }
        if (current) {
            performer = std::make_shared<OAuth2DataTaskRequestPerformer>(actor_, *current);
            // Stored after session() has returned, since session() clears this field when it makes
            // a new session.
            requestPerformer_ = performer;
        } else if (!failure) {
            failure = std::make_exception_ptr(OAuth2Error::generic("No URL session configured"));
        }
    }
    if (performer) {
        try {
            // The request is not moved here: the response built below still needs it.
            answer.emplace(co_await performer->perform(request));
        } catch (const platform::http::HttpError&) {
            failure = std::current_exception();
        } catch (const platform::async::TaskCancelled&) {
            // The transfer was stopped with its task: a load that was cancelled.
            failure = std::current_exception();
        }
    }

    if (answer) {
        // What a successful answer issues is remembered; an error answer issues nothing, and what it says is
        // only blanked.
        const auto* http = std::get_if<platform::http::Response>(&answer->response);
        if (http != nullptr && http->status >= 200 && http->status < 300 && answer->data &&
            platform::text::is_valid_utf8(*answer->data)) {
            actor_.secrets().rememberReceivedIn(*answer->data);
        }
        // Fetched after the answer's values were remembered, so a token issued by this answer is
        // already blanked in its own log line.
        const std::shared_ptr<const OAuth2SecretMatcher> known = knownSecrets();
        if (http != nullptr) {
            TAVIT_OAUTH2_TRACE(log(), "RESPONSE\n" + debugDescription(*http, known.get()) + "\n\n" +
                                          bodyText(answer->data, known.get()) + "\n---");
            // The log line has to come before this: data, request and response are moved out here,
            // and `http` points into the moved response.
            OAuth2Response response(std::move(answer->data), std::move(request),
                                    std::move(std::get<platform::http::Response>(answer->response)), nullptr);
            response.knownSecrets = known;
            // Sharing the holds with the response keeps the sent values known while the caller
            // reads an answer that may echo them.
            response.sentSecrets = sent;
            co_return response;
        }
        // A performer may answer with something that is not HTTP. Its data goes to the log alone,
        // and the caller gets a cast error through the no-answer response below.
        const auto& other = std::get<OAuth2URLResponse>(answer->response);
        TAVIT_OAUTH2_TRACE(log(), "RESPONSE\n" + other.description() + "\n\n" +
                                      bodyText(answer->data, known.get()) + "\n---");
        failure = std::make_exception_ptr(CommonError::castError(other.description(), "HTTPURLResponse"));
    }
    TAVIT_OAUTH2_TRACE(log(), "RESPONSE\nno response\n\nno data\n---");
    platform::http::Response noAnswer;
    noAnswer.status = OAuth2Response::kNoAnswerStatus;
    // The URL is copied before the request is moved into the response.
    noAnswer.url = request.url;
    OAuth2Response response(std::nullopt, std::move(request), std::move(noAnswer), failure);
    response.knownSecrets = knownSecrets();
    response.sentSecrets = sent;
    co_return response;
}

// Returns whether there was a task to abort. The callable is not cleared here, so it stays set
// until something else resets it.
bool OAuth2Requestable::abortTask() {
    if (!abortableTask) {
        return false;
    }
    TAVIT_OAUTH2_DEBUG(log(), "Aborting request");
    abortableTask();
    return true;
}

// Failures are returned, not thrown. Text that is not UTF-8 gives the same parser error as broken
// JSON, but without a log line.
OAuth2Result<OAuth2JSON> OAuth2Requestable::parseJSON(std::string_view data) const {
    const std::optional<common::Json> read = common::readJsonText(data);
    if (!read) {
        if (platform::text::is_valid_utf8(data)) {
            TAVIT_OAUTH2_WARN(log(), "Unparsable JSON was: " +
                                         platform::text::quote(redactedBody(data, knownSecrets().get())));
        }
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::jsonParserError));
    }
    const common::Json& parsed = *read;
    // Valid JSON of another kind, such as "[1]", is refused as well, because the result is a
    // dictionary.
    if (!parsed.is_object()) {
        TAVIT_OAUTH2_WARN(log(), "JSON did not resolve to a dictionary, was: " +
                                     platform::text::quote(redactedBody(data, knownSecrets().get())));
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::jsonParserError));
    }
    try {
        const common::JSONValue value = common::decodeJson<common::JSONValue>(parsed);
        // The pointer is used without a null test because the check above let only an object
        // through.
        return *std::get_if<common::JSONValue::Object>(&value.storage());
    } catch (const common::DecodingError&) {
        return platform::fail(OAuth2Error::nsError(std::current_exception()));
    }
}

// Repeated names are joined with a line break: "a=1&a=2" gives "a" the value "1\n2". A piece that
// does not split into exactly two non-empty parts is skipped, and names are kept as written,
// without decoding.
std::map<std::string, std::string> OAuth2Requestable::params(std::string_view fromQuery) {
    std::map<std::string, std::string> result;
    for (const std::string_view piece : split(fromQuery, '&')) {
        const std::vector<std::string_view> parts = split(piece, '=');
        if (parts.size() != 2) {
            continue;
        }
        std::string value(parts[1]);
        // Plus signs turn into blanks before the percent-decoding, so that an encoded plus
        // survives: "a+b%2Bc" becomes "a b+c". If decoding fails, the text with its blanks is
        // kept.
        std::replace(value.begin(), value.end(), '+', ' ');
        value = platform::url::percent_decode(value).value_or(value);
        const std::string name(parts[0]);
        if (auto found = result.find(name); found != result.end()) {
            found->second += "\n" + value;
        } else {
            result.emplace(name, std::move(value));
        }
    }
    return result;
}

}  // namespace tavit::addin::oauth2
