// What the task pane and the sidebar view share: the current slide id, the footer line and the way back to
// the task pane. The published fields tell the view before every change, and the view rebuilds.
//
// Main thread only; the footer's restore task runs on the main loop and keeps the model alive until it
// ends.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tavit/addin/sidebar/TaskPaneDelegate.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/view/Pasteboard.h"
#include "tavit/view/Published.h"

namespace tavit::addin::sidebar {

// Where the model copies to and how it waits; every member is required.
struct SidebarModelEnvironment {
    platform::async::Executor& main;
    // Owns the footer's restore tasks.
    platform::async::AsyncScope& scope;
    // A continuous (steady) clock.
    platform::async::Clock& clock;
    platform::view::Pasteboard& pasteboard;
};

class SidebarModel final : public std::enable_shared_from_this<SidebarModel> {
  public:
    static constexpr const char* kSupportIdCopiedNotice = "Support ID was copied to the clipboard.";
    static constexpr std::chrono::seconds kNoticeDuration{2};

    // Without an environment the footer does not copy: a pane that shows no sidebar view, which is what
    // asks for the copy.
    static std::shared_ptr<SidebarModel> make(std::optional<SidebarModelEnvironment> environment);
    SidebarModel(const SidebarModel&) = delete;
    SidebarModel& operator=(const SidebarModel&) = delete;

    platform::view::Published<std::optional<std::string>> slideId{std::nullopt};
    platform::view::Published<std::optional<std::string>> footer{std::nullopt};
    std::weak_ptr<TaskPaneDelegate> taskPaneDelegate;

    // Copies the footer and shows the notice in its place for two seconds; nothing while the notice
    // shows, without a footer or without an environment.
    void copySupportIdToClipboard();

  private:
    explicit SidebarModel(std::optional<SidebarModelEnvironment> environment)
        : environment_(std::move(environment)) {}

    const std::optional<SidebarModelEnvironment> environment_;
};

}  // namespace tavit::addin::sidebar
