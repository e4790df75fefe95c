// The root of every client object of the library: its logger, its HTTP session and a pluggable request
// performer. Its one network operation, perform, never throws: every outcome comes back as an
// OAuth2Response (a transport failure as status 499 with the error attached).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2JSON.h"
#include "tavit/addin/oauth2/OAuth2Logger.h"
#include "tavit/addin/oauth2/OAuth2Response.h"
#include "tavit/async/Task.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Request.h"
#include "tavit/http/Response.h"
#include "tavit/http/Session.h"

namespace tavit::addin::oauth2 {

// An answer of a protocol other than HTTP, which a custom performer may give.
struct OAuth2URLResponse {
    std::string url;
    std::string mimeType;

    std::string description() const { return "<URLResponse url: " + url + " MIME type: " + mimeType + ">"; }
};

struct OAuth2PerformerAnswer {
    std::optional<std::string> data;
    std::variant<platform::http::Response, OAuth2URLResponse> response;
};

class OAuth2RequestPerformer {
  public:
    virtual ~OAuth2RequestPerformer() = default;
    // The body and the answer, or throws the transport error (an HttpError).
    virtual platform::async::Task<OAuth2PerformerAnswer> perform(platform::http::Request request) = 0;
};

// Sends requests through an HTTP session, on the OAuth2 actor.
class OAuth2DataTaskRequestPerformer : public OAuth2RequestPerformer {
  public:
    OAuth2DataTaskRequestPerformer(OAuth2Actor& actor, platform::http::Session session)
        : session(std::move(session)), actor_(actor) {}

    platform::async::Task<OAuth2PerformerAnswer> perform(platform::http::Request request) override;

    platform::http::Session session;

  private:
    OAuth2Actor& actor_;
};

// What the library's sessions are made from: the process's I/O thread (which must outlive the client) and
// the session's configuration (trusted authorities, redirect handler, default headers ...).
struct OAuth2SessionConfiguration {
    platform::http::IoThread* io = nullptr;
    platform::http::SessionConfiguration configuration;
};

// Every line a client logs goes through log(), which blanks the secrets (OAuth2Redaction.h): those of the
// actor's OAuth2Secrets, which perform() fills with what each request sends and each answer issues, and
// the shapes secrets take.
class OAuth2Requestable : public OAuth2TextRedactor {
  public:
    // `actor` runs the client's work and outlives it. With `verbose`, the client logs through a new
    // OAuth2DebugLogger at threshold debug.
    explicit OAuth2Requestable(OAuth2Actor& actor, bool verbose = false);
    OAuth2Requestable(OAuth2Actor& actor, std::shared_ptr<OAuth2Logger> logger);
    OAuth2Requestable(const OAuth2Requestable&) = delete;
    OAuth2Requestable& operator=(const OAuth2Requestable&) = delete;
    virtual ~OAuth2Requestable() = default;

    // The actor the client's state is touched on.
    OAuth2Actor& actor() const { return actor_; }

    bool verbose() const { return verbose_; }
    // Replaces the logger: a new OAuth2DebugLogger at threshold debug when true, none when false.
    void setVerbose(bool verbose);

    const std::shared_ptr<OAuth2Logger>& logger() const { return logger_; }
    void setLogger(std::shared_ptr<OAuth2Logger> logger) { logger_ = std::move(logger); }
    // The logger as the library writes to it: every line redacted by this client.
    OAuth2Log log() const { return OAuth2Log(logger_, this); }

    // The text with the secrets blanked: every one the client's actor knows, and every secret shape. What
    // the client logs and what its errors carry of a server's text pass through here.
    std::string redact(std::string_view text) const override;
    // What finds the secrets the actor knows now.
    std::shared_ptr<const OAuth2SecretMatcher> knownSecrets() const;

    // The session, made on first use from the session configuration; without one, a session of the
    // client's own with the default configuration (the system's trust, no shared connections, no cookies)
    // over the library's I/O thread.
    std::optional<platform::http::Session> session();
    const std::optional<OAuth2SessionConfiguration>& sessionConfiguration() const {
        return sessionConfiguration_;
    }
    // Drops the session and the performer: the next request makes new ones.
    void setSessionConfiguration(std::optional<OAuth2SessionConfiguration> configuration);

    const std::shared_ptr<OAuth2RequestPerformer>& requestPerformer() const { return requestPerformer_; }
    void setRequestPerformer(std::shared_ptr<OAuth2RequestPerformer> performer) {
        requestPerformer_ = std::move(performer);
    }

    // On the OAuth2 actor: sends the request and returns the outcome; never throws. The request and the
    // answer are written to the trace log with their secrets blanked.
    virtual platform::async::Task<OAuth2Response> perform(platform::http::Request request);

    // Cancels the running network task of a flow, if one is recorded.
    std::function<void()> abortableTask;
    // True when there was a task to cancel.
    bool abortTask();

    // A JSON object; jsonParserError (after a warning) for other JSON or corrupt text, nsError for an
    // object nested past what a JSON value may hold.
    OAuth2Result<OAuth2JSON> parseJSON(std::string_view data) const;

    // "a=1&b=x+y%20z": one entry per name, repeated names' values joined by line feeds, values with "+" as
    // blank and percent-decoded; pieces without exactly a name and a value are skipped.
    static std::map<std::string, std::string> params(std::string_view fromQuery);

  private:
    OAuth2Actor& actor_;
    bool verbose_ = false;
    std::shared_ptr<OAuth2Logger> logger_;
    std::optional<platform::http::Session> session_;
    std::optional<OAuth2SessionConfiguration> sessionConfiguration_;
    std::shared_ptr<OAuth2RequestPerformer> requestPerformer_;
};

}  // namespace tavit::addin::oauth2
