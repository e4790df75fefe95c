// The desktop's light or dark appearance, followed as it changes. A dark theme named for the process
// (GTK_THEME=Adwaita:dark) decides; else the colour scheme the desktop publishes through its portal's
// settings ("org.freedesktop.appearance" "color-scheme": 1 prefer dark, 2 prefer light), which GNOME's and
// KDE's dark modes set; else GTK's "prefer dark theme" setting or a dark variant of its theme
// ("Adwaita-dark").
//
// The portal is read and heard without ever waiting for it: the session bus is reached, the setting read and
// its change signal ("SettingChanged") heard asynchronously on the loop of the thread that makes this object
// (the main loop). Until the portal answers, or when none answers, GTK's settings decide. The portal is
// asked, never started: a desktop that has one runs it. Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace tavit::platform::gtk {

class DesktopAppearance {
  public:
    // `changed` is told, on this thread's loop, whether the desktop now asks for a dark appearance, each time
    // the portal's answer or a change it announces turns the appearance over.
    explicit DesktopAppearance(std::function<void(bool dark)> changed);
    ~DesktopAppearance();
    DesktopAppearance(const DesktopAppearance&) = delete;
    DesktopAppearance& operator=(const DesktopAppearance&) = delete;

    // Whether the desktop asks for a dark appearance now, by what the portal last said (nothing waits).
    bool dark() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tavit::platform::gtk
