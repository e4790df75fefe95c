// Performs requests for one client and, when the server answers that the client is not authorized, holds
// back that request and every further one, obtains a new token once, and then re-sends every held request
// signed with the new token, or fails them all together. A re-sent request that is refused again goes to
// its caller as it is: one authorization per refusal, never a loop.
//
// Every operation runs on the OAuth2 actor, which alone keeps the queue and the authorizing flag: they
// need no lock. Make loaders with make(): the tasks a loader starts hold it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2DataRequest.h"
#include "tavit/addin/oauth2/OAuth2Requestable.h"

namespace tavit::addin::oauth2 {

class OAuth2DataLoader : public OAuth2Requestable, public std::enable_shared_from_this<OAuth2DataLoader> {
  public:
    // What the client's authorize() ended with.
    using AuthorizeCallback = std::function<void(OAuth2Result<std::optional<OAuth2JSON>>)>;

    // Logs through the client's logger. With `host` (a host, or a URL whose host is taken), the loader's
    // own requests follow redirects only to that host, signed again (OAuth2DataLoaderSessionTaskDelegate).
    static std::shared_ptr<OAuth2DataLoader> make(std::shared_ptr<OAuth2> oauth2,
                                                  std::optional<std::string> host = std::nullopt);

    // The client whose token signs the requests and whose authorize() runs.
    const std::shared_ptr<OAuth2> oauth2;
    // When true, a 403 is taken for a 401.
    bool alsoIntercept403 = false;
    // The queue in arrival order; none when empty.
    std::optional<std::vector<OAuth2DataRequest>> enqueued;
    // From the start of an authorization until just before its callback runs.
    bool isAuthorizing = false;

    // The answer of perform(request, true, ...), on the OAuth2 actor; never throws.
    platform::async::Task<OAuth2Response> perform(platform::http::Request request) override;
    void perform(platform::http::Request request, OAuth2DataRequest::Callback callback);
    // Sends the request as it is (no signing here); the answer comes through the callback. With `retry`,
    // a 401 queues the request and starts an authorization, after which it is re-sent once.
    void perform(platform::http::Request request, bool retry, OAuth2DataRequest::Callback callback);

    // Starts the client's authorization unless one runs already; the callback of a call made while one
    // runs is dropped, as the running one serves the whole queue.
    void attemptToAuthorize(AuthorizeCallback callback);

    void enqueue(platform::http::Request request, OAuth2DataRequest::Callback callback);
    void enqueue(OAuth2DataRequest request);
    // Takes the whole queue, then applies `closure` to each entry in arrival order; entries queued by the
    // closure start a new queue.
    void dequeueAndApply(const std::function<void(OAuth2DataRequest&)>& closure);
    // Re-signs and re-sends every queued entry once (a second refusal goes to the entry's callback). An
    // entry that cannot be signed is answered with the signing error.
    void retryAll();
    // Answers every queued entry with a response that carries `error`.
    void throwAllAway(const OAuth2Error& error);

    // Use make().
    OAuth2DataLoader(std::shared_ptr<OAuth2> oauth2, std::shared_ptr<OAuth2Logger> logger);

  private:
    static platform::async::Task<void> performNow(std::shared_ptr<OAuth2DataLoader> self,
                                                  platform::http::Request request, bool retry,
                                                  OAuth2DataRequest::Callback callback);
    static platform::async::Task<void> authorizeNow(std::shared_ptr<OAuth2DataLoader> self,
                                                    AuthorizeCallback callback);
    std::vector<OAuth2DataRequest> takeQueue();
};

// Decides the redirects of a loader's session: followed and signed again when they stay on `host`,
// refused otherwise (the redirect answer is then the response). Holds the loader weakly.
class OAuth2DataLoaderSessionTaskDelegate {
  public:
    // `host` is the host part of the text when it parses as a URL with a host, the text itself otherwise.
    OAuth2DataLoaderSessionTaskDelegate(std::weak_ptr<OAuth2DataLoader> loader, const std::string& host);

    const std::weak_ptr<OAuth2DataLoader> loader;
    const std::string host;

    // The request to follow the redirect with; none to stop at the redirect answer.
    std::optional<platform::http::Request> willPerformHTTPRedirection(
        platform::http::Request newRequest) const;
};

}  // namespace tavit::addin::oauth2
