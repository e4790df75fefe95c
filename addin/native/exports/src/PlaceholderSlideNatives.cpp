/*
 * Adds placeholder slides to an open presentation and later changes their tags, timeline or
 * content, in two layouts. An exported call runs inside GuardNative, checks its arguments, finds
 * the presentation through g_documents and then works through a designer bound to one slide. Both
 * inserts share CheckInsertArguments and InsertPlaceholderSlide, and differ in the designer they
 * name and the lambda that draws with it. The order is deliberate: everything that can be refused
 * from the input alone is refused first, so a bad call leaves the deck as it was. The updates have
 * no rollback, so steps done before a failure stay.
 */
#include "tavit/native/exports/PlaceholderSlideNatives.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <gsl/util>
#include <nlohmann/json.hpp>

#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/com/NativeGuard.h"
#include "tavit/native/com/NativeLog.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/objects/CDocumentWindow.h"
#include "tavit/native/objects/CDocumentWindows.h"
#include "tavit/native/objects/CPresentation.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/objects/CSlides.h"
#include "tavit/native/objects/CView.h"
#include "tavit/native/slides/CPlaceholderSlideDesignerV1.h"
#include "tavit/native/slides/CPlaceholderSlideDesignerV2.h"
#include "tavit/native/slides/PlaceholderSlideSteps.h"
#include "tavit/native/slides/PowerpointSlideContentV2.h"
#include "tavit/native/slides/PresentationAiModelData.h"
#include "tavit/text/Codec.h"

using namespace tavit::native;

namespace {

// After the named slide; else after the view's current slide; else first.
std::int32_t InsertionIndex(const CPresentation& presentation, const CView& view,
                            std::string_view insertAfterSlideId) {
    // An empty id means the caller named no slide. An id that matches no slide is not an error
    // either: both cases fall through to the view's current slide.
    if (!insertAfterSlideId.empty()) {
        // Slide indexes start at 1, so a named slide at index 3 gives 4, and the slide that stood
        // at 4 moves up to 5.
        if (const std::optional<std::int32_t> index =
                GetSlideIndexFromSlideId(presentation, insertAfterSlideId))
            return *index + 1;
    }
    // A view without a current slide, as in an empty deck, leaves position 1, which is valid for
    // any slide count.
    if (const std::optional<CSlide> current = view.Slide())
        return current->SlideIndex() + 1;
    return 1;
}

// The content document; nullopt (logged) when it cannot be read.
std::optional<json::PowerpointSlideContentV2> ReadContent(const char* contentJson) {
    // Catches what the JSON library throws, such as a syntax error or a missing key. Other
    // exceptions, std::bad_alloc among them, pass through to GuardNative in the exported function.
    try {
        return json::ReadPowerpointSlideContentV2(contentJson);
    } catch (const nlohmann::json::exception& e) {
        NATIVE_LOG_ERROR(g_log_native, "Unable to parse provided JSON content. %{public}s", e.what());
        return std::nullopt;
    }
}

// Runs while a failure unwinds, so it throws nothing; a slide PowerPoint keeps is logged.
void RemoveUnfinishedSlide(const CSlide& slide) noexcept {
    // The function is noexcept, so an exception leaving it would end PowerPoint's process through
    // std::terminate. The catch-all covers the logging as well as the delete.
    try {
        if (const HRESULT hr = TakeResultCode(slide.Delete()); FAILED(hr))
            NATIVE_LOG_ERROR(g_log_native, "Unable to remove the unfinished slide. hr=0x%X",
                             static_cast<unsigned>(hr));
    } catch (...) {
        // Out of memory while cleaning up: the failure on its way to the caller is the one to report.
        std::fputs("TavitAddin: the unfinished slide could not be removed.\n", stderr);
    }
}

// Adds a blank slide where the position says, lets `draw` fill it through a designer of the layout,
// shows it, tags it and hands out its id. The id is written last, so a failure leaves it untouched.
template <typename Designer, typename Draw>
HRESULT InsertPlaceholderSlide(std::uint64_t presentationId, const TavitSlideMetadata& metadata,
                               const SlideInsertionPosition& position, char** slideId, Draw draw) {
    // The lookups from here to the view change nothing in the deck, so their early returns need no
    // cleanup.
    const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
    if (!presentation)
        return E_PRESENTATION_NOT_FOUND;

    const CDocumentWindows windows = presentation->Windows();
    if (const std::int32_t count = windows.Count(); count >= 2)
        NATIVE_LOG(g_log_native, OsLogType::Default,
                   "Presentation has multiple windows (%d). Using first window.", count);
    // Windows are counted from 1, and a presentation open without a window ends here: the view is
    // needed both to pick the position and to show the new slide.
    const std::optional<CDocumentWindow> window = windows.Item(1);
    if (!window) {
        NATIVE_LOG_ERROR(g_log_native, "Unable to load presentation window. Cannot get current slide id.");
        return E_FAIL;
    }
    const std::optional<CView> view = window->View();
    if (!view)
        return E_VIEW_NOT_FOUND;

    // Worked out once, before the slide is added, and reused below to show it: after the add, the
    // new slide is the one at this index, while the view's current slide no longer tells the
    // position.
    const std::int32_t index = InsertionIndex(*presentation, *view, position.insertAfterSlideId);
    const std::optional<CSlide> slide = presentation->Slides().Add(index, ppLayoutBlank);
    if (!slide) {
        NATIVE_LOG_ERROR(g_log_native, "Failed to add new slide at index %d.", index);
        return E_SLIDE_ADD_FAILED;
    }

    // From here on a failure takes the slide away again: otherwise every retry would leave one more
    // half-built, untagged slide behind.
    bool finished = false;
    // Runs on each way out of the scope from here, whether by a return or by an exception thrown
    // in draw. It reads finished by reference at that moment, and slide is declared earlier, so it
    // is still alive when the cleanup uses it.
    const auto removeUnlessFinished = gsl::finally([&] {
        if (!finished)
            RemoveUnfinishedSlide(*slide);
    });

    // The designer is bound to the new slide, and draw is called right here, so the lambdas may
    // safely hold references to the caller's locals.
    const Designer designer(*slide);
    draw(designer);

    // Failing to show the slide is logged and no more: the slide is complete without it, and
    // removing it would lose good work over the user's view.
    if (const ScopedVariant shown(view->GotoSlide(index)); shown->IsError())
        NATIVE_LOG_ERROR(g_log_native, "Cannot go to slide with index %d", index);

    // Read before the slide is tagged and declared finished, so an exception thrown while the id
    // is fetched or turned into text still takes the slide away.
    const std::string newSlideId = std::to_string(slide->UnsafeSlideID());
    // A slide without its type tag would read as a standard slide: a refused tag fails the insert, and
    // the half-built slide goes again.
    if (const HRESULT hr = designer.SaveTavitDataToSlide(&metadata); FAILED(hr))
        return hr;
    // Disarms the cleanup above. A new step that can fail and should undo the insert belongs
    // before this line.
    finished = true;
    *slideId = newSlideId | wrap_string;
    return S_OK;
}

// A step count matters only when the steps are to be built; then it must be one a slide can take, checked
// before the deck is touched.
bool IsStepCountRefused(bool buildsSteps, std::uint32_t steps) {
    // The limit itself is allowed; one step more is refused. When no steps are to be built, any
    // count passes, because the callers then never use it.
    if (!buildsSteps || steps <= kMaxTimelineSteps)
        return false;
    NATIVE_LOG_ERROR(g_log_native, "A timeline of %u steps is more than a slide is given (%u).", steps,
                     kMaxTimelineSteps);
    return true;
}

// Inputs are checked whole before the deck is touched: PowerPoint takes only well-formed UTF-8, and a text
// it cannot take would otherwise end the call half way. Absent optional texts pass.
bool AllUtf8(std::initializer_list<const char*> texts) {
    // A null pointer counts as passing, so this check does not stand in for a null check: required
    // texts go through HasNullText or a test in the exported function.
    return std::all_of(texts.begin(), texts.end(),
                       [](const char* text) { return !text || tavit::platform::text::is_valid_utf8(text); });
}

// All five metadata texts may be null here. A text added to the metadata has to be added to this
// list too, or it reaches the deck unchecked.
bool IsUtf8(const TavitSlideMetadata& m) {
    return AllUtf8({m.type, m.pollUuid, m.pollQuestionUuid, m.keepPollActive, m.timeline});
}

// The footer text is on this list although it may be null; compare HasNullText, which leaves it
// out.
bool IsUtf8(const PlaceholderSlideContentV1& c) {
    return AllUtf8({c.title, c.interactionType, c.interactionImagePath, c.footerText, c.logoImagePath,
                    c.reminderText, c.mibboImagePath});
}

// The content document's texts were checked by the JSON reader.
bool IsUtf8(const PlaceholderSlideContentV2& c) {
    // Covers the three image paths, which travel beside the JSON document and so are not seen by
    // its reader.
    return AllUtf8({c.interactionImagePath, c.footerInfoIconPath, c.logoImagePath});
}

// A stretch with a negative start or length names no characters PowerPoint could give.
bool HasValidTextRanges(const json::PowerpointSlideContentV2& d) {
    // Walks over pointers to the three optional shapes, so none of them is copied; a shape the
    // document leaves out has no ranges to check. Zero is accepted: start 0 with length 0 passes,
    // start -1 with length 5 is refused. The length of the text itself plays no part here.
    for (const auto* shape : {&d.title, &d.footer, &d.corner}) {
        if (!*shape)
            continue;
        for (const json::TextRange& range : (*shape)->textRanges) {
            if (range.start < 0 || range.length < 0)
                return false;
        }
    }
    return true;
}

// Logs which function refused and why, then gives back the code to return, so a caller can refuse
// in one statement. The null and step count checks return E_INVALIDARG without coming through
// here.
HRESULT RefuseInput(const char* function, const char* why) {
    NATIVE_LOG_ERROR(g_log_native, "%{public}s refused its input: %{public}s", function, why);
    return E_INVALIDARG;
}

// Completes the sentence RefuseInput logs after the function's name.
constexpr const char* kNotUtf8 = "a text is not valid UTF-8.";
constexpr const char* kBadTextRange = "a text range has a negative start or length.";

// Lists the texts the first layout cannot do without. The footer text is missing on purpose: the
// insert skips the footer when it is null. Empty strings are not null and pass.
bool HasNullText(const PlaceholderSlideContentV1& c) {
    return !c.title || !c.interactionType || !c.interactionImagePath || !c.logoImagePath || !c.reminderText ||
           !c.mibboImagePath;
}

// The JSON document carries the title, footer and corner, so it is required, as are the three
// image paths. The footer icon's path must be given even when the document turns out to have no
// footer.
bool HasNullText(const PlaceholderSlideContentV2& c) {
    return !c.interactionImagePath || !c.footerInfoIconPath || !c.logoImagePath || !c.contentJson;
}

// Everything an insert of either layout checks before it touches the deck.
template <typename Content>
HRESULT CheckInsertArguments(const char* native, const Content* content, const TavitSlideMetadata* metadata,
                             const SlideInsertionPosition* position, char** slideId) {
    // Must come first, since the checks below dereference these pointers. HasNullText and IsUtf8
    // are picked by overload from the content type, so a further layout needs its own pair of
    // them.
    if (!content || !metadata || !position || !slideId)
        return E_INVALIDARG;
    // The id to insert after may be empty but not null: InsertionIndex takes it as a
    // std::string_view, which cannot be built from a null pointer.
    if (HasNullText(*content) || !position->insertAfterSlideId)
        return E_INVALIDARG;
    // Both content types name these two fields alike, which is what lets one template serve both.
    if (IsStepCountRefused(content->hasTimeline, content->timelineStepsCount))
        return E_INVALIDARG;
    if (!IsUtf8(*content) || !IsUtf8(*metadata) || !AllUtf8({position->insertAfterSlideId}))
        return RefuseInput(native, kNotUtf8);
    return S_OK;
}

}  // namespace

// Inserts a slide of the first layout, whose texts arrive as separate strings instead of a JSON
// document. On success slideId receives the new slide's id as text.
HRESULT SidebarBridge_InsertPlaceholderSlideV1_Native(uint64_t presentationId,
                                                      const PlaceholderSlideContentV1* content,
                                                      const TavitSlideMetadata* metadata,
                                                      const SlideInsertionPosition* position,
                                                      char** slideId) {
    return GuardNative(__func__, [&]() -> HRESULT {
        // After this passes, the four pointers and the required texts can be used without further
        // null checks; the footer text and the metadata texts still may be null.
        if (const HRESULT hr = CheckInsertArguments("SidebarBridge_InsertPlaceholderSlideV1_Native", content,
                                                    metadata, position, slideId);
            hr != S_OK)
            return hr;
        NATIVE_LOG_INFO(g_log_native, "SidebarBridge_InsertPlaceholderSlide_Native slide title: %{public}s",
                        content->title);
        const PlaceholderSlideContentV1& c = *content;
        // The explicit template argument picks the designer, and the lambda's parameter has to
        // match it. Its draw steps return nothing that is checked here, so a step can undo the
        // insert only by throwing.
        return InsertPlaceholderSlide<CPlaceholderSlideDesignerV1>(
            presentationId, *metadata, *position, slideId, [&c](const CPlaceholderSlideDesignerV1& designer) {
                designer.ResetSlideBackground();
                designer.InsertTavitLogo(c.logoImagePath);
                designer.InsertInteractionImage(c.interactionType, c.interactionImagePath, std::nullopt);
                designer.InsertTitle(c.title, c.titleLength);
                designer.InsertReminder(c.reminderText);
                designer.InsertMibboImage(c.mibboImagePath);
                // The one optional text of this layout; null leaves the slide without a footer.
                if (c.footerText)
                    designer.InsertFooter(c.footerText);
                // Comes after the layout's shapes have been inserted, so the steps are built on a
                // filled slide. The count was held to the limit by CheckInsertArguments.
                if (c.hasTimeline)
                    designer.UpdateTimelineStepsForSlide(c.timelineStepsCount);
            });
    });
}

// Inserts a slide of the second layout: texts, colours and interaction type come from the JSON
// document, while image paths and timeline settings come from the content struct.
HRESULT SidebarBridge_InsertPlaceholderSlideV2_Native(uint64_t presentationId,
                                                      const PlaceholderSlideContentV2* content,
                                                      const TavitSlideMetadata* metadata,
                                                      const SlideInsertionPosition* position,
                                                      char** slideId) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (const HRESULT hr = CheckInsertArguments("SidebarBridge_InsertPlaceholderSlideV2_Native", content,
                                                    metadata, position, slideId);
            hr != S_OK)
            return hr;
        // The document is read before the presentation is looked up: a bad one changes nothing.
        const std::optional<json::PowerpointSlideContentV2> document = ReadContent(content->contentJson);
        // A document that cannot be read gives E_FAIL, whereas one that reads well but holds a
        // negative range gives E_INVALIDARG below.
        if (!document)
            return E_FAIL;
        if (!HasValidTextRanges(*document))
            return RefuseInput("SidebarBridge_InsertPlaceholderSlideV2_Native", kBadTextRange);
        NATIVE_LOG_INFO(g_log_native, "SidebarBridge_InsertPlaceholderSlide_Native slide title: %{public}s",
                        document->title ? document->title->text.c_str() : "N/A");
        const PlaceholderSlideContentV2& c = *content;
        const json::PowerpointSlideContentV2& d = *document;
        // The lambda refers to document and content by reference. Both outlive it, because
        // InsertPlaceholderSlide runs it before returning.
        return InsertPlaceholderSlide<CPlaceholderSlideDesignerV2>(
            presentationId, *metadata, *position, slideId,
            [&c, &d](const CPlaceholderSlideDesignerV2& designer) {
                designer.ResetSlideBackground(d.slideBackgroundColor);
                designer.InsertInteractionImage(d.interactionType, c.interactionImagePath, std::nullopt);
                if (d.title)
                    designer.InsertTitle(*d.title);
                // The info icon belongs to the footer and is inserted only along with it; its path
                // is ignored when the document has none.
                if (d.footer) {
                    designer.InsertFooter(*d.footer);
                    designer.InsertFooterInfoIcon(c.footerInfoIconPath);
                }
                if (d.corner)
                    designer.InsertCorner(*d.corner);
                designer.InsertTavitLogo(c.logoImagePath);
                if (c.hasTimeline)
                    designer.UpdateTimelineStepsForSlide(c.timelineStepsCount);
            });
    });
}

// Rewrites the tags of an existing slide and, on request, its timeline steps. The slide's shapes
// are not otherwise redrawn; the two content updates below do that.
HRESULT SidebarBridge_UpdatePlaceholderSlide_Native(uint64_t presentationId, int32_t slideId,
                                                    const TavitSlideMetadata* metadata,
                                                    uint32_t timelineStepsCount, bool rebuildTimeline) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!metadata)
            return E_INVALIDARG;
        // The count is looked at only when the timeline is to be rebuilt, so a caller that changes
        // just the tags may pass any number.
        if (IsStepCountRefused(rebuildTimeline, timelineStepsCount))
            return E_INVALIDARG;
        if (!IsUtf8(*metadata))
            return RefuseInput("SidebarBridge_UpdatePlaceholderSlide_Native", kNotUtf8);
        NATIVE_LOG_INFO(g_log_native, "SidebarBridge_UpdatePlaceholderSlide_Native slide id: %d", slideId);
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        // A slide that is gone is reported as E_ABORT here, while the content updates return
        // E_SLIDE_NOT_FOUND for the same case; callers can tell them apart.
        const std::optional<CSlide> slide = presentation->Slides().FindBySlideID(slideId);
        if (!slide)
            return E_ABORT;
        // Both layouts keep their tags and animate their tagged title alike.
        const CPlaceholderSlideDesignerV2 designer(*slide);
        // Tags go first: if they are refused, the call ends with the old timeline still in place.
        // If building the steps then throws, the new tags stay.
        if (const HRESULT hr = designer.SaveTavitDataToSlide(metadata); FAILED(hr))
            return hr;
        if (rebuildTimeline)
            designer.UpdateTimelineStepsForSlide(timelineStepsCount);
        return S_OK;
    });
}

// Changes only what is given: a null title leaves the title alone, and a null interaction type
// leaves the image alone. If both are null, the call checks that the slide exists and returns
// S_OK.
HRESULT SidebarBridge_UpdatePlaceholderSlideContentV1_Native(uint64_t presentationId, int32_t slideId,
                                                             const PlaceholderSlideContentUpdateV1* update) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!update)
            return E_INVALIDARG;
        // The type decides whether the image is replaced, and the replacement needs a file, so a
        // type without a path is refused. A path without a type is accepted and not used.
        if (update->interactionType && !update->interactionImagePath)
            return E_INVALIDARG;
        if (!AllUtf8({update->title, update->interactionType, update->interactionImagePath}))
            return RefuseInput("SidebarBridge_UpdatePlaceholderSlideContentV1_Native", kNotUtf8);
        NATIVE_LOG_INFO(g_log_native, "SidebarBridge_UpdatePlaceholderSlideContentV1_Native slide id: %d",
                        slideId);
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        const std::optional<CSlide> slide = presentation->Slides().FindBySlideID(slideId);
        if (!slide)
            return E_SLIDE_NOT_FOUND;
        const CPlaceholderSlideDesignerV1 designer(*slide);
        if (update->title)
            designer.UpdateTitle(update->title, update->titleLength);
        if (update->interactionType)
            designer.UpdateInteractionImage(update->interactionType, update->interactionImagePath);
        return S_OK;
    });
}

// Takes the same JSON document as the insert, but flags decide how much of it is applied.
HRESULT SidebarBridge_UpdatePlaceholderSlideContentV2_Native(uint64_t presentationId, int32_t slideId,
                                                             const PlaceholderSlideContentUpdateV2* update) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!update || !update->contentJson)
            return E_INVALIDARG;
        // The path may be null as long as the image is not to be replaced; AllUtf8 below lets that
        // null pass.
        if (update->updateInteractionImage && !update->interactionImagePath)
            return E_INVALIDARG;
        if (!AllUtf8({update->interactionImagePath}))
            return RefuseInput("SidebarBridge_UpdatePlaceholderSlideContentV2_Native", kNotUtf8);
        const std::optional<json::PowerpointSlideContentV2> document = ReadContent(update->contentJson);
        if (!document)
            return E_FAIL;
        if (!HasValidTextRanges(*document))
            return RefuseInput("SidebarBridge_UpdatePlaceholderSlideContentV2_Native", kBadTextRange);
        NATIVE_LOG_INFO(g_log_native, "SidebarBridge_UpdatePlaceholderSlideContentV2_Native slide id: %d",
                        slideId);
        const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
        if (!presentation)
            return E_PRESENTATION_NOT_FOUND;
        const std::optional<CSlide> slide = presentation->Slides().FindBySlideID(slideId);
        if (!slide)
            return E_SLIDE_NOT_FOUND;
        const CPlaceholderSlideDesignerV2 designer(*slide);
        // Updating everything wins over the title flag, so the title is not written twice. With
        // the title flag alone, a document without a title leaves the slide's title unchanged.
        if (update->updateAll)
            designer.UpdateContent(*document);
        else if (update->updateTitle && document->title)
            designer.UpdateTitle(*document->title);
        // Stands apart from the choice above: the image is replaced on its own flag, so updateAll
        // by itself does not reach this call.
        if (update->updateInteractionImage)
            designer.UpdateInteractionImage(document->interactionType, update->interactionImagePath);
        return S_OK;
    });
}
