// A thread started off the thread that asks for it. Starting a thread costs its starter a stack mapping and
// a clone, up to a millisecond each on a loaded machine; a thread that must answer quickly (the host's main
// thread, which makes the runtime's pools and clocks as it connects the library) asks instead, and the
// process's launcher thread starts every thread asked for, in order. The first request starts the
// launcher, which ends once it has had nothing to start for a while (a later request starts it again), and
// at the latest when the statics of the process or of the unloaded library go away.
#pragma once

#include <functional>
#include <memory>

namespace tavit::platform::async {

// Holds the process's launcher while it lives (holds nest): the threads asked for meanwhile start once the
// last hold has ended, or as soon as someone waits for one of them to start or end, and at the latest 50
// ms after the first hold began. An entry point where PowerPoint waits holds it, so that the threads it
// asks for do not start while it runs: a starting thread maps its stack and its allocator's arena and
// begins its work, and on a loaded machine that competes with the waiting thread for the processor and
// for the process's memory map.
class LaunchHold {
  public:
    LaunchHold();
    ~LaunchHold();
    LaunchHold(const LaunchHold&) = delete;
    LaunchHold& operator=(const LaunchHold&) = delete;
};

class LaunchedThread {
  public:
    LaunchedThread() = default;
    // Asks for a thread that runs `body` and returns without waiting for it. Throws as std::thread does
    // when even the launcher cannot be started; when the launcher cannot start this thread, the body
    // never runs.
    explicit LaunchedThread(std::function<void()> body);
    LaunchedThread(LaunchedThread&&) noexcept = default;
    LaunchedThread& operator=(LaunchedThread&& other) noexcept;
    LaunchedThread(const LaunchedThread&) = delete;
    LaunchedThread& operator=(const LaunchedThread&) = delete;
    // Joins.
    ~LaunchedThread();

    // Waits for the thread to be started and its body to end. Idempotent; from the thread itself it only
    // lets the thread go.
    void join();
    // Asked for and not joined yet.
    bool joinable() const { return state_ != nullptr; }
    // Whether the caller is this thread (false once joined).
    bool is_current() const;
    // Waits for the launcher to start the thread or give up on it (it never waits for a body); whether it
    // started it. False once joined.
    bool wait_started() const;
    // Whether the launcher gave up on this thread, so that its body never runs. Does not wait: false while
    // the thread is still to be started.
    bool gave_up() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tavit::platform::async
