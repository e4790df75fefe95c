// The main code's single doorway to the native layer: static operations that lend their texts to one
// exported native for the duration of the call, check its HRESULT (negative is failure, every other value
// success), and turn the texts and records it hands back into main-code values, freeing each exactly once.
//
// Everything that calls a native runs on the main thread. A failed call ends in one log record; the
// operations that report by throwing throw NativeBridgeErrors after it, the others return nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/addin/imagescache/ImagesCacheInterface.h"
#include "tavit/addin/models/HostPresentation.h"
#include "tavit/addin/models/HostSlide.h"
#include "tavit/addin/models/PageListBounds.h"
#include "tavit/addin/models/PresentationTavitData.h"
#include "tavit/addin/models/SlideContent.h"
#include "tavit/addin/models/SlideContentUpdate.h"
#include "tavit/addin/models/SlideCurrentContent.h"
#include "tavit/addin/models/SlideInsertion.h"
#include "tavit/async/Task.h"
#include "tavit/log/Logger.h"
#include "tavit/native/exports/PresentationDataNatives.h"

namespace tavit::addin::bridges {

class NativeBridge {
  public:
    NativeBridge() = delete;

    // Labelled "NativeBridge"; made on first use and shared by every operation.
    static const platform::log::Logger& log();

    // The most elements a list from a page may hold (models/PageListBounds.h). Slide lists are also bounded
    // by the deck (below); these bounds come before any native call, so that no list costs PowerPoint's main
    // thread a native call or a log record per element.
    static constexpr std::size_t kMaximumTagsPerCall = models::kMaximumTagsPerCall;
    static constexpr std::size_t kMaximumSlidesPerCall = models::kMaximumSlidesPerCall;
    static constexpr std::size_t kMaximumInsertionsPerCall = models::kMaximumInsertionsPerCall;
    // The longest value a presentation tag may take, in bytes of UTF-8. PowerPoint keeps each value as one
    // text of the file's tags, written in one native call on the main thread; the pages' tags are ids and
    // short settings, and 32 KiB keeps a whole call of 256 tags within a page's 8 MiB body.
    static constexpr std::size_t kMaximumTagValueBytes = 32 * 1024;
    // The longest name a page may give a tag, in bytes of UTF-8: the add-in's names are short upper-case
    // words ("TAVIT_EVENT_UUID"), and a name is written, and compared with every name of the deck's tags, on
    // the main thread.
    static constexpr std::size_t kMaximumTagNameBytes = 256;
    // The longest text a page may have a placeholder slide show or keep (a title, a footer, a reminder,
    // speaker notes, and the slide's tag texts), as a tag's value; and the longest content document a
    // second-layout slide is drawn from, which holds several of them. A slide past either is refused whole,
    // and logged, before any of it is written; the call's other slides go on.
    static constexpr std::size_t kMaximumSlideTextBytes = kMaximumTagValueBytes;
    static constexpr std::size_t kMaximumSlideContentJsonBytes = 4 * kMaximumSlideTextBytes;
    // The longest timeline a slide may keep, in bytes of its JSON (its tag holds a third more, in Base64).
    // A step is a screen's name, a question's id and three flags, about 130 bytes: the most steps a timeline
    // may have (models::kMaximumTimelineSteps) take 192 bytes each, and one step may hold a text at the
    // bound. Each text of each step is a slide's text (kMaximumSlideTextBytes). A slide past either is
    // refused whole, and logged, before any of it is written.
    static constexpr std::size_t kMaximumTimelineJsonBytes = 192 * 1024;
    // The most time the operations below that work through a page's list take of PowerPoint's main thread in
    // one go: past it, the rest of the list goes on in a later turn of the main loop, behind what was queued
    // there meanwhile (platform/async/Turns.h). Half of the 100 ms a call may hold the main loop, so that one
    // element's natives (a slide's tags and animations: about 0.2 ms) never take a turn past it. A slide
    // removed or a presentation closed between two turns is what the next native call finds, as it would
    // be on any call; a task stopped between two turns (its host API ended, the add-in's end) throws
    // TaskCancelled before any more native call.
    static constexpr std::chrono::milliseconds kMainLoopTurn{50};
    using TurnLength = std::chrono::steady_clock::duration;

    // A list of `count` elements longer than `maximum` is refused whole: one error record naming `what` the
    // list holds, then std::length_error with the same text.
    static void refuseListsLongerThan(std::size_t count, std::size_t maximum, std::string_view what,
                                      const platform::log::LogSite& site);

    // Refuses the whole list when a name is longer than kMaximumTagNameBytes or a value longer than
    // kMaximumTagValueBytes: one error record (naming the tag of a value), then std::length_error with the
    // same text, before any tag is written.
    static void refuseTagsLongerThanTheirBounds(const std::map<std::string, std::string>& tags,
                                                const platform::log::LogSite& site);
    // The same for the names of tags to read or delete: the whole list is refused when one name is longer
    // than kMaximumTagNameBytes, before any native call for any of them.
    static void refuseTagNamesLongerThanTheBound(const std::vector<std::string>& names,
                                                 const platform::log::LogSite& site);

    // Presentation tags. Each throws NativeBridgeErrors when the native fails, and std::length_error
    // (logged) before it for a name longer than kMaximumTagNameBytes.
    static void addPresentationTag(std::uint64_t toPresentation, const std::string& tagName,
                                   const std::string& tagValue);
    static void deletePresentationTag(std::uint64_t fromPresentation, const std::string& tagName);
    // Absent for a tag the presentation does not have and for one whose value is empty.
    static std::optional<std::string> getPresentationTag(std::uint64_t fromPresentation,
                                                         const std::string& tagName);

    // The presentation's data, with its slides when asked; absent when the native fails.
    static std::optional<models::HostPresentation> getPresentationData(std::uint64_t fromPresentation,
                                                                       bool includeSlides);
    // The same for the presentation that a running slide-show window shows; the window is borrowed.
    static std::optional<models::HostPresentation> getPresentationData(IUnknown* fromSlideShow,
                                                                       bool includeSlides);
    // The same as getPresentationData(fromPresentation, includeSlides), with its slides read one native call
    // each, by SlideID, in turns of `turn` on the main executor: the same presentation, slides and log
    // records as one call over a deck that does not change meanwhile. The user may edit the deck between two
    // turns; the slides answered are the deck's at one moment, each once, in its order (the deck's SlideIDs
    // looked at before and after, and the slides it then holds read too). A slide whose read fails is logged
    // and left out.
    static platform::async::Task<std::optional<models::HostPresentation>> getPresentationDataInTurns(
        std::uint64_t fromPresentation, bool includeSlides, TurnLength turn = kMainLoopTurn);
    // The deck's text for the sidebar's page, the document VeVezovBridge_GetPresentationAiModelData_Native
    // writes in one call, read one slide per native call, by SlideID, in turns of `turn` on the main
    // executor, as the deck stood at one moment (as getPresentationDataInTurns). Absent when the deck cannot
    // be read, as in one call; a deck closed during the read ends it with one error record.
    static platform::async::Task<std::optional<std::string>> getPresentationAiModelDataInTurns(
        std::uint64_t fromPresentation, TurnLength turn = kMainLoopTurn);
    // Takes over every text of a record that a successful call filled (the record's texts, and those of
    // its slide records, are null afterwards); the slides block stays the caller's to free.
    static models::HostPresentation unwrapHostPresentationData(HostPresentationResult& result);

    // The slide id text of the web pages: the SlideID in decimal, and "@" and the Timestamp of the slide's
    // metadata tag when that tag decodes.
    static std::string getTavitSlideId(std::int32_t slideId, const std::optional<std::string>& metadata);
    // The SlideID before the first "@": an optional sign and ASCII digits within the signed 32-bit range,
    // nothing else; absent for any other text.
    static std::optional<std::int32_t> powerPointSlideId(std::string_view fromHostSlideId);

    // The local file of a placeholder slide's interaction image: the picture at the content's URL when the
    // cache can give it, else the interaction type's picture (whose file may not exist). Never throws.
    static platform::async::Task<std::string> interactionImagePath(
        models::SlideContent content, std::shared_ptr<imagescache::ImagesCacheInterface> cache);

    // Inserts the placeholder slides one after another, each with the layout version its content names,
    // sharing one images cache made for the call, and returns the SlideIDs (decimal) of the slides added,
    // in the order they were added. A failed or refused insertion is logged and the next one still runs;
    // nothing is rolled back and nothing is thrown but the task's cancellation. Run on the main executor, in
    // turns of `turn`.
    static platform::async::Task<std::vector<std::string>> insertSlides(
        std::uint64_t toPresentation, std::vector<models::SlideInsertion> insertions,
        imagescache::ImagesCacheFactory makeCache, TurnLength turn = kMainLoopTurn);

    // One placeholder slide of layout version 1 (drawn from texts) or 2 (drawn from the content JSON).
    // Appends the new slide's id to *insertedSlidesIds on success; a failed native call is logged and
    // appends nothing. Throws only when the slide's timeline, title or step count cannot be handed over.
    static platform::async::Task<void> insertPlaceholderSlideV1(
        std::uint64_t presentationId, models::SlideInsertion insertion,
        std::shared_ptr<imagescache::ImagesCacheInterface> cache,
        std::vector<std::string>* insertedSlidesIds);
    static platform::async::Task<void> insertPlaceholderSlideV2(
        std::uint64_t presentationId, models::SlideInsertion insertion,
        std::shared_ptr<imagescache::ImagesCacheInterface> cache,
        std::vector<std::string>* insertedSlidesIds);

    // Ties the presentation to an event and event section of the service (its tags). Throws
    // NativeBridgeErrors when the native fails, and std::length_error before it for a value longer than
    // kMaximumTagValueBytes (refuseTagsLongerThanTheirBounds).
    static void updatePresentation(std::uint64_t presentationId, const models::PresentationTavitData& update);

    // Rewrites the slide tags of each slide that brings a timeline or a keep-poll-active value (absent
    // fields leave their tags as they are) and, with a timeline, its animation steps. Each slide's failure
    // is logged and the next slide still runs; nothing is thrown but the refusal of a list longer than the
    // deck and the task's cancellation. Run on the main executor, in turns of `turn`.
    static platform::async::Task<void> updateSlides(std::uint64_t inPresentation,
                                                    std::vector<models::HostSlide> updates,
                                                    TurnLength turn = kMainLoopTurn);

    // The 1-based position of the slide whose SlideID reads `id` in decimal, byte for byte: a slide id
    // text with an "@" part names no slide here. Logs and throws NativeBridgeErrors when the native fails;
    // present whenever it returns.
    static std::optional<std::int64_t> getSlideIndexFromSlideId(std::uint64_t inPresentation,
                                                                const std::string& id);
    // The slide id text of the slide shown in the presentation's first document window; absent (and
    // logged) when the native fails.
    static std::optional<std::string> getCurrentSlideId(std::uint64_t fromPresentation);
    // The interaction type and title of each slide named, in order. An element without an id is left out;
    // an id that names no SlideID comes back alone; a failed native call leaves its slide out. The slides
    // answered are those the deck held at one moment, whatever the user edits between two turns. With
    // `isPeriodicPolling` the progress records stay silent, as the page asks every few seconds. Run on the
    // main executor, in turns of `turn`.
    static platform::async::Task<std::vector<models::SlideCurrentContent>> getSlidesContent(
        std::uint64_t fromPresentation, std::vector<models::HostSlideId> slides,
        bool withoutControlCharacters, bool isPeriodicPolling, TurnLength turn = kMainLoopTurn);
    // Deletes the slides named, one at a time, and returns how many went. A failure is logged and neither
    // stops the loop nor undoes earlier deletions. Run on the main executor, in turns of `turn`.
    static platform::async::Task<std::int64_t> removeSlides(std::uint64_t fromPresentation,
                                                            std::vector<std::string> slides,
                                                            TurnLength turn = kMainLoopTurn);

    // The running show, through its SlideShowWindow (borrowed for the call). The id of the slide on screen,
    // absent (and logged) when it cannot be read; the commands log a failure and report nothing.
    static std::optional<std::int32_t> getSlideShowCurrentSlideId(IUnknown* slideShowWindow);
    static void exitSlideShow(IUnknown* slideShowWindow);
    static void navigateSlideShowNext(IUnknown* slideShowWindow);
    static void navigateSlideShowPrevious(IUnknown* slideShowWindow);

    // The full names of the presentations open in PowerPoint, one line feed between two, exactly as the
    // native joins them (empty with none open); absent, and logged, when any name cannot be read.
    static std::optional<std::string> getOpenPresentationPathsRaw();
    // Asks PowerPoint to open the file; false, and logged, when it did not.
    static bool openPresentation(const std::string& path);

    // Redraws the content of placeholder slides, one after another with the layout version each names,
    // sharing one images cache made for the call. Failures are logged; nothing is thrown but the task's
    // cancellation. Run on the main executor, in turns of `turn`.
    static platform::async::Task<void> updateSlidesContent(std::uint64_t inPresentation,
                                                           std::vector<models::SlideContentUpdate> updates,
                                                           imagescache::ImagesCacheFactory makeCache,
                                                           TurnLength turn = kMainLoopTurn);
    // Layout 1: the title and the interaction picture, as `updateFields` names them.
    static platform::async::Task<void> updateSlideContentV1(
        std::uint64_t inPresentation, models::SlideContentUpdate slideUpdate,
        std::shared_ptr<imagescache::ImagesCacheInterface> cache);
    // Layout 2: the whole content, the title alone or the interaction picture, as `updateFields` names them.
    static platform::async::Task<void> updateSlideContentV2(
        std::uint64_t inPresentation, models::SlideContentUpdate slideUpdate,
        std::shared_ptr<imagescache::ImagesCacheInterface> cache);
};

}  // namespace tavit::addin::bridges
