// The placeholder slides: inserting them, redrawing their content, and the pictures both draw.
#include "tavit/addin/bridges/NativeBridge.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "NativeCalls.h"
#include "tavit/async/Turns.h"
#include "tavit/native/exports/PlaceholderSlideNatives.h"
#include "tavit/text/Graphemes.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::bridges {

namespace {

using detail::adoptText;
using detail::keepPollActiveText;
using detail::logCaughtError;
using detail::logFailedCall;
using detail::refuseListsLongerThanTheDeck;
using platform::log::Level;
using platform::log::LogSite;

// The operations as their log records name them.
constexpr const char* kInteractionImagePath = "interactionImagePath(for:cache:)";
constexpr const char* kInsertSlides = "insertSlides(toPresentation:insertions:)";
constexpr const char* kInsertPlaceholderSlideV1 =
    "insertPlaceholderSlideV1(presentationId:insertion:cache:insertedSlidesIds:)";
constexpr const char* kInsertPlaceholderSlideV2 =
    "insertPlaceholderSlideV2(presentationId:insertion:cache:insertedSlidesIds:)";
constexpr const char* kUpdateSlidesContent = "updateSlidesContent(inPresentation:updates:)";
constexpr const char* kUpdateSlideContentV1 = "updateSlideContentV1(inPresentation:slideUpdate:cache:)";
constexpr const char* kUpdateSlideContentV2 = "updateSlideContentV2(inPresentation:slideUpdate:cache:)";

// Shown in a layout-1 reminder box when the page sends no reminder of its own.
constexpr const char* kDefaultReminderText =
    "Please download and install the Tavit app on all computers you use";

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

// Why a slide's drawn texts cannot be written (one longer than NativeBridge::kMaximumSlideTextBytes, or its
// content document longer than kMaximumSlideContentJsonBytes), in the words of `subject`; nothing when they
// can. Its tags' texts are bounded where they are made (detail::slideTagTexts).
std::optional<std::string> slideTextPastTheBound(const std::string& subject, const models::SlideContent& content,
                                                const std::string& contentJson) {
    const auto past = [&subject](const char* what, std::size_t bytes, std::size_t bound) {
        return "Refused " + subject + ": its " + what + " of " + std::to_string(bytes) +
               " bytes is more than the " + std::to_string(bound) + " a slide may take.";
    };
    const std::optional<std::string> title =
        content.title.empty() ? std::nullopt : std::optional<std::string>(content.title);
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"title", &title},
        {"footer", &content.footerInfoText},
        {"reminder", &content.reminderText},
        {"speaker notes", &content.speakerNotes},
    };
    for (const auto& [what, text] : texts) {
        if (*text && (*text)->size() > NativeBridge::kMaximumSlideTextBytes) {
            return past(what, (*text)->size(), NativeBridge::kMaximumSlideTextBytes);
        }
    }
    if (contentJson.size() > NativeBridge::kMaximumSlideContentJsonBytes) {
        return past("content", contentJson.size(), NativeBridge::kMaximumSlideContentJsonBytes);
    }
    // A second-layout slide is drawn from the document: each of its texts, at any depth, is a slide's text.
    if (content.placeholderVersion == 2) {
        if (const std::size_t longest = detail::longestTextOfJson(contentJson);
            longest > NativeBridge::kMaximumSlideTextBytes) {
            return past("content's text", longest, NativeBridge::kMaximumSlideTextBytes);
        }
    }
    return std::nullopt;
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

// The timeline is encoded, and every text of the slide's tags bounded, before anything else: a slide past a
// bound, or whose timeline cannot be handed over, stops the insertion before any picture is looked up.
platform::Result<InsertionTexts, detail::TextPastTheBound> insertionTexts(
    const models::SlideInsertion& insertion) {
    auto tags = detail::slideTagTexts(std::string(models::rawValue(insertion.type)), insertion.pollUuid,
                                      insertion.pollQuestionUuid, insertion.keepPollActive, insertion.timeline);
    if (!tags) {
        return platform::fail(std::move(tags).error());
    }
    InsertionTexts texts;
    texts.hasTimeline = insertion.timeline.has_value();
    texts.timelineStepsCount = tags->timelineSteps;
    texts.timeline = std::move(tags->timeline).value_or("");
    texts.type = std::move(tags->type).value_or("");
    texts.pollUuid = std::move(tags->pollUuid).value_or("");
    texts.pollQuestionUuid = std::move(tags->pollQuestionUuid).value_or("");
    texts.keepPollActive = keepPollActiveText(insertion.keepPollActive);
    texts.insertAfterSlideId = insertion.insertAfterSlideId.value_or("");
    return texts;
}

// The refusal of an insertion whose tag texts are past their bounds: one line, and nothing of it written.
void refuseInsertion(const models::SlideInsertion& insertion, const detail::TextPastTheBound& past,
                     const char* function) {
    NativeBridge::log().error("Refused the slide for poll " + platform::text::quote(insertion.pollUuid.value_or("")) +
                                  ": " + past.describe("a slide may take."),
                              {}, LogSite::named(function));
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

bool names(const std::vector<models::SlideContentField>& fields, models::SlideContentField field) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// The start of a content update: logs it and reads the slide's host id (null, logged, when it cannot be
// read).
std::optional<std::int32_t> slideToUpdate(const models::SlideContentUpdate& update, const LogSite& site) {
    NativeBridge::log().debug(
        [&] { return "Updating slide " + platform::text::quote(update.id) + " content."; }, {}, site);
    const std::optional<std::int32_t> slideId = NativeBridge::powerPointSlideId(update.id);
    if (!slideId) {
        NativeBridge::log().error(
            "Failed to convert slide ID from '" + platform::text::quote(update.id) + "' to PowerPoint value.",
            {}, site);
    }
    return slideId;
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
    imagescache::ImagesCacheFactory makeCache, TurnLength turn) {
    refuseListsLongerThan(insertions.size(), kMaximumInsertionsPerCall, "insertions",
                          LogSite::named(kInsertSlides));
    std::vector<std::string> insertedSlidesIds;
    const std::shared_ptr<imagescache::ImagesCacheInterface> cache = makeCache();
    platform::async::TurnBudget turns(turn);
    for (models::SlideInsertion& insertion : insertions) {
        co_await turns.pace();
        const std::int64_t version = insertion.content.placeholderVersion;
        const std::string pollUuid = insertion.pollUuid.value_or("");
        if (const std::optional<std::string> refusal = slideTextPastTheBound(
                "the slide for poll " + platform::text::quote(pollUuid), insertion.content,
                insertion.contentJson)) {
            log().error(*refusal, {}, LogSite::named(kInsertSlides));
            continue;
        }
        try {
            if (version == 2) {
                co_await insertPlaceholderSlideV2(toPresentation, std::move(insertion), cache,
                                                  &insertedSlidesIds);
            } else if (version == 1) {
                co_await insertPlaceholderSlideV1(toPresentation, std::move(insertion), cache,
                                                  &insertedSlidesIds);
            } else {
                log().error("Failed to insert placeholder slide for poll " + platform::text::quote(pollUuid) +
                                ": Unsupported placeholder version " + std::to_string(version) + ".",
                            {}, LogSite::named(kInsertSlides));
            }
        } catch (const platform::async::TaskCancelled&) {
            // A request cancelled at shutdown ends here; it is not one insertion's failure.
            throw;
        } catch (const std::exception& error) {
            logCaughtError(
                Level::error,
                "Failed to insert placeholder slide for poll " + platform::text::quote(pollUuid) + ".", error,
                LogSite::named(kInsertSlides));
        }
    }
    co_return insertedSlidesIds;
}

platform::async::Task<void> NativeBridge::insertPlaceholderSlideV1(
    std::uint64_t presentationId, models::SlideInsertion insertion,
    std::shared_ptr<imagescache::ImagesCacheInterface> cache, std::vector<std::string>* insertedSlidesIds) {
    const auto tagTexts = insertionTexts(insertion);
    if (!tagTexts) {
        refuseInsertion(insertion, tagTexts.error(), kInsertPlaceholderSlideV1);
        co_return;
    }
    const InsertionTexts& texts = *tagTexts;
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

    // The page may have gone while the pictures were looked up: a stopped request writes nothing.
    co_await platform::async::check_cancelled();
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
    const auto tagTexts = insertionTexts(insertion);
    if (!tagTexts) {
        refuseInsertion(insertion, tagTexts.error(), kInsertPlaceholderSlideV2);
        co_return;
    }
    const InsertionTexts& texts = *tagTexts;

    const std::string interactionImage = co_await interactionImagePath(insertion.content, cache);
    const std::string folder = co_await cache->interactionImagesRoot();
    const std::string logo = pathInFolder(folder, "tavit-logo-white.svg");
    const std::string infoIcon = pathInFolder(folder, "info-white.svg");
    if (!fileExists(logo) || !fileExists(infoIcon)) {
        co_await cache->updateCache();
    }

    // The page may have gone while the pictures were looked up: a stopped request writes nothing.
    co_await platform::async::check_cancelled();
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

platform::async::Task<void> NativeBridge::updateSlidesContent(std::uint64_t inPresentation,
                                                              std::vector<models::SlideContentUpdate> updates,
                                                              imagescache::ImagesCacheFactory makeCache,
                                                              TurnLength turn) {
    refuseListsLongerThanTheDeck(
        inPresentation, updates, [](const models::SlideContentUpdate& update) { return &update.id; },
        LogSite::named(kUpdateSlidesContent));
    const std::shared_ptr<imagescache::ImagesCacheInterface> cache = makeCache();
    platform::async::TurnBudget turns(turn);
    for (models::SlideContentUpdate& update : updates) {
        co_await turns.pace();
        const std::int64_t version = update.expectedContent.placeholderVersion;
        if (const std::optional<std::string> refusal =
                slideTextPastTheBound("the content of slide " + platform::text::quote(update.id),
                                      update.expectedContent, update.expectedContentJson)) {
            log().error(*refusal, {}, LogSite::named(kUpdateSlidesContent));
            continue;
        }
        if (version == 2) {
            co_await updateSlideContentV2(inPresentation, std::move(update), cache);
        } else if (version == 1) {
            co_await updateSlideContentV1(inPresentation, std::move(update), cache);
        } else {
            log().error("Failed to update placeholder slide with ID " + platform::text::quote(update.id) +
                            ": Unsupported placeholder version " + std::to_string(version) + ".",
                        {}, LogSite::named(kUpdateSlidesContent));
        }
    }
}

platform::async::Task<void> NativeBridge::updateSlideContentV1(
    std::uint64_t inPresentation, models::SlideContentUpdate slideUpdate,
    std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    const LogSite site = LogSite::named(kUpdateSlideContentV1);
    const std::optional<std::int32_t> slideId = slideToUpdate(slideUpdate, site);
    if (!slideId) {
        co_return;
    }
    const models::SlideContent& content = slideUpdate.expectedContent;
    const std::string interactionType = asciiLowercased(models::rawValue(content.interactionType));
    const std::string interactionImage = co_await interactionImagePath(content, cache);
    if (!fileExists(interactionImage)) {
        co_await cache->updateCache();
    }

    // The page may have gone while the pictures were looked up: a stopped request writes nothing.
    co_await platform::async::check_cancelled();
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
    const std::optional<std::int32_t> slideId = slideToUpdate(slideUpdate, site);
    if (!slideId) {
        co_return;
    }
    const std::string interactionImage = co_await interactionImagePath(slideUpdate.expectedContent, cache);

    // The page may have gone while the pictures were looked up: a stopped request writes nothing.
    co_await platform::async::check_cancelled();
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
