/*
 * Signs outgoing requests with the OAuth2 client's access token and decides whether a request
 * refused with 401 is sent again. Both steps run on the loader's actor, where the client's tokens
 * are read and changed. A refused request waits in the loader's queue while an authorization runs,
 * and the outcome decides for all the requests waiting there. A failed authorization is remembered
 * with its token, so that late refusals for that token do not start another one.
 */
#include "tavit/addin/services/OAuth2RetryHandler.h"

#include <cstdio>
#include <functional>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/text/Codec.h"

namespace tavit::addin::services {

namespace async = platform::async;
using oauth2::OAuth2Actor;
using platform::http::HttpError;
using platform::http::Request;
using platform::http::RetryDecision;

namespace {

using DecisionCompletion = std::function<void(RetryDecision)>;

// The token an attempt was signed with; none when it went unsigned.
std::optional<std::string> bearerOf(const Request& request) {
    const std::optional<std::string> authorization = request.headers.get("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!authorization || !authorization->starts_with(kBearer)) {
        return std::nullopt;
    }
    return authorization->substr(kBearer.size());
}

}  // namespace

OAuth2RetryHandler::OAuth2RetryHandler(std::shared_ptr<oauth2::OAuth2> oauth2, platform::log::Logger log)
    : loader(oauth2::OAuth2DataLoader::make(std::move(oauth2))), log_(std::move(log)) {}

std::string OAuth2RetryHandler::redact(std::string_view text) const {
    return loader->redact(text);
}

async::Task<Request> OAuth2RetryHandler::adapt(Request request) {
    return adaptOnActor(loader, std::move(request));
}

async::Task<RetryDecision> OAuth2RetryHandler::retry(Request request, HttpError error, int retryCount) {
    return retryOnActor(loader, lastFailure_, log_, std::move(request), std::move(error), retryCount);
}

// The loader is taken by value: the coroutine's frame keeps it, and the client it holds, alive
// even when the handler is destroyed during the switch to the actor.
async::Task<Request> OAuth2RetryHandler::adaptOnActor(std::shared_ptr<oauth2::OAuth2DataLoader> loader,
                                                      Request request) {
    co_await async::switch_to(loader->actor().executor());
    TAVIT_CHECK_ON(loader->actor().executor());
    const oauth2::OAuth2& client = *loader->oauth2;
    // Without a token the request goes out unsigned; a 401 answer then leads to retryOnActor,
    // which attempts the authorization.
    if (!client.clientConfig.accessToken) {
        co_return request;
    }
    oauth2::OAuth2Result<Request> signedCopy = oauth2::signedCopy(request, client);
    if (!signedCopy) {
        // The error quotes what a server answered: shown as every printed line is.
        std::printf("Unable to sign request: %s\n",
                    platform::text::utf8_shown(signedCopy.error().description()).c_str());
        std::fflush(stdout);
    }
    // For a failed signing value() throws the error, so the request fails here instead of going
    // out unsigned.
    co_return std::move(signedCopy).value();
}

async::Task<RetryDecision> OAuth2RetryHandler::retryOnActor(
    std::shared_ptr<oauth2::OAuth2DataLoader> loader,
    std::shared_ptr<std::optional<FailedAuthorization>> lastFailure, platform::log::Logger log,
    Request request, HttpError error, int retryCount) {
    co_await async::switch_to(loader->actor().executor());
    TAVIT_CHECK_ON(loader->actor().executor());
    const platform::http::Response* response = error.response();
    // One retry per request: a 401 at retryCount 0 may be repeated, a second 401 arrives with
    // retryCount 1 and is final. Other statuses, such as 403, and failures without a response are
    // not an authorization's concern.
    if (retryCount != 0 || error.kind() != HttpError::Kind::unacceptable_status || response == nullptr ||
        response->status != 401 || request.url.empty()) {
        co_return RetryDecision::do_not_retry();
    }
    log.debug([&] {
        // Appended piece by piece: gcc 12's -Wrestrict misreads `"literal" + std::string&&` once inlined.
        std::string text = "Request ";
        if (!request.method.empty()) {
            text.append("[").append(request.method).append("] ");
        }
        text.append(request.url).append(" failed with 401 error (<HTTPURLResponse: ").append(response->url);
        return text.append("> { Status Code: 401 }). Repeating...");
    });

    oauth2::OAuth2& client = *loader->oauth2;
    const std::optional<std::string> current = client.clientConfig.accessToken;
    // Example: the request carried token A and the client now holds B, so it can be repeated at
    // once. While an authorization is running this shortcut is skipped, since the current token
    // may be about to change, and the request joins the queue.
    if (!loader->isAuthorizing && current && !current->empty() && bearerOf(request) != current) {
        // Refused for a token that another request's authorization has replaced meanwhile.
        co_return RetryDecision::retry();
    }
    // Example: an authorization for token A failed when 7 requests had been started. Request 6,
    // signed with A, is refused here; request 8 came later and may start a new authorization. A
    // start order of 0 never matches.
    if (const std::optional<FailedAuthorization>& failed = *lastFailure;
        failed && request.start_order != 0 && request.start_order <= failed->requestsStarted &&
        bearerOf(request) == failed->staleToken) {
        // Started while an authorization for the same token was failing (waiting for a connection, it went
        // out only afterwards): it fails as the requests refused during that authorization did.
        co_return RetryDecision::do_not_retry();
    }

    async::OneShot<RetryDecision> decided;
    oauth2::OAuth2DataRequest entry(request, [](oauth2::OAuth2Response) {});
    entry.context =
        DecisionCompletion([decided](RetryDecision decision) mutable { decided.resume(decision); });
    // Queued before the authorization is attempted: the callback decides for what it finds in the
    // queue, and this coroutine would wait forever if its entry came too late.
    loader->enqueue(std::move(entry));
    // The server's refusal outweighs the recorded expiry, which is dropped before the attempt so
    // that the attempt cannot rely on it.
    client.clientConfig.accessTokenExpiry.reset();
    // The callback holds the loader weakly, so it does not prolong the loader's life; the
    // coroutine waiting below keeps it alive through its own parameter.
    std::weak_ptr<oauth2::OAuth2DataLoader> weak = loader;
    loader->attemptToAuthorize([weak, lastFailure, stale = bearerOf(request)](
                                   const oauth2::OAuth2Result<std::optional<oauth2::OAuth2JSON>>& outcome) {
        const auto strong = weak.lock();
        if (!strong) {
            return;
        }
        // A success that carries no token answer counts as a failure too.
        const bool authorized = outcome && outcome->has_value();
        if (authorized) {
            lastFailure->reset();
        } else {
            // Recorded before the waiting requests are decided, with the number of requests
            // started so far as the limit for the late refusals.
            lastFailure->emplace(FailedAuthorization{stale, platform::http::requests_started()});
        }
        strong->dequeueAndApply([authorized](oauth2::OAuth2DataRequest& queued) {
            // Entries whose context holds something else are left undecided here.
            if (const auto* completion = std::any_cast<DecisionCompletion>(&queued.context)) {
                (*completion)(authorized ? RetryDecision::retry() : RetryDecision::do_not_retry());
            }
        });
    });
    co_return co_await decided;
}

}  // namespace tavit::addin::services
