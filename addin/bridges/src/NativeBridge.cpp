/*
 * Carries calls on presentations, slides and tags over to the exported natives and turns their
 * result records into models. Texts lent to a native stay owned by the caller's strings, while
 * texts a native returns are taken over with `adoptText` or freed here. Depending on the
 * operation, a failed HRESULT is thrown or is logged and answered with an empty value, so callers
 * have to know which kind they use. Work over many slides runs as coroutines that pause between
 * slides, and the deck may change during such a pause. The one-call read and the read in turns
 * share `presentationHead` and `slideOf`, which keeps their answers alike.
 */
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/bridges/BridgeLogText.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gsl/util>

#include "NativeCalls.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/models/TavitMetadata.h"
#include "tavit/async/Turns.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/DeckTextNatives.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/PlaceholderSlideNatives.h"
#include "tavit/native/exports/PresentationDataNatives.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/system/TimeZone.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::bridges {

namespace {

using detail::adoptText;
using detail::countOf;
using detail::logAndThrow;
using detail::logCaughtError;
using detail::logFailedCall;
using detail::refuseListsLongerThanTheDeck;
using detail::RepeatedFault;
using models::HostPresentation;
using models::HostSlide;
using models::SlideTimelineItem;
using platform::log::Level;
using platform::log::LogSite;

// The operations as their log records name them.
constexpr const char* kAddPresentationTag = "addPresentationTag(toPresentation:tagName:tagValue:)";
constexpr const char* kDeletePresentationTag = "deletePresentationTag(fromPresentation:tagName:)";
constexpr const char* kGetPresentationTag = "getPresentationTag(fromPresentation:tagName:)";
constexpr const char* kGetPresentationDataFromPresentation =
    "getPresentationData(fromPresentation:includeSlides:)";
// The two `getPresentationData` overloads differ here in their first label, so a log record tells
// which of them ran.
constexpr const char* kGetPresentationDataFromSlideShow = "getPresentationData(fromSlideShow:includeSlides:)";
// Also the site of the slide records that `getPresentationDataInTurns` logs, since it builds the
// same model without calling `unwrapHostPresentationData`.
constexpr const char* kUnwrapHostPresentationData = "unwrapHostPresentationData(_:)";
constexpr const char* kGetTavitSlideId = "getTavitSlideId(slideId:metadata:)";
constexpr const char* kUpdatePresentation = "updatePresentation(presentationId:update:)";
constexpr const char* kUpdateSlides = "updateSlides(inPresentation:updates:)";
constexpr const char* kGetSlideIndexFromSlideId = "getSlideIndexFromSlideId(inPresentation:id:)";
constexpr const char* kGetCurrentSlideId = "getCurrentSlideId(fromPresentation:)";
constexpr const char* kRemoveSlides = "removeSlides(fromPresentation:slides:)";
constexpr const char* kGetOpenPresentationPathsRaw = "getOpenPresentationPathsRaw()";
constexpr const char* kOpenPresentation = "openPresentation(path:)";

// Clears the slot before the text is freed, so a second release of the same slot is only a `free`
// of null. The clean-up handlers below rely on this when they pass over records whose texts were
// already taken.
void releaseText(char*& slot) noexcept {
    std::free(std::exchange(slot, nullptr));
}

// Frees whatever texts a slide record still holds. A text field added to `HostSlideResult` has to
// join this list and be taken over in `slideOf`, or it leaks.
void releaseTexts(HostSlideResult& slide) noexcept {
    for (char** slot : {&slide.id, &slide.type, &slide.metadata, &slide.title, &slide.pollUuid,
                        &slide.pollQuestionUuid, &slide.keepPollActive, &slide.timeline}) {
        releaseText(*slot);
    }
}

// The view borrows the vector's bytes and must not outlive it.
std::string_view asText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A tag text that is Base64, read as the JSON of T. Absent for a text that is not Base64 (nothing is
// logged: such a tag was never written by the add-in); a decoding failure is thrown.
template <class T>
std::optional<T> decodeBase64Json(const std::string& text) {
    const std::optional<std::vector<std::uint8_t>> bytes = platform::base64::decode(text);
    if (!bytes) {
        return std::nullopt;
    }
    return common::decodeJsonText<T>(asText(*bytes));
}

// The slide id text for a slide whose SlideID reads `slideId` in decimal.
std::string slideIdText(const std::string& slideId, const std::optional<std::string>& metadata,
                        const LogSite& site) {
    // A slide without metadata keeps its plain number, such as "256".
    if (!metadata) {
        return slideId;
    }
    try {
        // Metadata that decodes adds its timestamp: SlideID 256 with timestamp 17 becomes
        // "256@17". Text that is not Base64 falls through to the plain id without a log line.
        if (const auto decoded = decodeBase64Json<models::TavitMetadata>(*metadata)) {
            return slideId + "@" + std::to_string(decoded->Timestamp);
        }
    } catch (const std::exception& error) {
        // Broken metadata costs the slide only its timestamp. The error is logged and the plain id
        // returned, so one bad tag does not fail the whole read.
        logCaughtError(Level::error, "Unable to parse metadata value for slide " + slideId + ".", error,
                       site);
    }
    return slideId;
}

// Only `text` is lowered, so the second argument must already be in lower case. For "TRUE" against
// "true", 'T' - 'A' + 'a' gives 't', and so on for each letter.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) {
    // Equal lengths are also what keeps `lowerCase[i]` in range in the loop.
    if (text.size() != lowerCase.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char lowered = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lowered != lowerCase[i]) {
            return false;
        }
    }
    return true;
}

// "true" and "false" in any case; every other text is no value. Lower-casing cannot turn a non-ASCII
// character into a letter of either word, so comparing ASCII letters alone gives the same answer.
std::optional<bool> keepPollActiveValue(const std::optional<std::string>& text) {
    if (text && equalsIgnoringAsciiCase(*text, "true")) {
        return true;
    }
    if (text && equalsIgnoringAsciiCase(*text, "false")) {
        return false;
    }
    return std::nullopt;
}

// Common end of the reads that fill a `HostPresentationResult`. It logs a failure under `subject`
// and answers with nothing; on success it unwraps the record and frees the slides block. The
// record must not be used for its slides or texts afterwards.
std::optional<HostPresentation> finishPresentationData(HRESULT hr, HostPresentationResult& result,
                                                       const std::string& subject, const LogSite& site) {
    if (FAILED(hr)) {
        // Nothing in the record is the bridge's after a failed call.
        if (hr == native::E_PRESENTATION_TAGS_NOT_FOUND) {
            logFailedCall(Level::warning,
                          "Presentation tags are temporarily unavailable for presentation " + subject + ".",
                          hr, site);
        } else {
            logFailedCall(Level::error, "Failed to get presentation data for presentation " + subject + ".",
                          hr, site);
        }
        return std::nullopt;
    }
    // Runs after the return value has been built. By then `unwrapHostPresentationData` has
    // released the texts inside the slide records, which it could not reach if the block were
    // freed first.
    const auto releaseSlides = gsl::finally([&result] {
        std::free(result.slides);
        result.slides = nullptr;
    });
    return NativeBridge::unwrapHostPresentationData(result);
}

// The refusal of a tag name past its bound. Not quoted: the name is what is too long.
std::string tagNameRefusal(std::size_t bytes) {
    return "Refused a tag name of " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(NativeBridge::kMaximumTagNameBytes) + " a tag's name may hold.";
}

// A name past its bound goes to no native: one line, then std::length_error.
void refuseTagNameLongerThanTheBound(const std::string& name, const LogSite& site) {
    if (name.size() <= NativeBridge::kMaximumTagNameBytes) {
        return;
    }
    const std::string text = tagNameRefusal(name.size());
    NativeBridge::log().error(text, {}, site);
    throw std::length_error(text);
}

// A text lent to a native, or null for no value.
const char* textOrNull(const std::optional<std::string>& text) {
    // The pointer borrows from the optional's string and is good only while that string lives
    // unchanged. A present but empty text gives a pointer to an empty string, not null, so the
    // native can tell it from an absent one.
    return text ? text->c_str() : nullptr;
}

// The slide-metadata write of one slide: present fields become tags, absent ones stay as they are.
void writeSlideMetadata(std::uint64_t presentationId, std::int32_t slideId,
                        const detail::SlideTagTexts& texts, bool hasTimeline) {
    const LogSite site = LogSite::named(kUpdateSlides);
    // The struct holds borrowed pointers into `texts`, which the caller keeps alive until the
    // native has returned.
    const TavitSlideMetadata metadata{textOrNull(texts.type), textOrNull(texts.pollUuid),
                                      textOrNull(texts.pollQuestionUuid), textOrNull(texts.keepPollActive),
                                      textOrNull(texts.timeline)};
    const HRESULT hr = SidebarBridge_UpdatePlaceholderSlide_Native(presentationId, slideId, &metadata,
                                                                   texts.timelineSteps, hasTimeline);
    if (FAILED(hr)) {
        // Logged but not thrown, so `updateSlides` goes on with the next slide.
        logFailedCall(Level::error, "updateSlides: Failed to insert slide.", hr, site);
        return;
    }
    NativeBridge::log().info("SidebarBridge_UpdatePlaceholderSlide_Native: S_OK", {}, site);
}

// The presentation's own fields, taken over from the record (its texts are null afterwards).
HostPresentation presentationHead(HostPresentationResult& result) {
    HostPresentation presentation;
    presentation.id = adoptText(result.presentationId);
    if (presentation.id == "00000000-0000-0000-0000-000000000000") {
        presentation.id.reset();
    }
    presentation.eventUuid = adoptText(result.eventUuid);
    presentation.eventSectionUuid = adoptText(result.eventSectionUuid);
    // Unlike the other texts of the head, the name gets a fallback, so the model has a name even
    // when the record has none.
    presentation.name = adoptText(result.name).value_or("(missing file name)");
    presentation.backgroundColor = adoptText(result.backgroundColor);
    presentation.supportedFileFormat = result.supportedFileFormat;
    return presentation;
}

// Takes over the texts of the slide record at `index` (0-based) and makes the slide; absent, and logged,
// for a record without id.
std::optional<HostSlide> slideOf(HostSlideResult& record, std::int64_t index, const LogSite& site) {
    // All eight texts are taken over before the id is looked at. A record refused for its missing
    // id therefore leaves nothing to free.
    const std::optional<std::string> id = adoptText(record.id);
    std::optional<std::string> type = adoptText(record.type);
    const std::optional<std::string> metadata = adoptText(record.metadata);
    std::optional<std::string> title = adoptText(record.title);
    std::optional<std::string> pollUuid = adoptText(record.pollUuid);
    std::optional<std::string> pollQuestionUuid = adoptText(record.pollQuestionUuid);
    const std::optional<std::string> keepPollActive = adoptText(record.keepPollActive);
    const std::optional<std::string> timeline = adoptText(record.timeline);
    if (!id) {
        NativeBridge::log().error("Slide at position " + std::to_string(index) + " is missing id value.", {},
                                  site);
        return std::nullopt;
    }

    HostSlide slide;
    // From here on the slide carries the combined id, with the timestamp if the metadata gave one,
    // and the log line for a bad timeline quotes that form.
    slide.id = slideIdText(*id, metadata, site);
    slide.type = std::move(type);
    slide.title = std::move(title);
    slide.pollUuid = std::move(pollUuid);
    slide.pollQuestionUuid = std::move(pollQuestionUuid);
    slide.keepPollActive = keepPollActiveValue(keepPollActive);
    if (timeline) {
        try {
            // A text that is not Base64 leaves the timeline absent without a log line. One that is
            // Base64 but does not decode as JSON is logged below, and the slide is still returned
            // without its timeline.
            slide.timeline = decodeBase64Json<std::vector<SlideTimelineItem>>(*timeline);
        } catch (const std::exception& error) {
            logCaughtError(
                Level::error,
                "Unable to parse timeline value for slide " + platform::text::quote(slide.id) + ".", error,
                site);
        }
    }
    return slide;
}

// The same, appended; false for a record without id, which ends the slides.
bool appendSlide(HostPresentation& presentation, HostSlideResult& record, std::int64_t index,
                 const LogSite& site) {
    std::optional<HostSlide> slide = slideOf(record, index, site);
    if (!slide) {
        return false;
    }
    presentation.slides.push_back(std::move(*slide));
    return true;
}

}  // namespace

const platform::log::Logger& NativeBridge::log() {
    // Built on the first call and shared by later ones. Initialising a local static is thread-safe
    // in C++, so the first call may come from more than one thread at once.
    static const platform::log::Logger logger("NativeBridge");
    return logger;
}

void NativeBridge::addPresentationTag(std::uint64_t toPresentation, const std::string& tagName,
                                      const std::string& tagValue) {
    refuseTagNameLongerThanTheBound(tagName, LogSite::named(kAddPresentationTag));
    // The struct only lends the two strings to the native for this call.
    const PresentationTagArgs args{tagName.c_str(), tagValue.c_str()};
    const HRESULT hr = SidebarBridge_AddPresentationTag_Native(toPresentation, &args);
    if (FAILED(hr)) {
        // Failure of a tag operation is thrown rather than returned, so a normal return means the
        // native reported success.
        logAndThrow("Failed to add tag " + platform::text::quote(tagName) + " to presentation " +
                        models::PresentationId{toPresentation}.description() + ".",
                    hr, LogSite::named(kAddPresentationTag));
    }
}

void NativeBridge::deletePresentationTag(std::uint64_t fromPresentation, const std::string& tagName) {
    refuseTagNameLongerThanTheBound(tagName, LogSite::named(kDeletePresentationTag));
    // Deleting uses the same argument struct as adding; there is no value to hand over, so that
    // pointer is null.
    const PresentationTagArgs args{tagName.c_str(), nullptr};
    const HRESULT hr = SidebarBridge_DeletePresentationTag_Native(fromPresentation, &args);
    if (FAILED(hr)) {
        logAndThrow("Failed to delete tag " + platform::text::quote(tagName) + " from presentation " +
                        models::PresentationId{fromPresentation}.description() + ".",
                    hr, LogSite::named(kDeletePresentationTag));
    }
}

std::optional<std::string> NativeBridge::getPresentationTag(std::uint64_t fromPresentation,
                                                            const std::string& tagName) {
    refuseTagNameLongerThanTheBound(tagName, LogSite::named(kGetPresentationTag));
    const PresentationTagArgs args{tagName.c_str(), nullptr};
    // Receives a text allocated by the native, which `adoptText` takes over on success.
    char* value = nullptr;
    const HRESULT hr = SidebarBridge_GetPresentationTag_Native(fromPresentation, &args, &value);
    if (FAILED(hr)) {
        // A failed native writes no text, so the slot is neither read nor freed.
        logAndThrow("Failed to get tag " + platform::text::quote(tagName) + " from presentation " +
                        models::PresentationId{fromPresentation}.description() + ".",
                    hr, LogSite::named(kGetPresentationTag));
    }
    return adoptText(value);
}

std::optional<HostPresentation> NativeBridge::getPresentationData(std::uint64_t fromPresentation,
                                                                  bool includeSlides) {
    // Zeroed first, so fields the native leaves alone read as null or zero, which the unwrapping
    // treats as absent texts and no slides.
    HostPresentationResult result{};
    const HRESULT hr = SidebarBridge_GetPresentationData_Native(fromPresentation, includeSlides, &result);
    return finishPresentationData(hr, result, models::PresentationId{fromPresentation}.description(),
                                  LogSite::named(kGetPresentationDataFromPresentation));
}

std::optional<HostPresentation> NativeBridge::getPresentationData(IUnknown* fromSlideShow,
                                                                  bool includeSlides) {
    HostPresentationResult result{};
    const HRESULT hr =
        SidebarBridge_GetPresentationFromSlideShowWindow_Native(fromSlideShow, includeSlides, &result);
    // No presentation id is at hand here, so the log line names the window by its pointer instead.
    return finishPresentationData(hr, result, pointerText(fromSlideShow),
                                  LogSite::named(kGetPresentationDataFromSlideShow));
}

platform::async::Task<std::optional<HostPresentation>> NativeBridge::getPresentationDataInTurns(
    std::uint64_t fromPresentation, bool includeSlides, TurnLength turn) {
    // The presentation's own fields take a single native call, so there is nothing to spread over
    // turns.
    if (!includeSlides) {
        co_return getPresentationData(fromPresentation, false);
    }
    const std::string subject = models::PresentationId{fromPresentation}.description();
    const LogSite readSite = LogSite::named(kGetPresentationDataFromPresentation);
    HostPresentationResult head{};
    // The first call fetches the presentation's own fields without slides; the slides follow one
    // by one, each in its own native call.
    HRESULT hr = SidebarBridge_GetPresentationData_Native(fromPresentation, false, &head);
    // The deck's slides at the call's start.
    std::vector<std::int32_t> order;
    if (SUCCEEDED(hr)) {
        hr = detail::readSlideIds(fromPresentation, order);
        if (FAILED(hr)) {
            // The head was read but the slide ids were not. Its texts have to be freed here,
            // because `finishPresentationData` does not touch the record once `hr` is a failure.
            native::FreeHostPresentationResult(&head);
        }
    }
    if (FAILED(hr)) {
        co_return finishPresentationData(hr, head, subject, readSite);
    }
    const LogSite site = LogSite::named(kUnwrapHostPresentationData);
    // Takes over the head's texts before the first suspension, so they are owned by the model if
    // the coroutine ends early during the slide reads.
    HostPresentation presentation = presentationHead(head);
    log().debug([&] { return "Slides count is " + std::to_string(order.size()); }, {}, site);
    // Each slide read so far, by SlideID: absent for one whose read failed (left out of the answer).
    std::unordered_map<std::int32_t, std::optional<HostSlide>> read;
    // One budget serves the whole read, so the turn length limits the work between pauses and not
    // the work for a single slide.
    platform::async::TurnBudget turns(turn);
    hr = co_await detail::readDeckAtOneMoment(
        fromPresentation, order, read, turns,
        [&](std::int32_t slideId, std::size_t position) -> HRESULT {
            HostSlideResult record{};
            // Frees what is left of the record on each way out of the lambda. After `slideOf` has
            // taken the texts over, the slots are null and this does nothing.
            const auto releaseRecord = gsl::finally([&record] { releaseTexts(record); });
            const HRESULT slideHr =
                SidebarBridge_GetPresentationSlideById_Native(fromPresentation, slideId, &record);
            // A vanished slide or deck is handed back to `readDeckAtOneMoment` without a log line
            // or an entry in `read`, since it concerns the state of the deck and not the content
            // of this slide.
            if (slideHr == native::E_SLIDE_NOT_FOUND || slideHr == native::E_PRESENTATION_NOT_FOUND) {
                return slideHr;
            }
            if (FAILED(slideHr)) {
                logFailedCall(Level::error, "Failed to read slide " + std::to_string(slideId) + ".", slideHr,
                              site);
                // The empty entry marks the slide as tried, and S_OK lets the read go on. One
                // unreadable slide is thus missing from the answer instead of failing the whole
                // deck.
                read.emplace(slideId, std::nullopt);
                return S_OK;
            }
            // A record without id gives an empty entry here and only that slide is left out,
            // whereas in `unwrapHostPresentationData` it ends the list.
            read.emplace(slideId, slideOf(record, static_cast<std::int64_t>(position), site));
            return S_OK;
        },
        [&](int looks) {
            log().warning(
                "The deck changed at every one of " + std::to_string(looks) +
                    " looks while it was read: its slides are those of the last look, as far as they "
                    "were read.",
                {}, site);
        });
    if (FAILED(hr)) {
        // The deck went (closed) during the read: the answer is that of a presentation that is not open, with
        // one line, not one per slide left.
        HostPresentationResult none{};
        // The head's texts already belong to `presentation`, so an empty record goes in; only `hr`
        // and the subject matter on this path.
        co_return finishPresentationData(hr, none, subject, readSite);
    }
    presentation.slides.reserve(order.size());
    // The map has no order of its own, so the deck's order is restored from the id list. With
    // order 258, 256, 257 and a failed read of 256, the answer holds 258 and then 257.
    for (const std::int32_t slideId : order) {
        if (const auto found = read.find(slideId); found != read.end() && found->second) {
            presentation.slides.push_back(std::move(*found->second));
        }
    }
    presentation.timezone = platform::system::current_time_zone_identifier();
    co_return presentation;
}

// Takes over or frees the texts in the record but not the slides block itself, which stays with
// the caller; `finishPresentationData` frees it.
HostPresentation NativeBridge::unwrapHostPresentationData(HostPresentationResult& result) {
    const LogSite site = LogSite::named(kUnwrapHostPresentationData);
    // A negative count, or a count without a block, is read as no slides.
    const std::int64_t slideCount =
        result.slides != nullptr && result.slidesCount > 0 ? result.slidesCount : 0;
    // Texts the loop does not reach (after a record without id, or after a throw) are freed unread.
    const auto releaseTheRest = gsl::finally([&result, slideCount] {
        // Covers the whole block, including records already read, whose slots are null by now.
        for (std::int64_t index = 0; index < slideCount; ++index) {
            releaseTexts(result.slides[index]);
        }
    });

    HostPresentation presentation = presentationHead(result);
    // Logs the count as the native gave it, before a negative count or a missing block is read as
    // zero, so the line may differ from the number of slides returned.
    log().debug([&] { return "Slides count is " + std::to_string(result.slidesCount); }, {}, site);
    for (std::int64_t index = 0; index < slideCount; ++index) {
        if (!appendSlide(presentation, result.slides[index], index, site)) {
            // The first record without id ends the list. With five records and no id in the third,
            // the answer holds the first two, and the texts of the last two are freed by
            // `releaseTheRest`.
            break;
        }
    }

    presentation.timezone = platform::system::current_time_zone_identifier();
    return presentation;
}

std::string NativeBridge::getTavitSlideId(std::int32_t slideId, const std::optional<std::string>& metadata) {
    // Goes through the same helper as the deck reads, so an id made here matches the one a deck
    // read gives for the same slide and metadata.
    return slideIdText(std::to_string(slideId), metadata, LogSite::named(kGetTavitSlideId));
}

std::optional<std::int32_t> NativeBridge::powerPointSlideId(std::string_view fromHostSlideId) {
    return models::powerPointSlideId(fromHostSlideId);
}

void NativeBridge::refuseListsLongerThan(std::size_t count, std::size_t maximum, std::string_view what,
                                         const LogSite& site) {
    // A list of exactly `maximum` entries still passes; one more is logged and then refused with
    // `std::length_error`.
    if (count <= maximum) {
        return;
    }
    std::string text = "Refused a list of " + std::to_string(count) + " ";
    text += what;
    text += ", more than the " + std::to_string(maximum) + " one call may carry.";
    log().error(text, {}, site);
    throw std::length_error(text);
}

// Checks the pairs in the map's order and throws at the first one past a bound. Call it before the
// native, so that a refused set writes none of its tags.
void NativeBridge::refuseTagsLongerThanTheirBounds(const std::map<std::string, std::string>& tags,
                                                   const LogSite& site) {
    for (const auto& [name, value] : tags) {
        std::string text;
        // The name is checked before the value. A pair that breaks both bounds is reported for its
        // name alone, and the branch below can quote the name because it is known to be within its
        // bound.
        if (name.size() > kMaximumTagNameBytes) {
            text = tagNameRefusal(name.size());
        } else if (value.size() > kMaximumTagValueBytes) {
            text = "Refused the value of tag " + platform::text::quote(name) + ": " +
                   std::to_string(value.size()) + " bytes, more than the " +
                   std::to_string(kMaximumTagValueBytes) + " a tag's value may hold.";
        } else {
            continue;
        }
        log().error(text, {}, site);
        throw std::length_error(text);
    }
}

void NativeBridge::refuseTagNamesLongerThanTheBound(const std::vector<std::string>& names,
                                                    const LogSite& site) {
    for (const std::string& name : names) {
        // Throws at the first name past the bound, so later names are not looked at and one
        // refused list gives one log line.
        refuseTagNameLongerThanTheBound(name, site);
    }
}

void NativeBridge::updatePresentation(std::uint64_t presentationId,
                                      const models::PresentationTavitData& update) {
    // Both values become tags of the deck.
    refuseTagsLongerThanTheirBounds(
        {{native::CPlaceholderSlideTags::TAVIT_EVENT_UUID, update.eventUuid},
         {native::CPlaceholderSlideTags::TAVIT_EVENT_SECTION_UUID, update.eventSectionUuid}},
        LogSite::named(kUpdatePresentation));
    // Built only after both values passed their bounds. The pointers borrow from `update`, which
    // lives through the call.
    const PresentationUpdateArgs args{update.eventUuid.c_str(), update.eventSectionUuid.c_str()};
    const HRESULT hr = SidebarBridge_UpdatePresentation_Native(presentationId, &args);
    if (FAILED(hr)) {
        logAndThrow("updatePresentation: Failed to update presentation.", hr,
                    LogSite::named(kUpdatePresentation));
    }
}

// The list is taken by value because the coroutine suspends between slides, and a reference to the
// caller's list could dangle by the time it resumes.
platform::async::Task<void> NativeBridge::updateSlides(std::uint64_t inPresentation,
                                                       std::vector<models::HostSlide> updates,
                                                       TurnLength turn) {
    const LogSite site = LogSite::named(kUpdateSlides);
    // Refuses an overlong list as a whole before the first slide is written; faults found later in
    // the loop cost only the slide concerned.
    refuseListsLongerThanTheDeck(
        inPresentation, updates, [](const HostSlide& slide) { return &slide.id; }, site);
    // Only a timeline or a keepPollActive value makes a slide worth writing. Its type and poll ids
    // are written along with those but do not cause a write on their own.
    const auto skipped = [](const HostSlide& slide) { return !slide.timeline && !slide.keepPollActive; };
    // The faults are counted before the loop so that each `RepeatedFault` knows how many to
    // expect. Its `line` may give nothing, and then nothing is logged for that slide.
    RepeatedFault skipping(countOf(updates, skipped));
    // Skipped slides are left out of this count, because the loop passes over them before it tries
    // to convert their ids. The order of the two tests in the loop must stay in step with this.
    RepeatedFault unconvertible(countOf(
        updates, [&](const HostSlide& slide) { return !skipped(slide) && !powerPointSlideId(slide.id); }));
    platform::async::TurnBudget turns(turn);
    for (const HostSlide& slide : updates) {
        // The coroutine may be suspended here, before a slide is touched and not halfway through
        // one. Slides written earlier stay written if the deck changes or closes in between.
        co_await turns.pace();
        // Built only when a handler takes debug records.
        log().debug(
            [&] {
                const std::size_t steps = slide.timeline ? slide.timeline->size() : 0;
                return "Updating slide " + platform::text::quote(slide.id) + " with timeline steps count " +
                       std::to_string(steps) + ".";
            },
            {}, site);
        if (skipped(slide)) {
            if (auto line = skipping.line("Slide " + platform::text::quote(slide.id) +
                                          " has no metadata updates defined. Skipping the slide.")) {
                log().debug(*line, {}, site);
            }
            continue;
        }
        // The native addresses a slide by its numeric SlideID, not by the id text that
        // `slideIdText` builds.
        const std::optional<std::int32_t> slideId = powerPointSlideId(slide.id);
        if (!slideId) {
            if (auto line = unconvertible.line("Failed to convert slide ID from '" +
                                               platform::text::quote(slide.id) + "' to PowerPoint value.")) {
                log().error(*line, {}, site);
            }
            continue;
        }
        // Every text a slide's tags take, at every depth, is bounded before any of them is written.
        std::optional<platform::Result<detail::SlideTagTexts, detail::TextPastTheBound>> texts;
        try {
            // An exception while the texts are built is caught for this slide alone, and the rest
            // of the list is still updated.
            texts.emplace(detail::slideTagTexts(slide.type, slide.pollUuid, slide.pollQuestionUuid,
                                                slide.keepPollActive, slide.timeline));
        } catch (const std::exception& error) {
            logCaughtError(Level::error,
                           "updateSlides: Failed to update slide " + platform::text::quote(slide.id) + ".",
                           error, site);
            continue;
        }
        // The optional is filled at this point; the test is on the `Result` inside it, which holds
        // either the texts or the one that was too long.
        if (!*texts) {
            log().error("updateSlides: Refused slide " + platform::text::quote(slide.id) + ": " +
                            texts->error().describe("a tag's value may hold."),
                        {}, site);
            continue;
        }
        // The double dereference goes through the optional and then the `Result`. The last
        // argument tells an empty timeline, which is still a value and passes true, from an absent
        // one, which passes false.
        writeSlideMetadata(inPresentation, *slideId, **texts, slide.timeline.has_value());
    }
}

std::optional<std::int64_t> NativeBridge::getSlideIndexFromSlideId(std::uint64_t inPresentation,
                                                                   const std::string& id) {
    // The text goes over whole: the native compares it with decimal SlideIDs, so "256@17" finds nothing.
    const char* slideId = id.c_str();
    std::int32_t index = 0;
    const HRESULT hr = VeVezovBridge_GetSlideIndexFromSlideId_Native(inPresentation, &slideId, &index);
    // An id that is not found or another failure leaves as an exception, not as an empty optional.
    // A normal return therefore holds an index, widened to 64 bits.
    if (FAILED(hr)) {
        logAndThrow("Unable to get slide index for a slide id '" + platform::text::quote(id) + "'.", hr,
                    LogSite::named(kGetSlideIndexFromSlideId));
    }
    return std::int64_t{index};
}

std::optional<std::string> NativeBridge::getCurrentSlideId(std::uint64_t fromPresentation) {
    SlideSelectionResult result{};
    const HRESULT hr = SidebarBridge_GetCurrentSlideId_Native(fromPresentation, &result);
    if (FAILED(hr)) {
        logFailedCall(Level::error, "Failed to get current slide id.", hr,
                      LogSite::named(kGetCurrentSlideId));
        // The record is not read after a failure, and the caller gets no id instead of an
        // exception.
        return std::nullopt;
    }
    // Takes over the metadata text, so it is released whether or not it decodes. The id then comes
    // out in the form the deck reads use, with the timestamp when there is one.
    const std::optional<std::string> metadata = adoptText(result.metadata);
    return getTavitSlideId(result.slideId, metadata);
}

platform::async::Task<std::int64_t> NativeBridge::removeSlides(std::uint64_t fromPresentation,
                                                               std::vector<std::string> slides,
                                                               TurnLength turn) {
    const LogSite site = LogSite::named(kRemoveSlides);
    // A slide goes once: repeated ids are dropped, keeping the first.
    std::vector<std::string> distinct;
    // The views point into `slides`, which is not changed while the set lives. Views into
    // `distinct` could dangle when that vector grows and moves its strings.
    std::unordered_set<std::string_view> seen;
    for (const std::string& text : slides) {
        // `second` is true only for a text not met before. The list "256", "257", "256" becomes
        // "256", "257", and the warning below reports 1 dropped of 3.
        if (seen.insert(text).second) {
            distinct.push_back(text);
        }
    }
    // Checked after the repeats are gone, so they do not count against the limit, and before the
    // first removal, so a refused list removes nothing.
    refuseListsLongerThanTheDeck(
        fromPresentation, distinct, [](const std::string& text) { return &text; }, site);
    if (distinct.size() < slides.size()) {
        log().warning("Dropped " + std::to_string(slides.size() - distinct.size()) +
                          " repeated slide ids of " + std::to_string(slides.size()) + ".",
                      {}, site);
    }
    std::int64_t removed = 0;
    // Counted over the distinct ids, the same list the loop walks, so the expected number of
    // faults agrees with those met.
    RepeatedFault unconvertible(
        countOf(distinct, [](const std::string& text) { return !powerPointSlideId(text); }));
    platform::async::TurnBudget turns(turn);
    for (const std::string& text : distinct) {
        // The deck may change during this pause. Each slide is removed by its SlideID and not by
        // position, so earlier removals do not shift the target.
        co_await turns.pace();
        const std::optional<std::int32_t> slideId = powerPointSlideId(text);
        if (!slideId) {
            if (auto line = unconvertible.line("Unable to convert slide id " + platform::text::quote(text) +
                                               " to PowerPoint value.")) {
                log().error(*line, {}, site);
            }
            continue;
        }
        const HRESULT hr = SidebarBridge_RemoveSlideById_Native(fromPresentation, *slideId);
        if (FAILED(hr)) {
            // A slide that cannot be removed is logged and left out of the count, and the loop
            // goes on. Removals already made are not undone.
            logFailedCall(Level::error, "Failed to delete slide " + std::to_string(*slideId) + ".", hr, site);
            continue;
        }
        ++removed;
    }
    // Counts successful removals only, so it can be lower than the number of ids passed in.
    co_return removed;
}

std::optional<std::string> NativeBridge::getOpenPresentationPathsRaw() {
    char* paths = nullptr;
    const HRESULT hr = Bridge_GetOpenPresentationPathsNative(&paths);
    if (FAILED(hr)) {
        // A failed native leaves the text null: there is nothing to free.
        logFailedCall(Level::error, "Failed to get open presentation paths.", hr,
                      LogSite::named(kGetOpenPresentationPathsRaw));
        return std::nullopt;
    }
    // Hands the text on as the native wrote it, without parsing; `adoptText` takes over the
    // allocation.
    return adoptText(paths);
}

bool NativeBridge::openPresentation(const std::string& path) {
    const HRESULT hr = Bridge_OpenPresentationByPathNative(path.c_str());
    if (FAILED(hr)) {
        // The path is not part of the log line. The caller learns of the failure through the false
        // result and not through an exception.
        logFailedCall(Level::error, "Failed to open presentation by path.", hr,
                      LogSite::named(kOpenPresentation));
        return false;
    }
    return true;
}

}  // namespace tavit::addin::bridges
