/*
 * Builds the heading-and-message block, the push button and the underlined link from platform
 * views. A button or link keeps its changing state in a shared object that its event handlers own,
 * while that object points back to the view only weakly, so the two do not keep each other alive.
 * For a button, a tap spawns the action in the context's scope on the main executor, and the end
 * of the action resets the state. Changes to a button's state reach the screen only through
 * apply().
 */
#include "tavit/app/ui/AppControls.h"

#include <exception>
#include <string>
#include <utility>

#include "tavit/app/ui/AppStyle.h"
#include "tavit/async/Task.h"
#include "tavit/log/Logger.h"

namespace tavit::app::ui {

namespace view = platform::view;
using shell::AppButtonStyle;

std::shared_ptr<view::StackView> FrameText::make(std::string headingText,
                                                 std::optional<std::string> bodyText) {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center);
    stack->set_fixed_width(kWidth);
    stack->set_identifier(kIdentifier);
    auto heading =
        std::make_shared<view::TextView>(std::move(headingText), AppFont::heading(), AppColor::heading);
    heading->set_alignment(view::Alignment::center);
    heading->set_line_spacing(12);
    stack->add_subview(std::move(heading));
    // The test is for a missing text, not an empty one: an empty string still adds a body view
    // with its padding.
    if (bodyText) {
        auto body =
            std::make_shared<view::TextView>(*std::move(bodyText), AppFont::body(), AppColor::frameText);
        body->set_alignment(view::Alignment::center);
        body->set_line_spacing(12);
        body->set_padding({2 + 8, 2, 2, 2});
        stack->add_subview(std::move(body));
    }
    return stack;
}

namespace {

// What a button shows, kept apart from the view. The title is stored because the loading title
// replaces it on the view for a while. The context refers to its executors rather than owning
// them, so those must outlive this state and any action still running.
struct ButtonState {
    std::weak_ptr<view::ButtonView> view;
    std::string title;
    AppButtonStyle style = AppButtonStyle::primary;
    std::optional<std::string> loadingTitle;
    shell::ActionButton::Action action;
    UiContext ui;

    explicit ButtonState(const UiContext& context) : ui(context) {}

    bool isLoading = false;
    view::Color foregroundColor;
    view::Color backgroundColor;
    double borderWidth = 0;

    // Computes the look only; apply() must follow for it to show. A style other than primary gets
    // the white look, where hovering changes the border from 1 to 2 and leaves the colours alone.
    void setHovered(bool inside) {
        if (style == AppButtonStyle::primary) {
            backgroundColor = inside ? AppColor::buttonGreenHovered : AppColor::buttonGreen;
            foregroundColor = AppColor::buttonGreenText;
            borderWidth = 0;
        } else {
            backgroundColor = AppColor::buttonWhite;
            foregroundColor = AppColor::buttonWhiteText;
            borderWidth = inside ? 2 : 1;
        }
    }

    // Writes the whole state to the view each time, so callers need not track what changed. Does
    // nothing once the view is gone, which happens when an action outlasts its screen.
    void apply() {
        auto button = view.lock();
        if (!button) {
            return;
        }
        button->set_title(isLoading && loadingTitle ? *loadingTitle : title);
        button->set_shows_progress(isLoading);
        button->set_enabled(!isLoading);
        button->set_foreground(foregroundColor);
        button->set_background(backgroundColor);
        button->set_border(AppColor::buttonWhiteBorder, borderWidth);
        button->notify_changed();
    }
};

const platform::log::Logger& buttonLog() {
    static const platform::log::Logger log("AppControls");
    return log;
}

// Holds the state rather than the view, so that loading ends even when the view is gone meanwhile.
platform::async::Task<void> runAction(std::shared_ptr<ButtonState> state,
                                      shell::ActionButton::Action action) {
    // The root of the action's task: the flows' actions report their own failures, so what reaches here
    // is unexpected; it is logged, and the button comes back.
    try {
        // The state and the callable are by-value parameters, so the coroutine's frame owns both
        // while the action is suspended. With references, a lambda's captures could be destroyed
        // before the action resumes.
        co_await action();
    } catch (const std::exception& error) {
        buttonLog().error(std::string("A button's action failed: ") + error.what());
    } catch (...) {
        buttonLog().error("A button's action failed with an error of unknown type.");
    }
    // Reached after success and after a caught exception alike. For a button without a loading
    // title the flag was false already, and this only redraws the same look.
    state->isLoading = false;
    state->apply();
}

// Starts the action unless one is shown as loading. Only a button with a loading title enters that
// state; without one it stays enabled, and each tap starts a run of its own.
void tapped(const std::shared_ptr<ButtonState>& state) {
    if (state->isLoading) {
        return;
    }
    if (state->loadingTitle) {
        // Set before the spawn, so a second tap is turned away even if the action has not begun to
        // run.
        state->isLoading = true;
        state->apply();
    }
    // The action is copied, not moved, because the button can be tapped again later.
    state->ui.scope.spawn(state->ui.main, runAction(state, state->action));
}

}  // namespace

std::shared_ptr<view::ButtonView> AppButton::make(const shell::ActionButton& button, AppButtonStyle style,
                                                  const UiContext& ui) {
    return make(button.title, style, button.loadingTitle, button.action, ui);
}

std::shared_ptr<view::ButtonView> AppButton::make(std::string title, AppButtonStyle style,
                                                  std::optional<std::string> loadingTitle,
                                                  shell::ActionButton::Action action, const UiContext& ui) {
    // The title is copied here because the state takes the original below, to restore it after
    // loading.
    auto button = std::make_shared<view::ButtonView>(title, AppFont::button());
    button->set_corner_radius(kButtonRadius);
    button->set_min_size(kMinimumSize);
    button->set_padding(view::Insets::all(kPadding));

    auto state = std::make_shared<ButtonState>(ui);
    state->view = button;
    state->title = std::move(title);
    state->style = style;
    state->loadingTitle = std::move(loadingTitle);
    state->action = std::move(action);
    // Gives the button its resting colours and border before it is first drawn; the order matters,
    // as apply() shows what setHovered() computed.
    state->setHovered(false);
    state->apply();

    button->set_tap_handler([state] { tapped(state); });
    button->set_hover_handler([state](bool inside) {
        state->setHovered(inside);
        state->apply();
    });
    return button;
}

namespace {

// Tracks whether this link has a cursor of its own on the shared stack, so that pushes and pops
// stay paired. Copying is ruled out because a copy would pop the same cursor a second time.
struct LinkState {
    std::weak_ptr<view::TextView> text;
    std::shared_ptr<view::CursorStack> cursors;
    bool pushed = false;

    LinkState() = default;
    LinkState(const LinkState&) = delete;
    LinkState& operator=(const LinkState&) = delete;
    // A link can disappear while the pointer is still over it, with no leaving event to follow;
    // the pop here keeps the hand cursor from staying on the stack.
    ~LinkState() {
        if (pushed) {
            cursors->pop();
        }
    }

    void hover(bool inside) {
        if (auto label = text.lock()) {
            label->set_color(inside ? AppColor::linkHover : AppColor::linkDefault);
            label->notify_changed();
        }
        // Repeated events change nothing: inside, inside, outside gives one push and one pop.
        if (inside && !pushed) {
            cursors->push(view::Cursor::pointingHand);
            pushed = true;
        } else if (!inside && pushed) {
            cursors->pop();
            pushed = false;
        }
    }
};

}  // namespace

// The cursor stack must not be null, since hovering uses it unchecked. Tap and hover handlers sit
// on the text, not on the padded row around it.
std::shared_ptr<view::StackView> LinkButton::make(std::string title, std::function<void()> action,
                                                  std::shared_ptr<view::CursorStack> cursors) {
    auto row = std::make_shared<view::StackView>(view::Axis::horizontal, view::Alignment::center);
    row->set_padding(view::Insets::all(8));
    auto text = std::make_shared<view::TextView>(std::move(title), AppFont::body(), AppColor::linkDefault);
    text->set_underlined(true);
    auto state = std::make_shared<LinkState>();
    state->text = text;
    state->cursors = std::move(cursors);
    text->set_tap_handler(std::move(action));
    text->set_hover_handler([state](bool inside) { state->hover(inside); });
    row->add_subview(std::move(text));
    return row;
}

}  // namespace tavit::app::ui
