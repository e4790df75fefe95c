// The connection gate of the controller: presentation and ribbon handlers wait on it until the
// connection sequence has finished. It opens once and never closes. Waiters resume in arrival order,
// each once, on their own executors; one that arrives after the opening goes on at once.
#pragma once

#include "tavit/async/Gate.h"
#include "tavit/async/Task.h"

namespace tavit::addin::core {

class AddinConnectionState {
  public:
    AddinConnectionState() = default;
    AddinConnectionState(const AddinConnectionState&) = delete;
    AddinConnectionState& operator=(const AddinConnectionState&) = delete;

    // Sets the state connected and resumes every waiter; a second call finds none.
    void markConnected() { gate_.open(); }
    // Continues once connected; without a connection it waits for good (no time limit).
    platform::async::Task<void> waitUntilConnected();

    bool isConnected() const { return gate_.is_open(); }
    std::size_t waiting() const { return gate_.waiting(); }

  private:
    platform::async::Gate gate_;
};

}  // namespace tavit::addin::core
