// The system's general pasteboard (clipboard), for the plain text a view copies. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace tavit::platform::view {

class Pasteboard {
  public:
    Pasteboard() = default;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;
    virtual ~Pasteboard() = default;

    // Replaces what the pasteboard holds with `text` as its one, plain-text, type.
    virtual void set_string(const std::string& text) = 0;
};

// Keeps every write, for tests.
class RecordingPasteboard final : public Pasteboard {
  public:
    void set_string(const std::string& text) override { writes_.push_back(text); }
    const std::vector<std::string>& writes() const { return writes_; }

  private:
    std::vector<std::string> writes_;
};

}  // namespace tavit::platform::view
