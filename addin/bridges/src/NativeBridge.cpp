#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/bridges/BridgeLogText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gsl/util>

#include "tavit/addin/bridges/NativeBridgeErrors.h"
#include "tavit/addin/models/HresultValue.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/models/TavitMetadata.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/DeckTextNatives.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/PlaceholderSlideNatives.h"
#include "tavit/native/exports/PresentationDataNatives.h"
#include "tavit/native/exports/SlideShowNatives.h"
#include "tavit/system/TimeZone.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Graphemes.h"

namespace tavit::addin::bridges {

namespace {

using common::logmeta::LoggerMetadataKey;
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
constexpr const char* kGetPresentationDataFromSlideShow = "getPresentationData(fromSlideShow:includeSlides:)";
constexpr const char* kUnwrapHostPresentationData = "unwrapHostPresentationData(_:)";
constexpr const char* kGetTavitSlideId = "getTavitSlideId(slideId:metadata:)";
constexpr const char* kInteractionImagePath = "interactionImagePath(for:cache:)";
constexpr const char* kInsertSlides = "insertSlides(toPresentation:insertions:)";
constexpr const char* kInsertPlaceholderSlideV1 =
    "insertPlaceholderSlideV1(presentationId:insertion:cache:insertedSlidesIds:)";
constexpr const char* kInsertPlaceholderSlideV2 =
    "insertPlaceholderSlideV2(presentationId:insertion:cache:insertedSlidesIds:)";

constexpr const char* kUpdatePresentation = "updatePresentation(presentationId:update:)";
constexpr const char* kUpdateSlides = "updateSlides(inPresentation:updates:)";
constexpr const char* kUpdateSlidesContent = "updateSlidesContent(inPresentation:updates:)";
constexpr const char* kUpdateSlideContentV1 = "updateSlideContentV1(inPresentation:slideUpdate:cache:)";
constexpr const char* kUpdateSlideContentV2 = "updateSlideContentV2(inPresentation:slideUpdate:cache:)";
constexpr const char* kGetSlideIndexFromSlideId = "getSlideIndexFromSlideId(inPresentation:id:)";
constexpr const char* kGetCurrentSlideId = "getCurrentSlideId(fromPresentation:)";
constexpr const char* kGetSlidesContent =
    "getSlidesContent(fromPresentation:slides:withoutControlCharacters:isPeriodicPolling:)";
constexpr const char* kRemoveSlides = "removeSlides(fromPresentation:slides:)";
constexpr const char* kGetSlideShowCurrentSlideId = "getSlideShowCurrentSlideId(slideShowWindow:)";
constexpr const char* kExitSlideShow = "exitSlideShow(slideShowWindow:)";
constexpr const char* kNavigateSlideShowNext = "navigateSlideShowNext(slideShowWindow:)";
constexpr const char* kNavigateSlideShowPrevious = "navigateSlideShowPrevious(slideShowWindow:)";
constexpr const char* kGetOpenPresentationPathsRaw = "getOpenPresentationPathsRaw()";
constexpr const char* kOpenPresentation = "openPresentation(path:)";

// Shown in a layout-1 reminder box when the page sends no reminder of its own.
constexpr const char* kDefaultReminderText =
    "Please download and install the Tavit app on all computers you use";

struct FreeDeleter {
    void operator()(char* text) const noexcept { std::free(text); }
};

// Takes a text a native handed out out of its slot: decoded (ill-formed UTF-8 becomes U+FFFD), freed, and
// the slot left null so that nothing frees it again. Null is no value.
std::optional<std::string> adoptText(char*& slot) {
    const std::unique_ptr<char, FreeDeleter> owned(std::exchange(slot, nullptr));
    if (!owned) {
        return std::nullopt;
    }
    const std::string_view bytes(owned.get());
    if (platform::text::is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    return platform::text::utf16_to_utf8_lenient(platform::text::utf8_to_utf16_lenient(bytes));
}

void releaseText(char*& slot) noexcept {
    std::free(std::exchange(slot, nullptr));
}

void releaseTexts(HostSlideResult& slide) noexcept {
    for (char** slot : {&slide.id, &slide.type, &slide.metadata, &slide.title, &slide.pollUuid,
                        &slide.pollQuestionUuid, &slide.keepPollActive, &slide.timeline}) {
        releaseText(*slot);
    }
}

// A failed native call: one record with the code's printed name after the operation's own text.
void logFailedCall(Level level, const std::string& message, HRESULT hr, const LogSite& site) {
    const models::HresultValue code(hr);
    NativeBridge::log().log(level, message + " HRESULT=" + code.description(),
                            common::logmeta::metadata({{LoggerMetadataKey::hresult, code}}), site);
}

[[noreturn]] void logAndThrow(const std::string& message, HRESULT hr, const LogSite& site) {
    logFailedCall(Level::error, message, hr, site);
    throw NativeBridgeErrors::forFailedCall(hr);
}

// A list of slides from a page that names more slides than the presentation holds cannot name existing
// slides only: it is refused whole, with one log line, before a native call for any of its slides (each one
// that names no slide costs PowerPoint's main thread a search and an error record of its own). Only the
// elements whose id can name a SlideID count (`idOf` gives an element's id text, or null). When the slides
// cannot be counted the list goes ahead: each of its calls then fails, and says so, as before.
template <class List, class IdOf>
void refuseListsLongerThanTheDeck(std::uint64_t presentation, const List& list, IdOf idOf,
                                  const LogSite& site) {
    std::size_t listed = 0;
    for (const auto& element : list) {
        const std::string* id = idOf(element);
        if (id != nullptr && NativeBridge::powerPointSlideId(*id)) {
            ++listed;
        }
    }
    if (listed == 0) {
        return;
    }
    std::int64_t count = 0;
    if (FAILED(SidebarBridge_GetSlidesCount_Native(presentation, &count)) ||
        listed <= static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0))) {
        return;
    }
    const std::string text = "Refused a list of " + std::to_string(listed) +
                             " slides for a presentation of " + std::to_string(count) + " slides.";
    NativeBridge::log().error(text, {}, site);
    throw std::length_error(text);
}

void logCaughtError(Level level, const std::string& message, const std::exception& error,
                    const LogSite& site) {
    const std::string description = error.what();
    NativeBridge::log().log(level, message + " ERROR=" + description,
                            common::logmeta::metadata({{LoggerMetadataKey::error, description}}), site);
}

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
    if (!metadata) {
        return slideId;
    }
    try {
        if (const auto decoded = decodeBase64Json<models::TavitMetadata>(*metadata)) {
            return slideId + "@" + std::to_string(decoded->Timestamp);
        }
    } catch (const std::exception& error) {
        logCaughtError(Level::error, "Unable to parse metadata value for slide " + slideId + ".", error,
                       site);
    }
    return slideId;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) {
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
    const auto releaseSlides = gsl::finally([&result] {
        std::free(result.slides);
        result.slides = nullptr;
    });
    return NativeBridge::unwrapHostPresentationData(result);
}

// The timeline as the slide's timeline tag keeps it: the JSON array, then Base64. Throws EncodingError
// for a text JSON cannot carry.
std::string timelineTagText(const std::vector<SlideTimelineItem>& timeline) {
    const std::string json = common::JSONWriter{}.encode(timeline);
    return platform::base64::encode(std::vector<std::uint8_t>(json.begin(), json.end()));
}

std::uint32_t timelineStepsCount(const std::vector<SlideTimelineItem>& timeline) {
    if (!std::in_range<std::uint32_t>(timeline.size())) {
        throw std::length_error("The timeline has more steps than a slide can take.");
    }
    return static_cast<std::uint32_t>(timeline.size());
}

std::string keepPollActiveText(std::optional<bool> keepPollActive) {
    if (!keepPollActive) {
        return {};
    }
    return *keepPollActive ? "true" : "false";
}

// The title's length in characters as a reader counts them, which sets its font size.
std::int32_t titleLength(const std::string& title) {
    const std::size_t count = platform::text::count_graphemes(title);
    if (!std::in_range<std::int32_t>(count)) {
        throw std::length_error("The title has more characters than a slide title can take.");
    }
    return static_cast<std::int32_t>(count);
}

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string pathInFolder(const std::string& folder, std::string_view name) {
    return (std::filesystem::path(folder) / name).string();
}

// What an insertion of either layout hands over besides its drawing: the five slide tags (an absent
// value is the empty text, so every tag is written), the timeline flag and count, and the position.
struct InsertionTexts {
    std::string type;
    std::string pollUuid;
    std::string pollQuestionUuid;
    std::string keepPollActive;
    std::string timeline;
    std::string insertAfterSlideId;
    bool hasTimeline = false;
    std::uint32_t timelineStepsCount = 0;

    // Borrows this object's texts.
    TavitSlideMetadata metadata() const {
        return {type.c_str(), pollUuid.c_str(), pollQuestionUuid.c_str(), keepPollActive.c_str(),
                timeline.c_str()};
    }
};

// The timeline is encoded before anything else: a timeline that cannot be handed over stops the
// insertion before any picture is looked up.
InsertionTexts insertionTexts(const models::SlideInsertion& insertion) {
    InsertionTexts texts;
    if (insertion.timeline) {
        texts.timeline = timelineTagText(*insertion.timeline);
        texts.hasTimeline = true;
        texts.timelineStepsCount = timelineStepsCount(*insertion.timeline);
    }
    texts.type = std::string(models::rawValue(insertion.type));
    texts.pollUuid = insertion.pollUuid.value_or("");
    texts.pollQuestionUuid = insertion.pollQuestionUuid.value_or("");
    texts.keepPollActive = keepPollActiveText(insertion.keepPollActive);
    texts.insertAfterSlideId = insertion.insertAfterSlideId.value_or("");
    return texts;
}

// The answer of an insert native: the new slide's id appended, or one error record.
void finishInsertion(HRESULT hr, char*& slideId, const std::string& pollUuid,
                     std::vector<std::string>& insertedSlidesIds, const char* function) {
    const std::string failure = "Failed to insert placeholder slide for poll " + pollUuid;
    if (FAILED(hr)) {
        // A failed native writes no id, so the slot is not read.
        logFailedCall(Level::error, failure, hr, LogSite::named(function));
        return;
    }
    std::optional<std::string> id = adoptText(slideId);
    if (!id) {
        NativeBridge::log().error(failure + ". The slideId value cannot be read.", {},
                                  LogSite::named(function));
        return;
    }
    insertedSlidesIds.push_back(std::move(*id));
}

// A text lent to a native, or null for no value.
const char* textOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

bool names(const std::vector<models::SlideContentField>& fields, models::SlideContentField field) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// The slide-metadata write of one slide: present fields become tags, absent ones stay as they are.
void writeSlideMetadata(std::uint64_t presentationId, std::int32_t slideId, const HostSlide& slide,
                        const std::optional<std::string>& keepPollActive,
                        const std::optional<std::string>& timeline, std::uint32_t timelineSteps) {
    const LogSite site = LogSite::named(kUpdateSlides);
    const TavitSlideMetadata metadata{textOrNull(slide.type), textOrNull(slide.pollUuid),
                                      textOrNull(slide.pollQuestionUuid), textOrNull(keepPollActive),
                                      textOrNull(timeline)};
    const HRESULT hr = SidebarBridge_UpdatePlaceholderSlide_Native(presentationId, slideId, &metadata,
                                                                   timelineSteps, slide.timeline.has_value());
    if (FAILED(hr)) {
        logFailedCall(Level::error, "updateSlides: Failed to insert slide.", hr, site);
        return;
    }
    NativeBridge::log().info("SidebarBridge_UpdatePlaceholderSlide_Native: S_OK", {}, site);
}

// A command to the running show: a failure is logged and is all the trace it leaves.
void commandSlideShow(HRESULT (*native)(IUnknown*), IUnknown* slideShowWindow, const char* failure,
                      const char* function) {
    const HRESULT hr = native(slideShowWindow);
    if (FAILED(hr)) {
        logFailedCall(Level::error, failure, hr, LogSite::named(function));
    }
}

// The answer of a content-update native.
void finishContentUpdate(HRESULT hr, std::int32_t slideId, const char* function) {
    if (FAILED(hr)) {
        logFailedCall(Level::error, "Failed to update slide " + std::to_string(slideId) + " content.", hr,
                      LogSite::named(function));
        return;
    }
    NativeBridge::log().debug("Slide content was updated successfully.", {}, LogSite::named(function));
}

}  // namespace

const platform::log::Logger& NativeBridge::log() {
    static const platform::log::Logger logger("NativeBridge");
    return logger;
}

void NativeBridge::addPresentationTag(std::uint64_t toPresentation, const std::string& tagName,
                                      const std::string& tagValue) {
    const PresentationTagArgs args{tagName.c_str(), tagValue.c_str()};
    const HRESULT hr = SidebarBridge_AddPresentationTag_Native(toPresentation, &args);
    if (FAILED(hr)) {
        logAndThrow("Failed to add tag " + tagName + " to presentation " +
                        models::PresentationId{toPresentation}.description() + ".",
                    hr, LogSite::named(kAddPresentationTag));
    }
}

void NativeBridge::deletePresentationTag(std::uint64_t fromPresentation, const std::string& tagName) {
    const PresentationTagArgs args{tagName.c_str(), nullptr};
    const HRESULT hr = SidebarBridge_DeletePresentationTag_Native(fromPresentation, &args);
    if (FAILED(hr)) {
        logAndThrow("Failed to delete tag " + tagName + " from presentation " +
                        models::PresentationId{fromPresentation}.description() + ".",
                    hr, LogSite::named(kDeletePresentationTag));
    }
}

std::optional<std::string> NativeBridge::getPresentationTag(std::uint64_t fromPresentation,
                                                            const std::string& tagName) {
    const PresentationTagArgs args{tagName.c_str(), nullptr};
    char* value = nullptr;
    const HRESULT hr = SidebarBridge_GetPresentationTag_Native(fromPresentation, &args, &value);
    if (FAILED(hr)) {
        // A failed native writes no text, so the slot is neither read nor freed.
        logAndThrow("Failed to get tag " + tagName + " from presentation " +
                        models::PresentationId{fromPresentation}.description() + ".",
                    hr, LogSite::named(kGetPresentationTag));
    }
    return adoptText(value);
}

std::optional<HostPresentation> NativeBridge::getPresentationData(std::uint64_t fromPresentation,
                                                                  bool includeSlides) {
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
    return finishPresentationData(hr, result, pointerText(fromSlideShow),
                                  LogSite::named(kGetPresentationDataFromSlideShow));
}

HostPresentation NativeBridge::unwrapHostPresentationData(HostPresentationResult& result) {
    const LogSite site = LogSite::named(kUnwrapHostPresentationData);
    // A negative count, or a count without a block, is read as no slides.
    const std::int64_t slideCount =
        result.slides != nullptr && result.slidesCount > 0 ? result.slidesCount : 0;
    // Texts the loop does not reach (after a record without id, or after a throw) are freed unread.
    const auto releaseTheRest = gsl::finally([&result, slideCount] {
        for (std::int64_t index = 0; index < slideCount; ++index) {
            releaseTexts(result.slides[index]);
        }
    });

    HostPresentation presentation;
    presentation.id = adoptText(result.presentationId);
    if (presentation.id == "00000000-0000-0000-0000-000000000000") {
        presentation.id.reset();
    }
    presentation.eventUuid = adoptText(result.eventUuid);
    presentation.eventSectionUuid = adoptText(result.eventSectionUuid);
    presentation.name = adoptText(result.name).value_or("(missing file name)");
    presentation.backgroundColor = adoptText(result.backgroundColor);
    presentation.supportedFileFormat = result.supportedFileFormat;

    log().debug([&] { return "Slides count is " + std::to_string(result.slidesCount); }, {}, site);

    for (std::int64_t index = 0; index < slideCount; ++index) {
        HostSlideResult& record = result.slides[index];
        const std::optional<std::string> id = adoptText(record.id);
        std::optional<std::string> type = adoptText(record.type);
        const std::optional<std::string> metadata = adoptText(record.metadata);
        std::optional<std::string> title = adoptText(record.title);
        std::optional<std::string> pollUuid = adoptText(record.pollUuid);
        std::optional<std::string> pollQuestionUuid = adoptText(record.pollQuestionUuid);
        const std::optional<std::string> keepPollActive = adoptText(record.keepPollActive);
        const std::optional<std::string> timeline = adoptText(record.timeline);
        if (!id) {
            log().error("Slide at position " + std::to_string(index) + " is missing id value.", {}, site);
            break;
        }

        HostSlide slide;
        slide.id = slideIdText(*id, metadata, site);
        slide.type = std::move(type);
        slide.title = std::move(title);
        slide.pollUuid = std::move(pollUuid);
        slide.pollQuestionUuid = std::move(pollQuestionUuid);
        slide.keepPollActive = keepPollActiveValue(keepPollActive);
        if (timeline) {
            try {
                slide.timeline = decodeBase64Json<std::vector<SlideTimelineItem>>(*timeline);
            } catch (const std::exception& error) {
                logCaughtError(Level::error, "Unable to parse timeline value for slide " + slide.id + ".",
                               error, site);
            }
        }
        presentation.slides.push_back(std::move(slide));
    }

    presentation.timezone = platform::system::current_time_zone_identifier();
    return presentation;
}

std::string NativeBridge::getTavitSlideId(std::int32_t slideId, const std::optional<std::string>& metadata) {
    return slideIdText(std::to_string(slideId), metadata, LogSite::named(kGetTavitSlideId));
}

std::optional<std::int32_t> NativeBridge::powerPointSlideId(std::string_view fromHostSlideId) {
    return models::powerPointSlideId(fromHostSlideId);
}

platform::async::Task<std::string> NativeBridge::interactionImagePath(
    models::SlideContent content, std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    if (content.interactionImageUrl) {
        try {
            co_return co_await cache->imagePath(*content.interactionImageUrl);
        } catch (const platform::async::TaskCancelled&) {
            // A cancelled request stops here; it is no failure of the picture to fall back from.
            throw;
        } catch (const std::exception& error) {
            logCaughtError(
                Level::warning,
                "Failed to cache interaction image from URL. Falling back to interaction type image.", error,
                LogSite::named(kInteractionImagePath));
        }
    }
    co_return co_await cache->interactionImagePath(content.interactionType);
}

platform::async::Task<std::vector<std::string>> NativeBridge::insertSlides(
    std::uint64_t toPresentation, std::vector<models::SlideInsertion> insertions,
    imagescache::ImagesCacheFactory makeCache) {
    std::vector<std::string> insertedSlidesIds;
    const std::shared_ptr<imagescache::ImagesCacheInterface> cache = makeCache();
    for (models::SlideInsertion& insertion : insertions) {
        const std::int64_t version = insertion.content.placeholderVersion;
        const std::string pollUuid = insertion.pollUuid.value_or("");
        try {
            if (version == 2) {
                co_await insertPlaceholderSlideV2(toPresentation, std::move(insertion), cache,
                                                  &insertedSlidesIds);
            } else if (version == 1) {
                co_await insertPlaceholderSlideV1(toPresentation, std::move(insertion), cache,
                                                  &insertedSlidesIds);
            } else {
                log().error("Failed to insert placeholder slide for poll " + pollUuid +
                                ": Unsupported placeholder version " + std::to_string(version) + ".",
                            {}, LogSite::named(kInsertSlides));
            }
        } catch (const platform::async::TaskCancelled&) {
            // A request cancelled at shutdown ends here; it is not one insertion's failure.
            throw;
        } catch (const std::exception& error) {
            logCaughtError(Level::error, "Failed to insert placeholder slide for poll " + pollUuid + ".",
                           error, LogSite::named(kInsertSlides));
        }
    }
    co_return insertedSlidesIds;
}

platform::async::Task<void> NativeBridge::insertPlaceholderSlideV1(
    std::uint64_t presentationId, models::SlideInsertion insertion,
    std::shared_ptr<imagescache::ImagesCacheInterface> cache, std::vector<std::string>* insertedSlidesIds) {
    const InsertionTexts texts = insertionTexts(insertion);
    const models::SlideContent& content = insertion.content;
    const std::int32_t length = titleLength(content.title);
    // The case name lowered ("opentext"), not the picture's name ("open-text"): the slide's picture
    // keeps it as its interaction type.
    const std::string interactionType = asciiLowercased(models::rawValue(content.interactionType));
    const std::string footer = content.footerInfoText.value_or("");
    const std::string reminder = content.reminderText.value_or(kDefaultReminderText);

    const std::string interactionImage = co_await cache->interactionImagePath(content.interactionType);
    const std::string folder = co_await cache->interactionImagesRoot();
    const std::string logo = pathInFolder(folder, "tavit-logo.svg");
    const std::string mibbo = pathInFolder(folder, "mibbo-laptop.svg");
    // One refresh at most; a picture still missing afterwards is left out of the slide by the designer.
    if (!fileExists(interactionImage) || !fileExists(logo) || !fileExists(mibbo)) {
        co_await cache->updateCache();
    }

    const PlaceholderSlideContentV1 record{content.title.c_str(),    length,
                                           interactionType.c_str(),  interactionImage.c_str(),
                                           footer.c_str(),           texts.hasTimeline,
                                           texts.timelineStepsCount, logo.c_str(),
                                           reminder.c_str(),         mibbo.c_str()};
    const TavitSlideMetadata metadata = texts.metadata();
    const SlideInsertionPosition position{texts.insertAfterSlideId.c_str()};
    char* slideId = nullptr;
    const HRESULT hr = SidebarBridge_InsertPlaceholderSlideV1_Native(presentationId, &record, &metadata,
                                                                     &position, &slideId);
    finishInsertion(hr, slideId, texts.pollUuid, *insertedSlidesIds, kInsertPlaceholderSlideV1);
}

platform::async::Task<void> NativeBridge::insertPlaceholderSlideV2(
    std::uint64_t presentationId, models::SlideInsertion insertion,
    std::shared_ptr<imagescache::ImagesCacheInterface> cache, std::vector<std::string>* insertedSlidesIds) {
    const InsertionTexts texts = insertionTexts(insertion);

    const std::string interactionImage = co_await interactionImagePath(insertion.content, cache);
    const std::string folder = co_await cache->interactionImagesRoot();
    const std::string logo = pathInFolder(folder, "tavit-logo-white.svg");
    const std::string infoIcon = pathInFolder(folder, "info-white.svg");
    if (!fileExists(logo) || !fileExists(infoIcon)) {
        co_await cache->updateCache();
    }

    const PlaceholderSlideContentV2 record{
        interactionImage.c_str(), texts.hasTimeline, texts.timelineStepsCount,
        infoIcon.c_str(),         logo.c_str(),      insertion.contentJson.c_str()};
    const TavitSlideMetadata metadata = texts.metadata();
    const SlideInsertionPosition position{texts.insertAfterSlideId.c_str()};
    char* slideId = nullptr;
    const HRESULT hr = SidebarBridge_InsertPlaceholderSlideV2_Native(presentationId, &record, &metadata,
                                                                     &position, &slideId);
    finishInsertion(hr, slideId, texts.pollUuid, *insertedSlidesIds, kInsertPlaceholderSlideV2);
}

void NativeBridge::updatePresentation(std::uint64_t presentationId,
                                      const models::PresentationTavitData& update) {
    const PresentationUpdateArgs args{update.eventUuid.c_str(), update.eventSectionUuid.c_str()};
    const HRESULT hr = SidebarBridge_UpdatePresentation_Native(presentationId, &args);
    if (FAILED(hr)) {
        logAndThrow("updatePresentation: Failed to update presentation.", hr,
                    LogSite::named(kUpdatePresentation));
    }
}

void NativeBridge::updateSlides(std::uint64_t inPresentation, const std::vector<models::HostSlide>& updates) {
    const LogSite site = LogSite::named(kUpdateSlides);
    refuseListsLongerThanTheDeck(
        inPresentation, updates, [](const HostSlide& slide) { return &slide.id; }, site);
    for (const HostSlide& slide : updates) {
        const std::size_t steps = slide.timeline ? slide.timeline->size() : 0;
        log().debug(
            "Updating slide " + slide.id + " with timeline steps count " + std::to_string(steps) + ".", {},
            site);
        if (!slide.timeline && !slide.keepPollActive) {
            log().debug("Slide " + slide.id + " has no metadata updates defined. Skipping the slide.", {},
                        site);
            continue;
        }
        const std::optional<std::int32_t> slideId = powerPointSlideId(slide.id);
        if (!slideId) {
            log().error("Failed to convert slide ID from '" + slide.id + "' to PowerPoint value.", {}, site);
            continue;
        }
        std::optional<std::string> keepPollActive;
        if (slide.keepPollActive) {
            keepPollActive = keepPollActiveText(slide.keepPollActive);
        }
        std::optional<std::string> timeline;
        std::uint32_t timelineSteps = 0;
        if (slide.timeline) {
            try {
                timeline = timelineTagText(*slide.timeline);
                timelineSteps = timelineStepsCount(*slide.timeline);
            } catch (const std::exception& error) {
                logCaughtError(Level::error, "updateSlides: Failed to update slide " + slide.id + ".", error,
                               site);
                continue;
            }
        }
        writeSlideMetadata(inPresentation, *slideId, slide, keepPollActive, timeline, timelineSteps);
    }
}

std::optional<std::int64_t> NativeBridge::getSlideIndexFromSlideId(std::uint64_t inPresentation,
                                                                   const std::string& id) {
    // The text goes over whole: the native compares it with decimal SlideIDs, so "256@17" finds nothing.
    const char* slideId = id.c_str();
    std::int32_t index = 0;
    const HRESULT hr = VeVezovBridge_GetSlideIndexFromSlideId_Native(inPresentation, &slideId, &index);
    if (FAILED(hr)) {
        logAndThrow("Unable to get slide index for a slide id '" + id + "'.", hr,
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
        return std::nullopt;
    }
    const std::optional<std::string> metadata = adoptText(result.metadata);
    return getTavitSlideId(result.slideId, metadata);
}

std::vector<models::SlideCurrentContent> NativeBridge::getSlidesContent(
    std::uint64_t fromPresentation, const std::vector<models::HostSlideId>& slides,
    bool withoutControlCharacters, bool isPeriodicPolling) {
    const LogSite site = LogSite::named(kGetSlidesContent);
    refuseListsLongerThanTheDeck(
        fromPresentation, slides,
        [](const models::HostSlideId& slide) { return slide.id ? &*slide.id : nullptr; }, site);
    std::vector<models::SlideCurrentContent> contents;
    for (const models::HostSlideId& slide : slides) {
        if (!slide.id) {
            log().trace("Received HostSlide.Id with null value. Cannot update slide's content title.", {},
                        site);
            continue;
        }
        const std::string& id = *slide.id;
        const std::optional<std::int32_t> slideId = powerPointSlideId(id);
        if (!slideId) {
            log().error("Unable to convert HostSlide.Id " + id + " to PowerPoint value.", {}, site);
            contents.push_back({id, std::nullopt, std::nullopt});
            continue;
        }
        if (!isPeriodicPolling) {
            log().trace("Requesting slide content for id " + std::to_string(*slideId), {}, site);
        }
        SlideContentResult result{};
        const HRESULT hr = SidebarBridge_GetSlideContent_Native(fromPresentation, *slideId,
                                                                withoutControlCharacters, &result);
        if (FAILED(hr)) {
            logFailedCall(Level::error, "Failed to get content of slide " + id + ".", hr, site);
            continue;
        }
        models::SlideCurrentContent content{id, adoptText(result.interactionType), adoptText(result.title)};
        if (!isPeriodicPolling) {
            log().trace("SlideCurrentContent: id: " + id + " type: " + content.interactionType.value_or("") +
                            " title: " + content.title.value_or(""),
                        {}, site);
        }
        contents.push_back(std::move(content));
    }
    return contents;
}

std::int64_t NativeBridge::removeSlides(std::uint64_t fromPresentation,
                                        const std::vector<std::string>& slides) {
    const LogSite site = LogSite::named(kRemoveSlides);
    // A slide goes once: repeated ids are dropped, keeping the first.
    std::vector<std::string> distinct;
    std::unordered_set<std::string_view> seen;
    for (const std::string& text : slides) {
        if (seen.insert(text).second) {
            distinct.push_back(text);
        }
    }
    refuseListsLongerThanTheDeck(
        fromPresentation, distinct, [](const std::string& text) { return &text; }, site);
    if (distinct.size() < slides.size()) {
        log().warning("Dropped " + std::to_string(slides.size() - distinct.size()) +
                          " repeated slide ids of " + std::to_string(slides.size()) + ".",
                      {}, site);
    }
    std::int64_t removed = 0;
    for (const std::string& text : distinct) {
        const std::optional<std::int32_t> slideId = powerPointSlideId(text);
        if (!slideId) {
            log().error("Unable to convert slide id " + text + " to PowerPoint value.", {}, site);
            continue;
        }
        const HRESULT hr = SidebarBridge_RemoveSlideById_Native(fromPresentation, *slideId);
        if (FAILED(hr)) {
            logFailedCall(Level::error, "Failed to delete slide " + std::to_string(*slideId) + ".", hr, site);
            continue;
        }
        ++removed;
    }
    return removed;
}

std::optional<std::int32_t> NativeBridge::getSlideShowCurrentSlideId(IUnknown* slideShowWindow) {
    SlideShowPositionResult result{};
    const HRESULT hr = WallBridge_GetCurrentSlideShowSlideId_Native(slideShowWindow, &result);
    if (FAILED(hr)) {
        // The zeroed id is no slide's: it is not read.
        logFailedCall(Level::error, "Failed to get current slideshow slide id.", hr,
                      LogSite::named(kGetSlideShowCurrentSlideId));
        return std::nullopt;
    }
    log().debug("Current slideshow slide ID: " + std::to_string(result.slideId), {},
                LogSite::named(kGetSlideShowCurrentSlideId));
    return result.slideId;
}

void NativeBridge::exitSlideShow(IUnknown* slideShowWindow) {
    commandSlideShow(&WallBridge_SlideShowExit_Native, slideShowWindow, "Unable to exit the slideshow.",
                     kExitSlideShow);
}

void NativeBridge::navigateSlideShowNext(IUnknown* slideShowWindow) {
    commandSlideShow(&WallBridge_SlideShowNext_Native, slideShowWindow,
                     "Unable to navigate next in the slideshow.", kNavigateSlideShowNext);
}

void NativeBridge::navigateSlideShowPrevious(IUnknown* slideShowWindow) {
    commandSlideShow(&WallBridge_SlideShowPrevious_Native, slideShowWindow,
                     "Unable to navigate previous in the slideshow.", kNavigateSlideShowPrevious);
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
    return adoptText(paths);
}

bool NativeBridge::openPresentation(const std::string& path) {
    const HRESULT hr = Bridge_OpenPresentationByPathNative(path.c_str());
    if (FAILED(hr)) {
        logFailedCall(Level::error, "Failed to open presentation by path.", hr,
                      LogSite::named(kOpenPresentation));
        return false;
    }
    return true;
}

platform::async::Task<void> NativeBridge::updateSlidesContent(std::uint64_t inPresentation,
                                                              std::vector<models::SlideContentUpdate> updates,
                                                              imagescache::ImagesCacheFactory makeCache) {
    refuseListsLongerThanTheDeck(
        inPresentation, updates, [](const models::SlideContentUpdate& update) { return &update.id; },
        LogSite::named(kUpdateSlidesContent));
    const std::shared_ptr<imagescache::ImagesCacheInterface> cache = makeCache();
    for (models::SlideContentUpdate& update : updates) {
        const std::int64_t version = update.expectedContent.placeholderVersion;
        if (version == 2) {
            co_await updateSlideContentV2(inPresentation, std::move(update), cache);
        } else if (version == 1) {
            co_await updateSlideContentV1(inPresentation, std::move(update), cache);
        } else {
            log().error("Failed to update placeholder slide with ID " + update.id +
                            ": Unsupported placeholder version " + std::to_string(version) + ".",
                        {}, LogSite::named(kUpdateSlidesContent));
        }
    }
}

platform::async::Task<void> NativeBridge::updateSlideContentV1(
    std::uint64_t inPresentation, models::SlideContentUpdate slideUpdate,
    std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    const LogSite site = LogSite::named(kUpdateSlideContentV1);
    log().debug("Updating slide " + slideUpdate.id + " content.", {}, site);
    const std::optional<std::int32_t> slideId = powerPointSlideId(slideUpdate.id);
    if (!slideId) {
        log().error("Failed to convert slide ID from '" + slideUpdate.id + "' to PowerPoint value.", {},
                    site);
        co_return;
    }
    const models::SlideContent& content = slideUpdate.expectedContent;
    const std::string interactionType = asciiLowercased(models::rawValue(content.interactionType));
    const std::string interactionImage = co_await interactionImagePath(content, cache);
    if (!fileExists(interactionImage)) {
        co_await cache->updateCache();
    }

    PlaceholderSlideContentUpdateV1 record{};
    if (names(slideUpdate.updateFields, models::SlideContentField::title)) {
        record.title = content.title.c_str();
        try {
            record.titleLength = titleLength(content.title);
        } catch (const std::exception& error) {
            // A title no slide can take changes nothing, like any other failed update.
            logCaughtError(Level::error, "Failed to update slide " + std::to_string(*slideId) + " content.",
                           error, site);
            co_return;
        }
    }
    if (names(slideUpdate.updateFields, models::SlideContentField::interactionType)) {
        record.interactionType = interactionType.c_str();
        record.interactionImagePath = interactionImage.c_str();
    }
    // The slide is looked up again by its SlideID: it may have gone while the picture was fetched.
    const HRESULT hr =
        SidebarBridge_UpdatePlaceholderSlideContentV1_Native(inPresentation, *slideId, &record);
    finishContentUpdate(hr, *slideId, kUpdateSlideContentV1);
}

platform::async::Task<void> NativeBridge::updateSlideContentV2(
    std::uint64_t inPresentation, models::SlideContentUpdate slideUpdate,
    std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    using models::SlideContentField;
    const LogSite site = LogSite::named(kUpdateSlideContentV2);
    log().debug("Updating slide " + slideUpdate.id + " content.", {}, site);
    const std::optional<std::int32_t> slideId = powerPointSlideId(slideUpdate.id);
    if (!slideId) {
        log().error("Failed to convert slide ID from '" + slideUpdate.id + "' to PowerPoint value.", {},
                    site);
        co_return;
    }
    const std::string interactionImage = co_await interactionImagePath(slideUpdate.expectedContent, cache);

    const std::vector<SlideContentField>& fields = slideUpdate.updateFields;
    const bool updateAll = names(fields, SlideContentField::slideBackgroundColor) ||
                           names(fields, SlideContentField::footer) ||
                           names(fields, SlideContentField::corner);
    const bool updateTitle = !updateAll && names(fields, SlideContentField::title);
    const bool updateInteractionImage = names(fields, SlideContentField::interactionType) ||
                                        names(fields, SlideContentField::interactionImageUrl);
    const PlaceholderSlideContentUpdateV2 record{updateAll, updateTitle, updateInteractionImage,
                                                 interactionImage.c_str(),
                                                 slideUpdate.expectedContentJson.c_str()};
    const HRESULT hr =
        SidebarBridge_UpdatePlaceholderSlideContentV2_Native(inPresentation, *slideId, &record);
    finishContentUpdate(hr, *slideId, kUpdateSlideContentV2);
}

}  // namespace tavit::addin::bridges
