#include "tavit/app/ui/ErrorDetailSheetView.h"

#include <string>
#include <utility>

#include "tavit/app/ui/AppStyle.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Task.h"
#include "tavit/text/Codec.h"

namespace tavit::app::ui {

namespace view = platform::view;

namespace {

constexpr const char* kDetailsFontName = "Monaco";
constexpr double kDetailsFontSize = 11;
constexpr double kDetailsPadding = 8;
constexpr double kDetailsLineSpacing = 4;

struct SheetState {
    std::weak_ptr<view::ButtonView> copyButton;
    std::string text;
    std::string copyButtonText;
    ErrorDetailSheetView::Environment environment;

    explicit SheetState(ErrorDetailSheetView::Environment made) : environment(std::move(made)) {}

    void setCopyButtonText(std::string label) {
        copyButtonText = std::move(label);
        if (auto button = copyButton.lock()) {
            button->set_title(copyButtonText);
            button->notify_changed();
        }
    }
};

// Holds the state, not the view: a sheet closed meanwhile has no button left to change.
platform::async::Task<void> resetCopyButtonText(std::shared_ptr<SheetState> state) {
    // A cancelled wait ends the task here and leaves the label as it is.
    co_await platform::async::sleep_for(state->environment.ui.clock,
                                        ErrorDetailSheetView::kCopiedLabelDuration);
    state->setCopyButtonText(state->environment.texts(UiTexts::Buttons::copyToClipboard));
}

void copy(const std::shared_ptr<SheetState>& state) {
    state->environment.pasteboard->set_string(state->text);
    state->setCopyButtonText(state->environment.texts(UiTexts::Buttons::copied));
    state->environment.ui.scope.spawn(state->environment.ui.main, resetCopyButtonText(state));
}

}  // namespace

std::string ErrorDetailSheetView::shownText(std::string_view text) {
    // The bound is the shown text's, what the box lays out and the copy holds. Never more than the bound is
    // read to make it; a byte that is not UTF-8, or a control character, is shown as three, so the shown form
    // is cut again after.
    const std::string_view read = platform::text::utf8_prefix(text, kLongestShownText);
    std::string shown = platform::text::utf8_shown(read);
    if (read.size() == text.size() && shown.size() <= kLongestShownText) {
        return shown;
    }
    shown.resize(platform::text::utf8_prefix(shown, kLongestShownText).size());
    // The line compares like with like: the report's bytes as shown against the bound, and the report's own
    // count beside them where the two differ.
    const std::size_t shownSize = platform::text::utf8_shown_size(text);
    shown += "\n\n[The details are cut here: they hold " + std::to_string(text.size()) + " bytes";
    if (shownSize != text.size()) {
        shown += ", " + std::to_string(shownSize) + " as shown";
    }
    shown += "; the sheet shows and copies at most " + std::to_string(kLongestShownText) + ".]";
    return shown;
}

std::shared_ptr<view::StackView> ErrorDetailSheetView::make(std::string text, double defaultRadius,
                                                            std::string copyButtonText,
                                                            Environment environment) {
    auto state = std::make_shared<SheetState>(std::move(environment));
    // What the box shows is what the copy puts on the pasteboard: valid text without NUL, which the
    // system's text call would end at, whole up to the bound and saying where it was cut past it.
    text = shownText(text);
    state->text = text;
    state->copyButtonText = std::move(copyButtonText);

    auto sheet = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center);
    sheet->set_padding(view::Insets::all(kPadding));
    sheet->set_fixed_size({kWidth, kHeight});

    // The details as shown, never translated; the box scrolls, and long lines wrap at its width.
    auto details = std::make_shared<view::TextView>(
        std::move(text), view::Font{kDetailsFontName, kDetailsFontSize, view::FontWeight::regular, true},
        view::Color{});
    details->set_identifier(kTextIdentifier);
    details->set_padding(view::Insets::all(kDetailsPadding));
    details->set_line_spacing(kDetailsLineSpacing);
    details->set_alignment(view::Alignment::leading);
    details->set_fills(true, false);
    auto box = std::make_shared<view::ScrollView>(std::move(details));
    box->set_shows_indicators(true);
    box->set_fixed_size(kTextBoxSize);
    box->set_decoration({.border = AppColor::borderGray, .border_width = 1, .corner_radius = defaultRadius});
    sheet->add_subview(std::move(box));

    sheet->add_subview(view::flexible_space(view::Axis::vertical));

    auto buttons = std::make_shared<view::StackView>(view::Axis::horizontal, view::Alignment::center);
    buttons->set_fills(true, false);
    buttons->add_subview(view::flexible_space(view::Axis::horizontal));

    auto close = std::make_shared<view::ButtonView>(state->environment.texts(UiTexts::Buttons::close),
                                                    AppFont::button());
    close->set_identifier(kCloseButtonIdentifier);
    close->set_fixed_size(kCloseButtonSize);
    close->set_corner_radius(defaultRadius);
    close->set_background(view::Color::clear());
    close->set_border(AppColor::buttonWhiteBorder, 1);
    close->set_tap_handler([weak = std::weak_ptr<SheetState>(state)] {
        if (auto held = weak.lock(); held && held->environment.dismiss) {
            // A copy: dismissing may end the sheet, and with it this state.
            const auto dismiss = held->environment.dismiss;
            dismiss();
        }
    });
    buttons->add_subview(std::move(close));

    auto copyButton = std::make_shared<view::ButtonView>(state->copyButtonText, AppFont::button());
    copyButton->set_identifier(kCopyButtonIdentifier);
    copyButton->set_fixed_size(kCopyButtonSize);
    copyButton->set_corner_radius(defaultRadius);
    copyButton->set_foreground(AppColor::buttonGreenText);
    copyButton->set_background(AppColor::buttonGreen);
    state->copyButton = copyButton;
    copyButton->set_tap_handler([state] { copy(state); });
    buttons->add_subview(std::move(copyButton));

    sheet->add_subview(std::move(buttons));
    return sheet;
}

void ErrorDetailSheetView::present(const std::shared_ptr<view::SheetPresenter>& sheets, std::string text,
                                   Environment environment, std::function<void()> onDismissed) {
    environment.dismiss = [weak = std::weak_ptr<view::SheetPresenter>(sheets)] {
        if (auto presenter = weak.lock()) {
            presenter->dismiss();
        }
    };
    std::string copyButtonText = environment.texts(UiTexts::Buttons::copyToClipboard);
    sheets->present(make(std::move(text), kDefaultRadius, std::move(copyButtonText), std::move(environment)),
                    std::move(onDismissed));
}

ErrorDetailSheetPresenter::ErrorDetailSheetPresenter(std::shared_ptr<view::SheetPresenter> sheets,
                                                     ErrorDetailSheetView::Environment environment)
    : sheets_(std::move(sheets)), environment_(std::move(environment)) {}

void ErrorDetailSheetPresenter::present(std::string text, std::function<void()> dismissed) {
    ErrorDetailSheetView::present(sheets_, std::move(text), environment_, std::move(dismissed));
}

void ErrorDetailSheetPresenter::dismiss() {
    sheets_->dismiss();
}

}  // namespace tavit::app::ui
