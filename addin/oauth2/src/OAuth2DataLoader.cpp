/*
 * Sends requests for an OAuth2 client and, when an answer counts as unauthorized, parks the
 * request, authorizes again and replays what was parked. A request is queued while isAuthorizing
 * is set and otherwise sent by performNow, which may queue it and start the authorization. The end
 * of the authorization either replays the queue through retryAll or fails it through throwAllAway.
 * The flag and the queue belong to the OAuth2 actor. A loader made with a host also gets its own
 * session, which follows redirects to that host only.
 */
#include "tavit/addin/oauth2/OAuth2DataLoader.h"

#include <cstdio>
#include <stdexcept>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Base.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/text/Codec.h"
#include "tavit/url/Url.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

namespace {

// What a queued entry gets when it is answered without being sent.
OAuth2Response unanswered(const platform::http::Request& request, std::exception_ptr error) {
    return OAuth2Response(std::nullopt, request, platform::http::Response{}, std::move(error));
}

// Gives nothing both for text that does not parse and for a URL whose host is missing or empty, so
// callers have one case to handle.
std::optional<std::string> hostOf(const std::string& text) {
    const std::optional<platform::url::Url> url = platform::url::Url::parse(text);
    if (!url || !url->host() || url->host()->empty()) {
        return std::nullopt;
    }
    return url->host();
}

// Turns the callback form into something to await. The callback's copy of the one-shot resumes the
// one awaited here, either straight from performNow or, after a new authorization, from retryAll
// or throwAllAway. Each queued entry must therefore be answered, or this coroutine never finishes.
// The loader is taken by shared pointer so that it outlives the wait.
async::Task<OAuth2Response> awaitPerform(std::shared_ptr<OAuth2DataLoader> self,
                                         platform::http::Request request) {
    co_await async::switch_to(self->actor().executor());
    TAVIT_CHECK_ON(self->actor().executor());
    async::OneShot<OAuth2Response> answered;
    self->perform(std::move(request), true,
                  [answered](OAuth2Response response) mutable { answered.resume(std::move(response)); });
    co_return co_await answered;
}

}  // namespace

std::shared_ptr<OAuth2DataLoader> OAuth2DataLoader::make(std::shared_ptr<OAuth2> oauth2,
                                                         std::optional<std::string> host) {
    // Checked first because the lines below and the constructor dereference the client.
    if (!oauth2) {
        throw std::invalid_argument("a data loader needs a client");
    }
    auto loader = std::make_shared<OAuth2DataLoader>(oauth2, oauth2->logger());
    if (host) {
        // The loader's own session: the client's configuration, with redirects decided by the delegate.
        OAuth2SessionConfiguration configuration =
            oauth2->sessionConfiguration().value_or(OAuth2SessionConfiguration{});
        // The delegate gets the loader as a weak pointer. The loader's session configuration holds
        // the redirect handler and the handler holds the delegate, so a strong pointer back would
        // keep all of them alive for good.
        auto delegate = std::make_shared<OAuth2DataLoaderSessionTaskDelegate>(loader, *host);
        configuration.configuration.redirect_handler = [delegate](platform::http::Request redirected,
                                                                  const platform::http::Response&) {
            return delegate->willPerformHTTPRedirection(std::move(redirected));
        };
        loader->setSessionConfiguration(std::move(configuration));
    }
    return loader;
}

OAuth2DataLoader::OAuth2DataLoader(std::shared_ptr<OAuth2> client, std::shared_ptr<OAuth2Logger> logger)
    : OAuth2Requestable(client->actor(), std::move(logger)), oauth2(std::move(client)) {}

async::Task<OAuth2Response> OAuth2DataLoader::perform(platform::http::Request request) {
    return awaitPerform(shared_from_this(), std::move(request));
}

void OAuth2DataLoader::perform(platform::http::Request request, OAuth2DataRequest::Callback callback) {
    perform(std::move(request), true, std::move(callback));
}

// The retry flag says whether an unauthorized answer may start a new authorization. It is not
// stored with a queued request, because retryAll replays with false in any case.
void OAuth2DataLoader::perform(platform::http::Request request, bool retry,
                               OAuth2DataRequest::Callback callback) {
    TAVIT_CHECK_ON(actor().executor());
    if (isAuthorizing) {
        enqueue(std::move(request), std::move(callback));
        return;
    }
    actor().scope().spawn(actor().executor(),
                          performNow(shared_from_this(), std::move(request), retry, std::move(callback)));
}

async::Task<void> OAuth2DataLoader::performNow(std::shared_ptr<OAuth2DataLoader> self,
                                               platform::http::Request request, bool retry,
                                               OAuth2DataRequest::Callback callback) {
    // The qualified call sends the request directly, where the loader's own perform would spawn
    // this coroutine again. The request is not moved, since it may have to be queued below.
    OAuth2Response response = co_await self->OAuth2Requestable::perform(request);
    bool unauthorized = self->alsoIntercept403 && response.response.status == 403;
    if (!unauthorized) {
        // The caller reads any other failure from the response.
        const OAuth2Result<std::string> data = response.responseData();
        unauthorized = !data && data.error().kind() == OAuth2Error::Case::unauthorizedClient;
    }
    // A replayed request arrives with retry false, so a second refusal goes to the caller instead
    // of starting an endless round of authorizing and replaying.
    if (!unauthorized || !retry) {
        callback(std::move(response));
        co_return;
    }
    // Queued before the authorization is requested, because its end empties the queue. If another
    // request has already started one, attemptToAuthorize returns at once and that run's callback
    // also handles this entry.
    self->enqueue(std::move(request), std::move(callback));
    // The server has just refused this token, so the client should not enter the authorization
    // with it.
    self->oauth2->clientConfig.accessToken.reset();
    std::weak_ptr<OAuth2DataLoader> weak = self;
    self->attemptToAuthorize([weak](OAuth2Result<std::optional<OAuth2JSON>> authorized) {
        const auto loader = weak.lock();
        if (!loader) {
            return;
        }
        // An authorization can also succeed without parameters. That counts as cancelled: the
        // queue fails with requestCancelled, while a real failure passes on its own error.
        if (authorized && *authorized) {
            loader->retryAll();
        } else {
            loader->throwAllAway(authorized ? OAuth2Error::of(OAuth2Error::Case::requestCancelled)
                                            : std::move(authorized).error());
        }
    });
}

// Lets one authorization run at a time. A call made during a run drops its callback, so whatever
// depends on the outcome has to be in the queue already.
void OAuth2DataLoader::attemptToAuthorize(AuthorizeCallback callback) {
    TAVIT_CHECK_ON(actor().executor());
    if (isAuthorizing) {
        return;
    }
    isAuthorizing = true;
    actor().scope().spawn(actor().executor(), authorizeNow(shared_from_this(), std::move(callback)));
}

async::Task<void> OAuth2DataLoader::authorizeNow(std::shared_ptr<OAuth2DataLoader> self,
                                                 AuthorizeCallback callback) {
    // The outcome is stored because co_await is not allowed in a catch handler, and the switch
    // back to the actor must follow both paths.
    std::optional<OAuth2Result<std::optional<OAuth2JSON>>> authorized;
    try {
        authorized.emplace(co_await self->oauth2->authorize(std::nullopt));
    } catch (const async::TaskCancelled&) {
        // Stopped before the client's flow started.
        authorized.emplace(platform::fail(OAuth2Error::nsError(std::current_exception())));
    }
    // Back on the actor whatever the client's flow did.
    co_await async::switch_to(self->actor().executor());
    TAVIT_CHECK_ON(self->actor().executor());
    // Cleared before the callback runs: retryAll calls perform, which would put the requests back
    // in the queue if the flag were still set.
    self->isAuthorizing = false;
    callback(*std::move(authorized));
}

void OAuth2DataLoader::enqueue(platform::http::Request request, OAuth2DataRequest::Callback callback) {
    enqueue(OAuth2DataRequest(std::move(request), std::move(callback)));
}

void OAuth2DataLoader::enqueue(OAuth2DataRequest request) {
    if (!enqueued) {
        enqueued.emplace();
    }
    enqueued->push_back(std::move(request));
}

// Detaches the whole queue before an entry is handled. A callback may enqueue again while the
// caller loops; that entry lands in a fresh queue and does not disturb the iteration.
std::vector<OAuth2DataRequest> OAuth2DataLoader::takeQueue() {
    std::vector<OAuth2DataRequest> taken;
    if (enqueued) {
        taken = std::move(*enqueued);
        enqueued.reset();
    }
    return taken;
}

void OAuth2DataLoader::dequeueAndApply(const std::function<void(OAuth2DataRequest&)>& closure) {
    std::vector<OAuth2DataRequest> taken = takeQueue();
    for (OAuth2DataRequest& entry : taken) {
        closure(entry);
    }
}

void OAuth2DataLoader::retryAll() {
    for (OAuth2DataRequest& entry : takeQueue()) {
        // The parked request was signed, if at all, before the new authorization, so it is signed
        // again from the client's present state.
        OAuth2Result<platform::http::Request> signedRetry = signedCopy(entry.request, *oauth2);
        if (signedRetry) {
            perform(*std::move(signedRetry), false, entry.callback);
            continue;
        }
        // The system log's line; stderr is where this process's system-log lines go.
        // The error quotes what a server answered: shown as every printed line is.
        std::fprintf(stderr, "OAuth2.DataLoader.retryAll(): %s\n",
                     platform::text::utf8_shown(signedRetry.error().description()).c_str());
        // Its caller would otherwise wait for ever.
        entry.callback(unanswered(entry.request, std::make_exception_ptr(signedRetry.error())));
    }
}

// The entries share one exception object, but each caller gets it together with its own request
// and an empty HTTP response.
void OAuth2DataLoader::throwAllAway(const OAuth2Error& error) {
    const std::exception_ptr failure = std::make_exception_ptr(error);
    for (OAuth2DataRequest& entry : takeQueue()) {
        entry.callback(unanswered(entry.request, failure));
    }
}

// Accepts a URL or a bare host: when no host can be read from the text, the text itself is used
// for the comparison.
OAuth2DataLoaderSessionTaskDelegate::OAuth2DataLoaderSessionTaskDelegate(
    std::weak_ptr<OAuth2DataLoader> loader, const std::string& host)
    : loader(std::move(loader)), host(hostOf(host).value_or(host)) {}

std::optional<platform::http::Request> OAuth2DataLoaderSessionTaskDelegate::willPerformHTTPRedirection(
    platform::http::Request newRequest) const {
    // Called from the session's request, which the loader awaits on the OAuth2 actor: the client's token
    // and logger are read there.
    const std::shared_ptr<OAuth2DataLoader> strong = loader.lock();
    const OAuth2Log log = strong ? strong->log() : OAuth2Log(nullptr);
    const std::optional<std::string> newHost = hostOf(newRequest.url);
    const std::string newHostText = newHost.value_or("nil");
    const std::string newUrlText = newRequest.url.empty() ? std::string("nil") : newRequest.url;
    if (!newHost || *newHost != host) {
        TAVIT_OAUTH2_WARN(log, "Redirected to «" + newHostText +
                                   "» but only approving HTTP redirection on «" + host +
                                   "», not following redirect: " + newRequest.url);
        return std::nullopt;
    }
    OAuth2Result<platform::http::Request> resigned =
        strong ? signedCopy(newRequest, *strong->oauth2)
               : platform::fail(OAuth2Error::generic("no loader instance, cannot re-sign"));
    if (resigned) {
        TAVIT_OAUTH2_DEBUG(log, "Following HTTP redirection to «" + newUrlText + "»");
        return *std::move(resigned);
    }
    // The host has already matched, so the redirect is followed even when signing fails or the
    // loader is gone, with the request as the session prepared it.
    TAVIT_OAUTH2_WARN(log,
                      "Failed to re-sign request after HTTP redirection: " + resigned.error().description());
    return newRequest;
}

}  // namespace tavit::addin::oauth2
