// A picture of the app's window for the demo and the display test of the built program: when the process
// environment names a file in TAVIT_WINDOW_SNAPSHOT, the app saves a PNG of its window's content once the
// run's flow has shown its first screen and the window has been laid out on the display (at the latest two
// minutes after the window opened, whatever it shows then), prints the window's title and the file, and then
// closes the window as the user would, which ends the app. A normal run leaves the variable unset and nothing
// here happens.
#pragma once

#include <filesystem>
#include <memory>

#include "tavit/app/shell/AppState.h"
#include "tavit/app/window/MainWindow.h"
#include "tavit/gtk/GObjectOwners.h"

namespace tavit::app::program {

class WindowSnapshot {
  public:
    static constexpr const char* kVariable = "TAVIT_WINDOW_SNAPSHOT";

    WindowSnapshot(std::filesystem::path path, window::MainWindow& window,
                   const std::shared_ptr<shell::AppState>& appState);
    ~WindowSnapshot();
    WindowSnapshot(const WindowSnapshot&) = delete;
    WindowSnapshot& operator=(const WindowSnapshot&) = delete;

  private:
    void schedule(unsigned int milliseconds);
    void take();

    std::filesystem::path path_;
    window::MainWindow& window_;
    shell::AppState::Subscription subscription_;
    platform::gtk::SourceId timer_;
    platform::gtk::SourceId fallback_;
    bool taken_ = false;
};

}  // namespace tavit::app::program
