// The sheet the error view opens over the window to show an error's details: the text in a fixed-width
// font inside a scrolling box, a close button, and a copy button that puts the whole text on the general
// pasteboard and confirms it on its own label for one second.
//
// The details may hold any bytes (a server's answer in another encoding, a path): the box shows them as its
// text lines show any text (U+FFFD for what is not UTF-8 and for a control character other than the tab and
// the line breaks, as text::utf8_shown makes it; a new line at every line or paragraph break), and the copy
// button copies exactly what the box shows, whole. Details longer than kLongestShownText as shown are cut
// there, between two characters, and both the box and the copy end with a line that says so: how many bytes
// the details hold, and how many they make as shown where that differs.
//
// The copy button's label is the sheet's own state: it lives with the described tree, so a new sheet starts
// afresh. Every press starts its own one-second reset and none cancels an earlier one, so after quick
// presses the label comes back one second after the earliest press still waiting. A reset still waiting
// when the sheet has gone changes nothing.
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tavit/app/ui/AppControls.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/ui/ViewDependencies.h"
#include "tavit/view/Controls.h"
#include "tavit/view/Pasteboard.h"
#include "tavit/view/Sheet.h"

namespace tavit::app::ui {

struct ErrorDetailSheetView {
    // The corner radius the error view gives its sheet.
    static constexpr double kDefaultRadius = 8;
    static constexpr double kWidth = 336;
    static constexpr double kHeight = 336;
    static constexpr double kPadding = 16;
    static constexpr platform::view::Size kTextBoxSize{288, 240};
    static constexpr platform::view::Size kCloseButtonSize{65, 32};
    static constexpr platform::view::Size kCopyButtonSize{134, 32};
    // How long the copy button confirms a copy.
    static constexpr std::chrono::seconds kCopiedLabelDuration{1};
    // The identifiers of the parts a caller (or a test) looks up.
    static constexpr const char* kTextIdentifier = "errorDetailText";
    static constexpr const char* kCloseButtonIdentifier = "errorDetailCloseButton";
    static constexpr const char* kCopyButtonIdentifier = "errorDetailCopyButton";
    // The most of the details the sheet shows and copies: 1 MiB, a couple of hundred times the longest
    // report the app makes (a failure's text and a server's answer, itself cut at 4 KiB).
    static constexpr std::size_t kLongestShownText = std::size_t{1} << 20;

    // The details as the sheet shows and copies them (see above).
    static std::string shownText(std::string_view text);

    // What the sheet takes from where it is shown rather than from its creator.
    struct Environment {
        // Closes the sheet that shows the view.
        std::function<void()> dismiss;
        // Where the label's reset runs, and the monotonic clock it waits on.
        UiContext ui;
        // The buttons' labels in the user's language.
        Texts texts;
        std::shared_ptr<platform::view::Pasteboard> pasteboard;
    };

    static std::shared_ptr<platform::view::StackView> make(std::string text, double defaultRadius,
                                                           std::string copyButtonText,
                                                           Environment environment);

    // Shows a new sheet for `text` (kDefaultRadius, the label "Copy to clipboard") on `sheets`, its close
    // button dismissing it there; `onDismissed` is heard when it closes, whichever way.
    static void present(const std::shared_ptr<platform::view::SheetPresenter>& sheets, std::string text,
                        Environment environment, std::function<void()> onDismissed = {});
};

// The error view's way to its details: this sheet, on the window's sheets.
class ErrorDetailSheetPresenter final : public ErrorDetailsPresenter {
  public:
    ErrorDetailSheetPresenter(std::shared_ptr<platform::view::SheetPresenter> sheets,
                              ErrorDetailSheetView::Environment environment);

    void present(std::string text, std::function<void()> dismissed) override;
    void dismiss() override;

  private:
    std::shared_ptr<platform::view::SheetPresenter> sheets_;
    ErrorDetailSheetView::Environment environment_;
};

}  // namespace tavit::app::ui
