// The one serial executor of the OAuth2 library: token state, the authorizing flag and the queue of
// waiting requests are touched only on it, and the library takes no lock of its own. Callers outside the
// library hop onto it (`co_await switch_to(client.actor().executor())`) before they touch a client. A
// process makes one and hands it to whatever makes clients; each client keeps the actor it was made with.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Secrets.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/async/Strand.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/http/IoThread.h"

namespace tavit::addin::oauth2 {

class OAuth2Actor {
  public:
    OAuth2Actor();
    // Shuts the actor down (see shutdown).
    ~OAuth2Actor();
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
    // The secrets its clients hold or have sent or received, blanked in every line they log and in the
    // errors they build from a server's text.
    OAuth2Secrets& secrets() { return secrets_; }
    const OAuth2Secrets& secrets() const { return secrets_; }

    // The executor callOnMainThread hands its blocks to: the host's main loop. Set it when the process
    // starts its main loop; without one, callOnMainThread runs blocks on the calling thread.
    void setMainExecutor(platform::async::Executor* main);
    platform::async::Executor* mainExecutor() const { return main_.load(); }

    // The add-in's connections. The actor lives as long as the process; a connection lends it its main
    // executor and, through the clients it makes, its sessions, keychain and callbacks, all of which go
    // when it disconnects.
    //
    // attach: a connection starts; `main` is its main executor (the host's main loop). Opens the scope
    // again after a detach.
    void attach(platform::async::Executor& main);
    // detach: the connection goes; call it on the main thread, from plain code, while the connection's
    // objects still live. Refuses new background work and requests the stop of all of it (polls,
    // transfers and sleeps end at once), then calls `turnMain` (one turn of the main loop, so that blocks
    // handed to the main thread still run) until every task has ended or waits for an event, and the
    // actor's queue holds nothing queued before that, or until `limit`. Then the main executor is
    // detached (see callOnMainThread), the waiting tasks' frames are destroyed (a late answer, timer or
    // keychain result then resumes nothing) and the queue is drained. Work running past `limit` (a
    // keychain call in progress) is waited for without the main loop, and then runs nothing on the main
    // thread. Returns false when `limit` passed. The scope stays closed until the next attach.
    bool detach(const std::function<void()>& turnMain, std::chrono::milliseconds limit);

    // Closes the actor's thread, dropping work still queued, and ends the background work, so that nothing
    // of the library runs after the add-in disconnects. Idempotent; not from the actor itself.
    void shutdown();

  private:
    platform::async::ThreadPool pool_;
    platform::async::Strand strand_;
    platform::async::SteadyClock clock_;
    platform::async::AsyncScope scope_{"OAuth2Actor"};
    std::atomic<platform::async::Executor*> main_{nullptr};
    // Between a detach and the next attach: the thread that detached (the main thread) and the blocks
    // other threads handed to the gone main executor, run on the main thread at the end of the detach;
    // those handed over after it are destroyed unrun at the next attach.
    friend void callOnMainThread(OAuth2Actor& actor, const std::function<void()>& block);
    friend void postOnMainThread(OAuth2Actor& actor, std::function<void()> block);
    std::mutex detachedMutex_;
    bool detached_ = false;
    std::thread::id detachedOn_;
    std::vector<std::function<void()>> orphaned_;
    // callOnMainThread's callers waiting for the main thread.
    std::atomic<int> callsInFlight_{0};
    void dropOrphans();
    std::mutex ioMutex_;
    std::unique_ptr<platform::http::IoThread> io_;
    OAuth2Secrets secrets_;
};

// Runs `block` on the main thread of `actor`'s connection and returns after it has run: at once when called
// on the main thread, otherwise by handing it to the main executor and blocking until it has run. Never call
// it from the main thread's own waits. An exception of the block is rethrown here. After a detach the block
// does not run (there is no connection to run it for).
void callOnMainThread(OAuth2Actor& actor, const std::function<void()>& block);
// Queues `block` for the main thread and returns at once; without a main executor it runs at once. After
// a detach it runs at once on the main thread; from another thread it waits for the end of the detach.
void postOnMainThread(OAuth2Actor& actor, std::function<void()> block);

}  // namespace tavit::addin::oauth2
