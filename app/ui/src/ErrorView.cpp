/*
 * Shows an error's title and suggestion above its buttons: the error's own action when it has one,
 * a report button and a link that toggles the details sheet. The report and the sheet get the same
 * text, built once by errorDetailsText. Whether the sheet is open is kept in a DetailState that
 * the link's handler shares, so it lasts as long as that handler.
 */
#include "tavit/app/ui/ErrorView.h"

#include <utility>

#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;
using shell::AppButtonStyle;

// With the header "v1" and the details "boom" the result is "[v1]", a line break and "boom".
std::string ErrorView::errorDetailsText() const {
    std::string text = "[";
    text.append(logsHeader).append("]\n").append(details);
    return text;
}

namespace {

// Takes its arguments by value, so the coroutine's frame owns them even if the button goes before
// it runs.
platform::async::Task<void> reportIssue(
    std::function<void(const std::optional<std::string>&)> openContactSupportPage, std::string logs) {
    if (openContactSupportPage) {
        openContactSupportPage(logs);
    }
    co_return;
}

// The view's own display state: whether the details sheet is shown.
struct DetailState {
    std::shared_ptr<ErrorDetailsPresenter> presenter;
    std::string text;
    bool showingDetail = false;

    DetailState() = default;
    DetailState(const DetailState&) = delete;
    DetailState& operator=(const DetailState&) = delete;
    // Runs when the last owner of the state goes, and closes a sheet that is still open.
    ~DetailState() {
        if (showingDetail && presenter) {
            presenter->dismiss();
        }
    }

    static void toggle(const std::shared_ptr<DetailState>& state) {
        state->showingDetail = !state->showingDetail;
        if (!state->presenter) {
            return;
        }
        if (state->showingDetail) {
            // The sheet may outlive the view: it then tells nobody.
            state->presenter->present(state->text, [weak = std::weak_ptr<DetailState>(state)] {
                if (auto alive = weak.lock()) {
                    alive->showingDetail = false;
                }
            });
        } else {
            state->presenter->dismiss();
        }
    }
};

}  // namespace

std::shared_ptr<view::StackView> ErrorView::body(const ViewDependencies& dependencies) const {
    std::vector<std::shared_ptr<view::View>> buttons;
    if (button) {
        buttons.push_back(AppButton::make(*button, AppButtonStyle::primary, dependencies.ui));
    }
    const std::string text = errorDetailsText();
    // Without an action button the report button takes the primary style, so there is one primary
    // button either way.
    buttons.push_back(AppButton::make(
        dependencies.texts(UiTexts::Buttons::reportIssue),
        button ? AppButtonStyle::secondary : AppButtonStyle::primary, std::nullopt,
        [open = dependencies.openContactSupportPage, text] { return reportIssue(open, text); },
        dependencies.ui));
    auto state = std::make_shared<DetailState>();
    state->presenter = dependencies.errorDetails;
    state->text = text;
    buttons.push_back(LinkButton::make(
        dependencies.texts(UiTexts::Buttons::showErrorDetails), [state] { DetailState::toggle(state); },
        dependencies.cursors));
    return column({spacer(), FrameText::make(title, suggestion), spacer(),
                   column(std::move(buttons), ColumnFill::width)},
                  ColumnFill::all);
}

}  // namespace tavit::app::ui
