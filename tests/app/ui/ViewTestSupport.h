// What the window's view tests share: a main loop on virtual time, the dependencies the views are built
// with (recording the support page and the details sheet), and a flat reading of a view tree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/app/ui/AppStyle.h"
#include "tavit/app/ui/ViewDependencies.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/view/Controls.h"

namespace tavit::app::ui::testing {

// The co_return makes this a coroutine, so it yields a real task that finishes without doing
// anything.
inline platform::async::Task<void> noAction() {
    co_return;
}

inline shell::ActionButton button(std::string title,
                                  shell::AppButtonStyle style = shell::AppButtonStyle::secondary,
                                  std::optional<std::string> loadingTitle = std::nullopt) {
    return shell::ActionButton(std::move(title), style, std::move(loadingTitle), [] { return noAction(); });
}

// Stands in for the details sheet. The sheet counts as shown for as long as its dismissed callback
// is held, so present() opens it and close() ends it, whether the app or the user asked.
class RecordingPresenter final : public ErrorDetailsPresenter {
  public:
    void present(std::string text, std::function<void()> dismissed) override {
        presented.push_back(std::move(text));
        // A second present() replaces the callback of the first without calling it.
        dismissed_ = std::move(dismissed);
    }
    void dismiss() override {
        // Counts the app's own requests, even when no sheet is shown; a direct close() leaves the
        // number alone.
        ++dismissals;
        close();
    }
    // The sheet closes on its own (its Close button).
    void close() {
        // The callback is taken out before it is called, so it runs at most once and may itself
        // call close() or present() without being run again or wiping the new callback.
        if (auto dismissed = std::exchange(dismissed_, nullptr)) {
            dismissed();
        }
    }
    bool shown() const { return static_cast<bool>(dismissed_); }

    std::vector<std::string> presented;
    int dismissals = 0;

  private:
    std::function<void()> dismissed_;
};

// Not a gtest fixture itself: a test class inherits it beside ::testing::Test, or uses it without
// one. The members are in order of dependence, and dependencies_ comes last because its
// initialiser reads the loop, scope, cursors and presenter above it.
class ViewFixture {
  protected:
    ViewFixture() = default;
    ~ViewFixture() {
        loop_.close();
        scope_.close();
    }

    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"views"};
    std::shared_ptr<platform::view::RecordingCursorStack> cursors_ =
        std::make_shared<platform::view::RecordingCursorStack>();
    std::shared_ptr<RecordingPresenter> presenter_ = std::make_shared<RecordingPresenter>();
    // One entry for each request, with nullopt kept apart from an empty text of logs.
    std::vector<std::optional<std::string>> supportPages_;
    ViewDependencies dependencies_{
        .ui = {loop_, scope_, loop_.clock()},
        .texts = Texts::english(),
        .cursors = cursors_,
        .errorDetails = presenter_,
        .openContactSupportPage =
            [this](const std::optional<std::string>& logs) { supportPages_.push_back(logs); },
        .resources = "/bundle/Contents/Resources"};
};

// The style is read back from the background colour, so a button with any other background reads
// as "?".
inline std::string styleOf(const platform::view::ButtonView& button) {
    if (button.background() == AppColor::buttonGreen) {
        return "primary";
    }
    if (button.background() == AppColor::buttonWhite) {
        return "secondary";
    }
    return "?";
}

// The views a user sees, in pre-order: "text:<text>", "link:<text>", "button:<style>:<title>",
// "image:<file name>", "circle", "tick".
inline void flatten(const platform::view::View& view, std::vector<std::string>& out) {
    namespace pv = platform::view;
    // The first matching kind wins. A view of no listed kind, such as a stack, adds no entry of
    // its own, but its subviews are still read.
    if (const auto* text = dynamic_cast<const pv::TextView*>(&view)) {
        out.push_back((text->underlined() ? "link:" : "text:") + text->text());
    } else if (const auto* button = dynamic_cast<const pv::ButtonView*>(&view)) {
        out.push_back("button:" + styleOf(*button) + ":" + button->title());
    } else if (const auto* image = dynamic_cast<const pv::ImageView*>(&view)) {
        // Just the file name is kept, so "/bundle/Contents/Resources/logo.png" reads as
        // "image:logo.png" wherever the resources are.
        out.push_back("image:" + std::filesystem::path(image->name()).filename().string());
    } else if (const auto* path = dynamic_cast<const pv::PathView*>(&view)) {
        out.push_back(path->shape() == pv::PathView::Shape::circle ? "circle" : "tick");
    }
    for (const auto& subview : view.subviews()) {
        flatten(*subview, out);
    }
}

inline std::vector<std::string> flatten(const platform::view::View& view) {
    std::vector<std::string> out;
    flatten(view, out);
    return out;
}

// Collects the views of one kind in pre-order, the root included. The root must not be null, since
// its subviews are read without a check.
template <typename Kind>
std::vector<std::shared_ptr<Kind>> findAll(const std::shared_ptr<platform::view::View>& root) {
    std::vector<std::shared_ptr<Kind>> found;
    if (auto kind = std::dynamic_pointer_cast<Kind>(root)) {
        found.push_back(kind);
    }
    for (const auto& subview : root->subviews()) {
        auto more = findAll<Kind>(subview);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

}  // namespace tavit::app::ui::testing
