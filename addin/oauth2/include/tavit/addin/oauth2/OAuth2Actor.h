// The one serial executor of the OAuth2 library: token state, the authorizing flag and the queue of
// waiting requests are touched only on it, and the library takes no lock of its own. Callers outside the
// library hop onto it (`co_await switch_to(OAuth2Actor::shared().executor())`) before they touch a client.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/http/IoThread.h"

namespace tavit::addin::oauth2 {

class OAuth2Actor {
  public:
    // The process's instance, made on first access (safe when several threads get there at once).
    static OAuth2Actor& shared();

    OAuth2Actor(const OAuth2Actor&) = delete;
    OAuth2Actor& operator=(const OAuth2Actor&) = delete;

    platform::async::Strand& executor() { return strand_; }
    // The owner of the library's background work (device polls, authorize pages being opened).
    platform::async::AsyncScope& scope() { return scope_; }
    // The clock the library sleeps on unless a client is given another.
    platform::async::Clock& clock() { return clock_; }
    // The I/O thread of the sessions the library makes for clients that were given none, started on first
    // use and shut down with the actor.
    platform::http::IoThread& io();

    // The executor callOnMainThread hands its blocks to: the host's main loop. Set it when the process
    // starts its main loop; without one, callOnMainThread runs blocks on the calling thread.
    void setMainExecutor(platform::async::Executor* main) { main_.store(main); }
    platform::async::Executor* mainExecutor() const { return main_.load(); }

    // Closes the actor's thread, dropping work still queued, and ends the background work, so that nothing
    // of the library runs after the add-in disconnects. Idempotent; not from the actor itself.
    void shutdown();

  private:
    OAuth2Actor();

    platform::async::ThreadPool pool_;
    platform::async::Strand strand_;
    platform::async::SteadyClock clock_;
    platform::async::AsyncScope scope_{"OAuth2Actor"};
    std::atomic<platform::async::Executor*> main_{nullptr};
    std::mutex ioMutex_;
    std::unique_ptr<platform::http::IoThread> io_;
};

// Runs `block` on the main thread and returns after it has run: at once when called on the main thread,
// otherwise by handing it to the main executor and blocking until it has run. Never call it from the main
// thread's own waits. An exception of the block is rethrown here.
void callOnMainThread(const std::function<void()>& block);
// Queues `block` for the main thread and returns at once; without a main executor it runs at once.
void postOnMainThread(std::function<void()> block);

}  // namespace tavit::addin::oauth2
