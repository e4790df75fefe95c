// The app window's controls, built as descriptions on the view tree: the heading-and-message block, the
// push button with its hover and loading states, and the underlined link.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/view/Controls.h"

namespace tavit::app::ui {

// Where the controls run what a tap starts: the main executor, and the scope that owns those tasks; and
// the clock that times the animated marks (the steady clock in the app, a virtual one in tests). All three
// are needed: a context without one does not compile.
struct UiContext {
    platform::async::Executor& main;
    platform::async::AsyncScope& scope;
    platform::async::Clock& clock;
};

// The centred heading, and the message under it when there is one, 240 points wide; long texts wrap and
// grow downwards.
struct FrameText {
    static constexpr double kWidth = 240;
    static constexpr const char* kIdentifier = "frameText";
    static std::shared_ptr<platform::view::StackView> make(std::string headingText,
                                                           std::optional<std::string> bodyText);
};

// The app's only push button. A tap runs the action in a new task on the main thread and returns at once.
// With a loading title the button shows a progress indicator and that title and is disabled until the
// action ends; without one it never is, so two quick taps run the action twice. Hovering darkens a primary
// button's fill and thickens a secondary button's border.
//
// The button's state lives with its view: a new view starts afresh.
struct AppButton {
    static constexpr double kButtonRadius = 8;
    static constexpr double kPadding = 0;
    static constexpr platform::view::Size kMinimumSize{240, 40};

    // From a flow's button, drawn in the style the showing view chooses.
    static std::shared_ptr<platform::view::ButtonView> make(const shell::ActionButton& button,
                                                            shell::AppButtonStyle style, const UiContext& ui);
    static std::shared_ptr<platform::view::ButtonView> make(std::string title, shell::AppButtonStyle style,
                                                            std::optional<std::string> loadingTitle,
                                                            shell::ActionButton::Action action,
                                                            const UiContext& ui);
};

// An underlined text link, 8 points of padding around it. While the pointer is over it the link takes its
// hover colour and the pointing-hand cursor; the cursor is popped when the pointer leaves, or when the
// link goes away under it.
struct LinkButton {
    static std::shared_ptr<platform::view::StackView> make(
        std::string title, std::function<void()> action,
        std::shared_ptr<platform::view::CursorStack> cursors);
};

}  // namespace tavit::app::ui
