// Static files with entity tags, as the service's asset host serves them: GET answers the body with its
// "ETag" field, HEAD the same fields without the body. An asset's tag may be strong ("\"abc\""), weak
// ("W/\"abc\""), changed between requests (serve the path again), or missing; a path can be made to
// answer any status instead (withdraw, or an asset with another status). Every reply can be held back by
// a latency, during which the request counts as in flight, so a test sees how many requests overlapped;
// on a busy machine a fixed latency may end before the last of a burst arrives, so replies can also be
// held until a burst has gathered.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "tavit/standins/service/ServiceStandIn.h"

namespace tavit::standins::service {

class AssetHost {
  public:
    struct Asset {
        std::string body;
        // Sent exactly as given; none: the answer has no "ETag" field.
        std::optional<std::string> etag;
        // Empty: the type of the path's extension (image/png, image/svg+xml, image/jpeg), or
        // application/octet-stream.
        std::string contentType{};
        // Another status answers with this status, the body and the tag all the same.
        int status = 200;
    };

    // Serves on `standIn`, which must outlive this object's routes.
    explicit AssetHost(ServiceStandIn& standIn);

    // Serves `asset` at `path` (GET and HEAD) from now on, replacing what the path served before.
    void serve(const std::string& path, Asset asset);
    // `path` answers 404 from now on.
    void withdraw(const std::string& path);
    // Serves the pictures the add-in caches as it connects, each with a tag: the fixed placeholder-slide
    // pictures and the control bar's icons.
    void serveAddinPictures();

    // Every later answer waits this long, counted as in flight.
    void setLatency(std::chrono::milliseconds latency);

    // Holds every later answer, before its latency, until `count` requests have been in flight at once
    // (then answers them all), or until `timeout` has passed for it. A client that sends one request at a
    // time waits out the timeout on each.
    void gather(std::size_t count, std::chrono::milliseconds timeout);

    // The most requests in flight at the same time so far, and a fresh start of that count and of the
    // gathering.
    std::size_t maxConcurrentRequests() const;
    void resetConcurrency();

    struct State;

  private:
    ServiceStandIn& standIn_;
    std::shared_ptr<State> state_;
};

}  // namespace tavit::standins::service
