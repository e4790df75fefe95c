// The wall clock and the monotonic clock, behind one interface so tests can fix time. The real clocks
// are the default; ManualClocks gives values the test sets.
#pragma once

#include <chrono>
#include <mutex>

namespace tavit::platform::system {

class Clocks {
  public:
    virtual ~Clocks() = default;
    virtual std::chrono::system_clock::time_point system_now() const {
        return std::chrono::system_clock::now();
    }
    virtual std::chrono::steady_clock::time_point steady_now() const {
        return std::chrono::steady_clock::now();
    }

    // The process's real clocks.
    static const Clocks& real();
};

// Clocks that move only when told; thread-safe.
class ManualClocks final : public Clocks {
  public:
    explicit ManualClocks(std::chrono::system_clock::time_point system_start = {}) : system_(system_start) {}

    std::chrono::system_clock::time_point system_now() const override;
    std::chrono::steady_clock::time_point steady_now() const override;

    // Moves both clocks forward.
    void advance(std::chrono::nanoseconds step);
    // Sets the wall clock alone (the user changed the date); the steady clock does not move.
    void set_system_time(std::chrono::system_clock::time_point t);

  private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point system_;
    std::chrono::steady_clock::time_point steady_{};
};

}  // namespace tavit::platform::system
