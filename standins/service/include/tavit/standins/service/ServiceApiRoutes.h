// The service's REST API for the stand-in: an event, one poll or all polls of an event, a poll's
// deactivation and a user's feature flags, under the base path of one environment and cluster
// ("/eu1/api/development/"). Each record is served at the path of its ids (as the server decodes the
// path); requests for ids nobody served get 404.
//
// Like the service, the routes refuse with 401 a request that carries no accepted bearer token, once
// tokens are accepted at all; a test makes a token stale by no longer accepting it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavit/standins/service/ServiceStandIn.h"

namespace tavit::standins::service {

class ServiceApiRoutes {
  public:
    // `basePath` starts and ends with "/".
    ServiceApiRoutes(ServiceStandIn& server, std::string basePath);

    // Only requests with "Authorization: Bearer <one of these>" are answered; an empty list accepts all.
    void acceptTokens(std::vector<std::string> tokens);
    // Only requests whose bearer token `accepts` (with the request's path) are answered, as a service that
    // asks the sign-in service about the token (the stand-in's SignInAuthority, for one).
    void acceptTokensWhere(std::function<bool(const std::string& token, const std::string& path)> accepts);

    // GET events/<eventUuid>
    void serveEvent(const std::string& eventUuid, Reply reply);
    // GET events/<eventUuid>/polls-v2
    void servePolls(const std::string& eventUuid, Reply reply);
    // GET events/<eventUuid>/polls-v2/<pollUuid>
    void servePoll(const std::string& eventUuid, const std::string& pollUuid, Reply reply);
    // PUT events/<eventUuid>/polls-v2/<pollUuid>
    void serveDeactivation(const std::string& eventUuid, const std::string& pollUuid, Reply reply);
    // GET feature-flags/user/<userId> (any query)
    void serveFeatureFlags(const std::string& userId, Reply reply);

    // The requests that reached these routes, in arrival order, refused ones included.
    std::vector<RecordedRequest> requests() const;
    // How many of them were refused with 401.
    std::size_t refusals() const;

    const std::string& basePath() const { return basePath_; }

    struct State;

  private:
    void serve(const std::string& method, const std::string& relativePath, Reply reply);

    ServiceStandIn& server_;
    std::string basePath_;
    std::shared_ptr<State> state_;
};

}  // namespace tavit::standins::service
