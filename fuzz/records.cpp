// Records decoding: one JSON text read as every record the library takes from pages and the service
// (free-form values, slide insertions and updates, slide metadata, telemetry records, the service's
// event, poll and feature-flag answers). A value that
// decodes must write back and read again to an equal value; a failure must be a DecodingError. The text is
// read as the JSON library reads it, but for the reader's bounds, and a refusal's text is short.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "tavit/addin/models/FeatureFlags.h"
#include "tavit/addin/models/Poll.h"
#include "tavit/addin/models/SlideContentUpdate.h"
#include "tavit/addin/models/SlideInsertion.h"
#include "tavit/addin/models/TavitEvent.h"
#include "tavit/addin/models/TavitMetadata.h"
#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/common/telemetry/IntegrationUpdateTelemetryEvent.h"
#include "tavit/common/telemetry/TelemetryRecords.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace {

using namespace tavit::common;
using namespace tavit::common::telemetry;
namespace models = tavit::addin::models;

// Decodes as T; when that succeeds, writes the value as text and reads it again: the same value.
template <class T>
void roundTrip(const Json& json) {
    T value;
    try {
        value = decodeJson<T>(json);
    } catch (const DecodingError&) {
        return;
    }
    const std::string text = JSONWriter{}.write(encodeJson(value));
    const T again = decodeJsonText<T>(text);
    FUZZ_CHECK(again == value, "a decoded record reads back to another value");
}

// Read-only records: decoding is all there is; it may only fail as a DecodingError, and the content kept
// as text must itself be JSON that reads as the same content.
template <class T>
std::optional<T> decodeOnly(const Json& json) {
    try {
        return decodeJson<T>(json);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void checkContentText(const std::string& contentJson, const models::SlideContent& content) {
    const auto again = decodeJsonText<models::SlideContent>(contentJson);
    FUZZ_CHECK(again.placeholderVersion == content.placeholderVersion && again.title == content.title &&
                   again.interactionType == content.interactionType &&
                   again.interactionImageUrl == content.interactionImageUrl &&
                   again.speakerNotes == content.speakerNotes &&
                   again.footerInfoText == content.footerInfoText &&
                   again.reminderText == content.reminderText,
               "the content kept as text reads as other content");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The reader agrees with the JSON library on what is JSON text, but for its bounds, and tells a refusal
    // in a few hundred bytes however long the text.
    const bool library = Json::accept(text.begin(), text.end());
    Json json;
    try {
        json = parseJsonText(text);
    } catch (const DecodingError& error) {
        const std::string& reason = error.description();
        FUZZ_CHECK(reason.size() <= kDecodingErrorMaximumTextBytes,
                   "a refusal's text is longer than its bound");
        const bool bound =
            reason.starts_with("The given data was not valid JSON. The text holds more than") ||
            reason.starts_with("The given data was not valid JSON. An array holds more than") ||
            reason.starts_with("The given data was not valid JSON. An object holds more than") ||
            reason.starts_with("The given data was not valid JSON. Nested more than") ||
            reason.starts_with("The given data was not valid JSON. A number longer than");
        FUZZ_CHECK(!library || bound, "a text the JSON library reads was refused other than by a bound");
        return 0;
    }
    FUZZ_CHECK(library, "a text the JSON library refuses was read");

    roundTrip<JSONValue>(json);
    roundTrip<TelemetryFeatureFlag>(json);
    roundTrip<TelemetryTrackingEventsCommonData>(json);
    roundTrip<TelemetryAppEventsCommonData>(json);
    roundTrip<TelemetryTrackingEventDataWrapper<TelemetryTrackingEvents::Initialization>>(json);
    roundTrip<TelemetryTrackingEventDataWrapper<TelemetryTrackingEvents::ElementShown>>(json);
    roundTrip<TelemetryTrackingEvents::Login>(json);
    roundTrip<IntegrationUpdateTelemetryEvent>(json);
    roundTrip<models::Poll>(json);
    roundTrip<models::PollSimplified>(json);
    roundTrip<models::FeatureFlag>(json);

    if (const auto insertion = decodeOnly<models::SlideInsertion>(json))
        checkContentText(insertion->contentJson, insertion->content);
    if (const auto update = decodeOnly<models::SlideContentUpdate>(json))
        checkContentText(update->expectedContentJson, update->expectedContent);
    decodeOnly<models::TavitMetadata>(json);
    decodeOnly<models::TavitEvent>(json);
    decodeOnly<std::vector<models::Poll>>(json);
    decodeOnly<models::FeatureFlagsEvalResponse>(json);
    return 0;
}
