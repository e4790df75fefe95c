#include "tavit/standins/service/AssetHost.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace tavit::standins::service {

struct AssetHost::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds latency{0};
    std::size_t gatherCount = 0;
    std::chrono::milliseconds gatherTimeout{0};
    bool gathered = false;
    std::size_t inFlight = 0;
    std::size_t maxInFlight = 0;
};

namespace {

// Holds the request in flight for the latency, so that overlapping requests are seen overlapping.
void holdInFlight(AssetHost::State& state) {
    std::chrono::milliseconds latency;
    {
        std::unique_lock lock(state.mutex);
        latency = state.latency;
        // Counts this request before taking the maximum: with two in flight and a maximum of 2, a
        // third makes both 3.
        state.maxInFlight = std::max(state.maxInFlight, ++state.inFlight);
        if (state.gatherCount > 0 && state.inFlight >= state.gatherCount) {
            state.gathered = true;
            state.changed.notify_all();
        }
        if (state.gatherCount > 0) {
            // The wait gives up the mutex, so other requests can enter and be counted. After the
            // timeout the request goes on even if too few came; once gathered is set, later ones
            // pass without waiting.
            state.changed.wait_for(lock, state.gatherTimeout, [&] { return state.gathered; });
        }
    }
    // Sleeps without the mutex; holding it would make requests queue up here instead of
    // overlapping.
    if (latency.count() > 0) {
        std::this_thread::sleep_for(latency);
    }
    std::lock_guard lock(state.mutex);
    --state.inFlight;
}

std::string typeOfExtension(const std::string& path) {
    const auto endsWith = [&path](std::string_view end) { return path.ends_with(end); };
    if (endsWith(".png"))
        return "image/png";
    if (endsWith(".svg"))
        return "image/svg+xml";
    if (endsWith(".jpg") || endsWith(".jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

AssetHost::AssetHost(ServiceStandIn& standIn) : standIn_(standIn), state_(std::make_shared<State>()) {}

void AssetHost::serveAddinPictures() {
    for (const char* picture :
         {"tavit-logo.svg", "tavit-logo-white.svg", "info-white.svg", "mibbo-laptop.svg"})
        serve(std::string("/integrations/images/placeholder-slide/") + picture,
              {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "\"stand-in\"", "image/svg+xml"});
    for (const char* icon :
         {"qr-code.png", "check.png", "double-chevron-down.png", "double-chevron-up.png", "eye.png",
          "eye-off.png", "lock-closed.png", "lock-open.png", "reset.png", "tavit-icon.png"})
        serve(std::string("/integrations/images/presenter-view/") + icon,
              {"stand-in picture", "\"stand-in\"", "image/png"});
}

void AssetHost::serve(const std::string& path, Asset asset) {
    if (asset.contentType.empty())
        asset.contentType = typeOfExtension(path);
    // The route holds a share of the state, so it does not depend on the host still existing.
    const auto route = [state = state_, asset = std::move(asset)](const RecordedRequest& request) {
        holdInFlight(*state);
        Reply reply;
        reply.status = asset.status;
        reply.contentType = asset.contentType;
        if (asset.etag) {
            reply.headers.emplace_back("ETag", *asset.etag);
        }
        if (request.method == "GET") {
            reply.body = asset.body;
        }
        return reply;
    };
    standIn_.on("GET", path, route);
    standIn_.on("HEAD", path, route);
}

void AssetHost::withdraw(const std::string& path) {
    const auto route = [state = state_](const RecordedRequest&) {
        holdInFlight(*state);
        return Reply::withStatus(404, "not found");
    };
    standIn_.on("GET", path, route);
    standIn_.on("HEAD", path, route);
}

void AssetHost::setLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(state_->mutex);
    state_->latency = latency;
}

void AssetHost::gather(std::size_t count, std::chrono::milliseconds timeout) {
    std::lock_guard lock(state_->mutex);
    state_->gatherCount = count;
    state_->gatherTimeout = timeout;
    state_->gathered = false;
}

std::size_t AssetHost::maxConcurrentRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxInFlight;
}

void AssetHost::resetConcurrency() {
    std::lock_guard lock(state_->mutex);
    // Requests still held must count: with two in flight, a maximum of 5 falls to 2, not 0.
    // Clearing gathered makes the next requests gather anew.
    state_->maxInFlight = state_->inFlight;
    state_->gathered = false;
}

}  // namespace tavit::standins::service
