// What the self-update shows the user: the permission question, the update found, the progress of an
// installation and the end of a check the user asked for. The GTK windows implement it; a run without a
// window (silent) has none, and then nothing is asked and nothing is installed.
#pragma once

#include <string>

#include "tavit/async/Task.h"

namespace tavit::app::update {

enum class UpdateChoice { install, later, skip };

struct UpdateOffer {
    std::string appName;
    // The found item's versions, and the running app's.
    std::string displayVersion;
    std::string version;
    std::string currentDisplayVersion;
    // The release notes as text, from the feed's notes link or its description; empty when it has none.
    std::string releaseNotes;
};

enum class UpdatePhase { downloading, installing, relaunching };

class UpdaterUserInterface {
  public:
    virtual ~UpdaterUserInterface() = default;

    // Whether scheduled checks may run.
    virtual platform::async::Task<bool> askPermission() = 0;
    virtual platform::async::Task<UpdateChoice> showUpdateFound(UpdateOffer offer) = 0;
    // Shows (or moves on) the progress window; closeProgress() takes it away.
    virtual void showProgress(UpdatePhase phase) = 0;
    virtual void closeProgress() = 0;
    // A message the user acknowledges: no update, or why an update failed.
    virtual platform::async::Task<void> showMessage(std::string title, std::string text) = 0;
};

}  // namespace tavit::app::update
