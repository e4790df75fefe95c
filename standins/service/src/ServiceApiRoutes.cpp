/*
 * Serves prepared API replies under a base path, behind a bearer token check. The specific serve
 * methods build a path and hand it to the general one, whose route records the request, decides on
 * its token and gives either the stored reply or a 401. The routes share one state with this
 * object, so token rules changed later apply to paths already served.
 */
#include "tavit/standins/service/ServiceApiRoutes.h"

#include <algorithm>
#include <mutex>

namespace tavit::standins::service {

struct ServiceApiRoutes::State {
    mutable std::mutex mutex;
    std::vector<std::string> tokens;
    std::function<bool(const std::string&, const std::string&)> accepts;
    std::vector<RecordedRequest> requests;
    std::size_t refusals = 0;
};

ServiceApiRoutes::ServiceApiRoutes(ServiceStandIn& server, std::string basePath)
    : server_(server), basePath_(std::move(basePath)), state_(std::make_shared<State>()) {}

void ServiceApiRoutes::acceptTokens(std::vector<std::string> tokens) {
    std::lock_guard lock(state_->mutex);
    state_->tokens = std::move(tokens);
}

void ServiceApiRoutes::acceptTokensWhere(
    std::function<bool(const std::string& token, const std::string& path)> accepts) {
    std::lock_guard lock(state_->mutex);
    // Once set, this predicate takes the place of the token list; an empty function brings the
    // list back.
    state_->accepts = std::move(accepts);
}

void ServiceApiRoutes::serveEvent(const std::string& eventUuid, Reply reply) {
    serve("GET", "events/" + eventUuid, std::move(reply));
}

void ServiceApiRoutes::servePolls(const std::string& eventUuid, Reply reply) {
    serve("GET", "events/" + eventUuid + "/polls-v2", std::move(reply));
}

void ServiceApiRoutes::servePoll(const std::string& eventUuid, const std::string& pollUuid, Reply reply) {
    serve("GET", "events/" + eventUuid + "/polls-v2/" + pollUuid, std::move(reply));
}

void ServiceApiRoutes::serveDeactivation(const std::string& eventUuid, const std::string& pollUuid,
                                         Reply reply) {
    // Same path as in servePoll; the method keeps the two routes apart.
    serve("PUT", "events/" + eventUuid + "/polls-v2/" + pollUuid, std::move(reply));
}

void ServiceApiRoutes::serveFeatureFlags(const std::string& userId, Reply reply) {
    serve("GET", "feature-flags/user/" + userId, std::move(reply));
}

void ServiceApiRoutes::serve(const std::string& method, const std::string& relativePath, Reply reply) {
    std::shared_ptr<State> state = state_;
    // The parts are joined as they are, so the base path must end in a slash: /api/ and events/e1
    // give /api/events/e1.
    server_.on(method, basePath_ + relativePath, [state, reply](const RecordedRequest& request) {
        std::lock_guard lock(state->mutex);
        // Recorded before the check, so requests() holds the refused ones as well.
        state->requests.push_back(request);
        const std::string authorization = request.header("Authorization");
        const std::string bearer = authorization.starts_with("Bearer ") ? authorization.substr(7) : "";
        // The predicate runs with the mutex held and must not call back into this object, or it
        // would deadlock. Without a predicate, an empty list accepts any request, even one with no
        // Authorization header.
        const bool accepted =
            state->accepts
                ? !bearer.empty() && state->accepts(bearer, request.path)
                : state->tokens.empty() ||
                      std::any_of(state->tokens.begin(), state->tokens.end(),
                                  [&](const auto& token) { return authorization == "Bearer " + token; });
        if (!accepted) {
            ++state->refusals;
            return Reply::json(R"({"error":"unauthorized"})", 401);
        }
        return reply;
    });
}

std::vector<RecordedRequest> ServiceApiRoutes::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t ServiceApiRoutes::refusals() const {
    std::lock_guard lock(state_->mutex);
    return state_->refusals;
}

}  // namespace tavit::standins::service
