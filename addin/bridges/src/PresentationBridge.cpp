/*
 * Turns PowerPoint's presentation, selection and slide show events into calls on the add-in. Each
 * handler first asks a native function to resolve the COM object into an id or a result record,
 * takes the record's texts so they are freed, then acts on the code. New and opened presentations
 * continue in tasks; closing, selection and slide shows are handled before the event returns.
 * Slide shows are matched by the presentation's full name, the others by its id. Exceptions end in
 * the log and never reach the host.
 */
#include "tavit/addin/bridges/PresentationBridge.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include <gsl/util>

#include "tavit/addin/bridges/BridgeLogText.h"
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/models/HresultValue.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::bridges {

using platform::log::Level;

namespace {

// A heap text of a native record: decoded leniently and freed, the pointer nulled; none for null.
std::optional<std::string> takeOptionalText(char*& text) {
    // Keeps a missing text apart from an empty one; takeNativeText alone would give its fallback
    // for both a null and, here, an empty text.
    if (text == nullptr)
        return std::nullopt;
    return takeNativeText(text, "");
}

std::string describe(std::uint64_t id) {
    return models::PresentationId{id}.description();
}

}  // namespace

PresentationBridge::PresentationBridge(Required required)
    : PresentationBridge(std::move(required), Optional{}) {}

PresentationBridge::PresentationBridge(Required required, Optional optional)
    : required_(std::move(required)),
      natives_(optional.natives),
      activeDocumentWindowHash_(optional.activeDocumentWindowHash
                                    ? std::move(optional.activeDocumentWindowHash)
                                    : [] { return std::optional<std::int64_t>(); }) {
    const PresentationNatives& n = natives_;
    // Checked once here, so the handlers call these functions directly. The next and previous
    // events have no entry of their own: they share onSlideShowNextSlide.
    if (!n.onNewPresentation || !n.onPresentationOpen || !n.findPresentation || !n.onPresentationClose ||
        !n.onPresentationCloseFinal || !n.onSlideSelectionChanged || !n.onSlideShowBegin ||
        !n.onSlideShowEnd || !n.onSlideShowNextSlide)
        throw std::invalid_argument("The presentation bridge needs every native entry point.");
}

const platform::log::Logger& PresentationBridge::presentationLog() {
    // Created on first use and kept. It is separate from the slide show logger, so the two groups
    // of events are logged under different names.
    if (!presentationLog_)
        presentationLog_.emplace("PresentationBridge");
    return *presentationLog_;
}

const platform::log::Logger& PresentationBridge::slideShowLog() {
    if (!slideShowLog_)
        slideShowLog_.emplace("SlideShowBridge");
    return *slideShowLog_;
}

// Takes the logger's accessor rather than a logger, so that creating it happens inside the try
// below. Called from catch blocks of noexcept handlers, it must not throw itself.
void PresentationBridge::logUnexpected(const platform::log::Logger& (PresentationBridge::*log)(),
                                       const char* entryPoint) noexcept {
    try {
        logUnexpectedFailure((this->*log)(), entryPoint);
    } catch (...) {
        // The logger could not be made: nothing may reach PowerPoint.
        reportUnloggedFailure(entryPoint);
    }
}

void PresentationBridge::logArgument(const char* prefix, const char* key, const void* pointer) {
    // Handed over as a function that builds the text, not as a finished text. The result reads as
    // the prefix followed by ["ptrPresentation": and the pointer's text, then "].".
    presentationLog().trace([&] {
        std::string text = prefix;
        text.append("[\"").append(key).append("\": ").append(pointerText(pointer)).append("].");
        return text;
    });
}

void PresentationBridge::onNewPresentation(IUnknown* presentation) noexcept {
    try {
        logArgument("Bridge_OnNewPresentation(_:) called with args ", "ptrPresentation", presentation);
        uint64_t id = 0;
        // A refused registration (one already registered, for instance) ends the event silently.
        if (natives_.onNewPresentation(presentation, &id) < 0)
            return;
        // The task gets the id and the add-in's address, not the COM pointer, which is used only
        // while the event runs.
        required_.scope.spawn(required_.main, newPresentation(&required_.addin(), id));
    } catch (...) {
        logUnexpected(&PresentationBridge::presentationLog, "Bridge_OnNewPresentation");
    }
}

void PresentationBridge::onPresentationOpen(IUnknown* presentation) noexcept {
    try {
        logArgument("Bridge_OnPresentationOpen(_:) called with args ", "ptrPresentation", presentation);
        uint64_t id = 0;
        // A refused presentation ends here before the active window is asked for, and no task
        // starts.
        if (natives_.onPresentationOpen(presentation, &id) < 0)
            return;
        // The window the presentation opened in is the active one now, not when the task runs.
        core::PresentationOpenContext context{id, activeDocumentWindowHash_()};
        required_.scope.spawn(required_.main, presentationOpen(&required_.addin(), context));
    } catch (...) {
        logUnexpected(&PresentationBridge::presentationLog, "Bridge_OnPresentationOpen");
    }
}

platform::async::Task<void> PresentationBridge::newPresentation(core::Addin* addin, std::uint64_t id) {
    co_await core::Addin::onNewPresentation(addin, id);
}

// The context is taken by value, so the window recorded during the event stays in the coroutine's
// frame until the add-in has used it.
platform::async::Task<void> PresentationBridge::presentationOpen(core::Addin* addin,
                                                                 core::PresentationOpenContext context) {
    co_await core::Addin::onPresentationOpen(addin, context);
}

void PresentationBridge::onPresentationClose(IUnknown* presentation) noexcept {
    try {
        logArgument("Bridge_OnPresentationClose(_:) called with args ", "ptrPresentation", presentation);
        // Runs to its end before the event returns, unlike opening: the presentation pointer is
        // still needed by both the add-in and the native close.
        close(presentation, false);
    } catch (...) {
        logUnexpected(&PresentationBridge::presentationLog, "Bridge_OnPresentationClose");
    }
}

void PresentationBridge::onPresentationCloseFinal(IUnknown* presentation) noexcept {
    try {
        logArgument("Bridge_OnPresentationCloseFinal(_:) called with args ", "ptrPresentation", presentation);
        // Differs from the first close event only in the flag, which picks the final variant of
        // both the add-in's call and the native one.
        close(presentation, true);
    } catch (...) {
        logUnexpected(&PresentationBridge::presentationLog, "Bridge_OnPresentationCloseFinal");
    }
}

// Works in a fixed order: find the id, tell the add-in, then close natively. The native close
// comes last because it drops the registration that the lookup needs.
void PresentationBridge::close(IUnknown* presentation, bool final) {
    core::Addin& addin = required_.addin();
    // Read before the guard is made, so the guard only uses a stored value and asks nothing of the
    // add-in while the scope is being left.
    const bool closeFinalSupported = addin.isCloseFinalSupported();
    // The native close runs even when the controller's part throws (the entry point logs that): the
    // registry must let go.
    const auto closeNative = gsl::finally([this, presentation, final, closeFinalSupported] {
        // The codes are dropped on purpose with the cast: the guard runs as the scope ends and has
        // no caller to report to.
        if (final)
            static_cast<void>(natives_.onPresentationCloseFinal(presentation, closeFinalSupported));
        else
            static_cast<void>(natives_.onPresentationClose(presentation, closeFinalSupported));
    });
    uint64_t id = 0;
    // A presentation that isn't registered is not announced to the add-in, but this return still
    // triggers the guard, so the native close runs all the same.
    if (natives_.findPresentation(presentation, &id) < 0)
        return;
    if (final)
        addin.onPresentationCloseFinal(id, presentation);
    else
        addin.onPresentationClose(id, presentation);
}

// The code decides what happens to the sidebar: a slide sets it, no selection clears it, and
// several slides or a failure leave it as it was.
void PresentationBridge::onSlideSelectionChanged(IUnknown* slideRange) noexcept {
    try {
        logArgument("Bridge_OnSlideSelectionChanged(_:) called with args ", "ptrSlideRange", slideRange);
        SlideSelectionResult result{};
        const HRESULT hr = natives_.onSlideSelectionChanged(slideRange, &result);
        // Taken before the code is looked at, so the text is freed on the failing paths as well.
        const std::optional<std::string> metadata = takeOptionalText(result.metadata);
        const platform::log::Logger& log = presentationLog();
        if (hr >= 0) {
            // The sidebar gets the id worked out from both the slide's number and its metadata,
            // not PowerPoint's number alone.
            const std::string slide = NativeBridge::getTavitSlideId(result.slideId, metadata);
            log.info("Bridge_OnSlideSelectionChanged: current slide " + platform::text::quote(slide) +
                     " in presentation " + describe(result.presentationId));
            setSidebarSlideId(result.presentationId, slide);
        } else if (hr == native::E_NOT_FOUND) {
            log.info("Bridge_OnSlideSelectionChanged: current slide (none selected) in presentation " +
                     describe(result.presentationId));
            setSidebarSlideId(result.presentationId, std::nullopt);
        } else if (hr == native::E_MULTIPLE_SLIDES_SELECTED) {
            log.trace("Bridge_OnSlideSelectionChanged: multiple slides selected. Ignoring selection.");
        } else if (hr == native::DM_E_PRESENTATION_NOT_FOUND) {
            logNativeFailure(log, Level::warning,
                             "Bridge_OnSlideSelectionChanged: unable to find a presentation object.", hr);
        } else if (hr == native::DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME ||
                   hr == native::DM_E_PRESENTATION_STORED_HAS_NO_FULLNAME) {
            logNativeFailure(
                log, Level::debug,
                "Bridge_OnSlideSelectionChanged: unable to find a presentation object based on fullname "
                "property.",
                hr);
        } else {
            logNativeFailure(log, Level::error, "Bridge_OnSlideSelectionChanged failed.", hr);
        }
    } catch (...) {
        logUnexpected(&PresentationBridge::presentationLog, "Bridge_OnSlideSelectionChanged");
    }
}

void PresentationBridge::setSidebarSlideId(std::uint64_t presentationId,
                                           const std::optional<std::string>& slideId) {
    panes::TaskPaneManager* manager = required_.addin().taskPaneManager();
    // There may be no manager; the selection is then dropped, not stored for later.
    if (!manager)
        return;
    // Only the first pane of this presentation is updated, then the search ends. With no matching
    // pane nothing changes.
    for (const std::shared_ptr<panes::TaskPane>& pane : manager->taskPanes()) {
        if (pane->presentation() == models::PresentationId{presentationId}) {
            // No value clears the pane's slide, which is how an empty selection reaches the
            // sidebar.
            pane->model().slideId.set(slideId);
            return;
        }
    }
}

void PresentationBridge::onSlideShowBegin(IUnknown* slideShowWindow) noexcept {
    try {
        // Zeroed first, so texts the native leaves unset are null and read as absent below.
        SlideShowBeginResult result{};
        const HRESULT hr = natives_.onSlideShowBegin(slideShowWindow, &result);
        // Taken at once: every path below has freed them.
        const std::optional<std::string> caption = takeOptionalText(result.windowCaption);
        const std::optional<std::string> fullName = takeOptionalText(result.presentationFullName);
        const platform::log::Logger& log = slideShowLog();
        log.debug("Bridge_OnSlideShowBegin hr=" + models::HresultValue(hr).description());
        if (hr < 0) {
            logNativeFailure(log, Level::error, "Unable to start Tavit slide show.", hr);
            return;
        }
        // Needed even after a success code: the name is the key by which later events find this
        // show's player. A missing caption is no obstacle and is passed on as absent.
        if (!fullName) {
            logNativeFailure(log, Level::error,
                             "Unable to start Tavit slide show: missing document fullname value.", hr);
            return;
        }
        // Passes the window pointer on together with the size and full-screen flag read by the
        // native, all before the event returns.
        required_.addin().onSlideShowBegin(slideShowWindow, result.presentationId, *fullName, caption,
                                           result.isFullScreen, result.slideWidth, result.slideHeight);
    } catch (...) {
        logUnexpected(&PresentationBridge::slideShowLog, "Bridge_OnSlideShowBegin");
    }
}

void PresentationBridge::onSlideShowEnd(IUnknown* presentation) noexcept {
    try {
        SlideShowEndResult result{};
        const HRESULT hr = natives_.onSlideShowEnd(presentation, &result);
        // Freed into a string whatever the code, since this handler goes on after a failing one.
        const std::optional<std::string> fullName = takeOptionalText(result.presentationFullName);
        const platform::log::Logger& log = slideShowLog();
        log.debug("Bridge_OnSlideShowEnd hr=" + models::HresultValue(hr).description());
        // Only the name decides: a show that began with it must end, whatever the native reported.
        if (!fullName) {
            logNativeFailure(log, Level::error,
                             "Unable to end Tavit slide show: missing document fullname value.", hr);
            return;
        }
        // With a name present, a failing code shows only in the debug line above; the presentation
        // id is passed as the record holds it, zero if the native didn't set it.
        required_.addin().onSlideShowEnd(result.presentationId, *fullName);
    } catch (...) {
        logUnexpected(&PresentationBridge::slideShowLog, "Bridge_OnSlideShowEnd");
    }
}

void PresentationBridge::onSlideShowNextSlide(IUnknown* slideShowWindow) noexcept {
    try {
        // The three navigation events differ only in this value; the native call, the checks and
        // the player lookup are shared.
        navigate(slideShowWindow, Navigation::slideChange);
    } catch (...) {
        logUnexpected(&PresentationBridge::slideShowLog, "Bridge_OnSlideShowNextSlide");
    }
}

void PresentationBridge::onSlideShowOnNext(IUnknown* slideShowWindow) noexcept {
    try {
        // The logging of an unexpected failure stays in each handler, so the record names the
        // event that was actually raised.
        navigate(slideShowWindow, Navigation::next);
    } catch (...) {
        logUnexpected(&PresentationBridge::slideShowLog, "Bridge_OnSlideShowOnNext");
    }
}

void PresentationBridge::onSlideShowOnPrevious(IUnknown* slideShowWindow) noexcept {
    try {
        navigate(slideShowWindow, Navigation::previous);
    } catch (...) {
        logUnexpected(&PresentationBridge::slideShowLog, "Bridge_OnSlideShowOnPrevious");
    }
}

// Asks the native for the show's record, finds the player by its full name and then moves it. A
// failed call, a missing name or an unknown show ends it before any player is touched.
void PresentationBridge::navigate(IUnknown* slideShowWindow, Navigation navigation) {
    // Keeps the wording of the three events in one place, so each log line names its own event
    // while the steps below are written once.
    struct Texts {
        const char* failure;
        const char* missingName;
        const char* announcement;
    };
    static constexpr Texts kSlideChange{
        "Unable to advance Tavit slide show in OnSlideShowNextSlide event.",
        "Unable to advance Tavit slide show OnSlideShowNextSlide event: missing document fullname value.",
        "PresentationPlayer: OnSlideShowNextSlide for presentation "};
    static constexpr Texts kNext{
        "Unable to advance Tavit slide show in OnSlideShowOnNext event.",
        "Unable to advance Tavit slide show in OnSlideShowOnNext event: missing document fullname value.",
        "PresentationPlayer: OnSlideShowOnNext for presentation "};
    static constexpr Texts kPrevious{
        "Unable to advance Tavit slide show in OnSlideShowOnPrevious event.",
        "Unable to advance Tavit slide show in OnSlideShowOnPrevious event: missing document fullname value.",
        "PresentationPlayer: OnSlideShowOnPrevious for presentation "};
    // Anything that is neither a slide change nor next takes the texts for previous.
    const Texts& texts = navigation == Navigation::slideChange ? kSlideChange
                         : navigation == Navigation::next      ? kNext
                                                               : kPrevious;

    SlideShowNextSlideResult result{};
    // Called for all three events, so next and previous depend on this native succeeding too,
    // although they use only the name from its record.
    const HRESULT hr = natives_.onSlideShowNextSlide(slideShowWindow, &result);
    const std::optional<std::string> fullName = takeOptionalText(result.presentationFullName);
    const platform::log::Logger& log = slideShowLog();
    log.debug("Bridge_OnSlideShowNextSlideNative hr=" + models::HresultValue(hr).description());
    if (hr < 0) {
        logNativeFailure(log, Level::error, texts.failure, hr);
        return;
    }
    if (!fullName) {
        // Logged without the code, because the call itself succeeded and only the name is missing.
        log.error(texts.missingName);
        return;
    }
    log.info(texts.announcement + platform::text::quote(*fullName));

    // Players are found by the exact name the show began with; a show of another deck has none.
    const auto& players = required_.addin().players();
    const auto found = players.find(*fullName);
    // No player is an ordinary case and leaves no error in the log.
    if (found == players.end())
        return;
    // Held for the call: the player's work may end the show.
    const std::shared_ptr<core::PresentationPlayer> player = found->second;
    switch (navigation) {
        case Navigation::slideChange:
            log.info("PresentationPlayer: onSlideShowNextSlideEvent for presentation " +
                     platform::text::quote(*fullName));
            // Passes the slide's id, its index and the last viewed index as the native gave them,
            // with no range check here.
            player->onSlideShowNextSlide(result.slideId, result.slideIndex, result.lastSlideViewedIndex);
            break;
        case Navigation::next:
            log.info("PresentationPlayer: onSlideShowNextEvent for presentation " +
                     platform::text::quote(*fullName));
            // Moves one step forward within the show's timeline; the previous case below passes -1
            // for one step back. Neither uses the slide numbers of the record.
            player->moveTimeline("next", 1);
            break;
        case Navigation::previous:
            player->moveTimeline("previous", -1);
            break;
    }
}

}  // namespace tavit::addin::bridges
