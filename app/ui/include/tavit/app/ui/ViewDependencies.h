// What the window's views are built with besides their own fields: where button actions and animations
// run, the cursor stack the links push onto, the bundle's resources, and the ways out to the support page
// and the error details sheet.
#pragma once

#include <filesystem>
#include <functional>
#include <gsl/pointers>
#include <memory>
#include <optional>
#include <string>

#include "tavit/app/ui/AppControls.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/view/Controls.h"

namespace tavit::app::ui {

// The error details sheet over the window. Main thread only.
class ErrorDetailsPresenter {
  public:
    ErrorDetailsPresenter() = default;
    ErrorDetailsPresenter(const ErrorDetailsPresenter&) = delete;
    ErrorDetailsPresenter& operator=(const ErrorDetailsPresenter&) = delete;
    virtual ~ErrorDetailsPresenter() = default;

    // Shows the sheet with `text`; `dismissed` is called once when it closes, however it closes.
    virtual void present(std::string text, std::function<void()> dismissed) = 0;
    // Closes the sheet that present() showed; nothing when none is shown.
    virtual void dismiss() = 0;
};

// All of it is needed: the context holds its executors by reference, and the cursor stack and the
// presenter are non-null owners, so that views made without one do not compile.
struct ViewDependencies {
    // Main executor, scope and clock.
    UiContext ui;
    // The fixed texts in the user's language.
    Texts texts;
    gsl::not_null<std::shared_ptr<platform::view::CursorStack>> cursors;
    gsl::not_null<std::shared_ptr<ErrorDetailsPresenter>> errorDetails;
    // The support page's contact form (TavitUtil::openContactSupportPage).
    std::function<void(const std::optional<std::string>& withAttachedLogs)> openContactSupportPage;
    // The bundle's resources folder, where its images are.
    std::filesystem::path resources;
};

}  // namespace tavit::app::ui
