// What the add-in's views reach of the desktop PowerPoint shows its windows on: the screens, the data types
// it knows, and PowerPoint's windows and the alerts over them while the library is connected to its
// display.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/sidebar/SidebarView.h"
#include "tavit/addin/webview/SidebarHostPorts.h"
#include "tavit/files/ContentTypes.h"
#include "tavit/gtk/DesktopAppearance.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/view/Alert.h"
#include "tavit/view/Published.h"
#include "tavit/view/WindowSource.h"

namespace tavit::addin::library {

// The desktop's answers to what the sidebar's page asks beyond PowerPoint.
class DisplayScreens final : public webview::ScreenCounter {
  public:
    std::int32_t screenCount() const override { return platform::gtk::monitor_count(); }
};

class SystemContentTypes final : public webview::ContentTypes {
  public:
    bool hasDataType(const std::string& mimeType) const override {
        return platform::files::is_known_data_mime_type(mimeType);
    }
};

// PowerPoint's windows while the library is connected to its display; none before and after.
class DisplayWindows final : public platform::view::WindowSource {
  public:
    std::vector<std::shared_ptr<platform::view::Window>> windows() override {
        return source_ ? source_->windows() : std::vector<std::shared_ptr<platform::view::Window>>{};
    }
    void connect(std::unique_ptr<platform::view::WindowSource> source) { source_ = std::move(source); }

  private:
    std::unique_ptr<platform::view::WindowSource> source_;
};

// The alerts shown over PowerPoint's windows while the library is connected to its display; without one
// each alert ends as if dismissed.
class DisplayAlerts final : public platform::view::AlertPresenter {
  public:
    std::optional<std::size_t> run_modal(const platform::view::Alert& alert) override {
        return presenter_ ? presenter_->run_modal(alert) : std::nullopt;
    }
    void connect(std::unique_ptr<platform::view::AlertPresenter> presenter) {
        presenter_ = std::move(presenter);
    }

  private:
    std::unique_ptr<platform::view::AlertPresenter> presenter_;
};

// The desktop's appearance, which the sidebars follow as it changes: light before the library is connected
// to its display and without one.
class DisplayAppearance {
  public:
    platform::view::Published<sidebar::ColorScheme> scheme{sidebar::ColorScheme::light};

    void connect() {
        desktop_ = std::make_unique<platform::gtk::DesktopAppearance>([this](bool dark) { take(dark); });
        take(desktop_->dark());
    }

  private:
    void take(bool dark) {
        const sidebar::ColorScheme now = dark ? sidebar::ColorScheme::dark : sidebar::ColorScheme::light;
        if (now != scheme.get())
            scheme.set(now);
    }

    std::unique_ptr<platform::gtk::DesktopAppearance> desktop_;
};

}  // namespace tavit::addin::library
