// A sheet: a described view shown over one window and modal to it, until its own content dismisses it or
// the platform closes it (the user closing the sheet's window, the parent window going away). A window has
// at most one sheet at a time, as the platforms allow. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "tavit/view/View.h"

namespace tavit::platform::view {

class SheetPresenter {
  public:
    SheetPresenter() = default;
    SheetPresenter(const SheetPresenter&) = delete;
    SheetPresenter& operator=(const SheetPresenter&) = delete;
    virtual ~SheetPresenter() = default;

    // Shows `content` as the window's sheet, in place of the one shown now (which is dismissed first).
    // `on_dismissed` is heard once, when this sheet closes whichever way.
    virtual void present(std::shared_ptr<View> content, std::function<void()> on_dismissed) = 0;
    // Closes the sheet shown now; nothing when none is.
    virtual void dismiss() = 0;
    // The content of the sheet shown now; null when none is.
    virtual std::shared_ptr<View> presented() const = 0;
};

// Keeps the sheet in memory, for tests: what a presenter shows and when it closes, without a window.
class RecordingSheetPresenter final : public SheetPresenter {
  public:
    void present(std::shared_ptr<View> content, std::function<void()> on_dismissed) override {
        dismiss();
        ++presentations_;
        content_ = std::move(content);
        on_dismissed_ = std::move(on_dismissed);
    }
    void dismiss() override {
        if (!content_) {
            return;
        }
        content_.reset();
        // Heard after the sheet is gone, so that the listener may present the next one.
        if (auto done = std::exchange(on_dismissed_, nullptr)) {
            done();
        }
    }
    std::shared_ptr<View> presented() const override { return content_; }
    int presentations() const { return presentations_; }

  private:
    std::shared_ptr<View> content_;
    std::function<void()> on_dismissed_;
    int presentations_ = 0;
};

}  // namespace tavit::platform::view
