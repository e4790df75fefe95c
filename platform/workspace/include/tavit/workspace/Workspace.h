// The user's workspace: opening a web address in the user's default browser. Only http and https URLs
// with a host are ever handed on, so that a URL that comes from a server cannot start a local program or
// open a local file.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tavit/url/Url.h"

namespace tavit::platform::workspace {

class Workspace {
  public:
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    virtual ~Workspace() = default;

    // True when the URL was handed to the browser; false for a URL that is not http or https, or when
    // nothing could open it.
    virtual bool open_url(const url::Url& url) = 0;
};

// True for an http or https URL with a non-empty host.
bool is_web_url(const url::Url& url);

// Opens URLs with the desktop's opener program (xdg-open), started directly with the URL as its one
// argument: no shell ever sees the text. Waits for the opener, which hands the URL to the running browser
// and ends; its exit status says whether that worked.
class SystemWorkspace final : public Workspace {
  public:
    // `opener`: the program to start, looked up in PATH when it names no directory.
    explicit SystemWorkspace(std::string opener = "xdg-open") : opener_(std::move(opener)) {}

    bool open_url(const url::Url& url) override;

  private:
    std::string opener_;
};

// A workspace for tests: records the URLs it was asked to open (web URLs only, as the real one) and
// answers as told.
class RecordingWorkspace final : public Workspace {
  public:
    bool open_url(const url::Url& url) override;

    // What open_url answers for a web URL; true by default.
    void set_opens(bool opens);
    std::vector<std::string> opened() const;

  private:
    mutable std::mutex mutex_;
    bool opens_ = true;
    std::vector<std::string> opened_;
};

}  // namespace tavit::platform::workspace
