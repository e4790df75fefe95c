/*
 * Translates the integration update event and its three enums to and from JSON. Each enum has one
 * constant table of values and wire texts, which is searched in both directions, so what is
 * written and what is accepted cannot drift apart. The enum overloads of encodeValue and
 * decodeValue build on these lookups, and the record's own pair handles the fields one by one
 * under fixed keys. The tables never change, so the functions can be called in any order and from
 * several threads.
 */
#include "tavit/common/telemetry/IntegrationUpdateTelemetryEvent.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::common::telemetry {

namespace {

using Event = IntegrationUpdateTelemetryEvent;

// N has to follow the number of rows. A row too many does not compile, but one too few leaves a
// value-initialised pair at the end: the enumerator with value 0 next to an empty text, which a
// search for "" would then find.
template <class E, std::size_t N>
using RawValues = std::array<std::pair<E, std::string_view>, N>;

// The texts are wire format: changing one alters what receivers see and makes records written
// earlier unreadable. A new enumerator needs a row here as well; the compiler does not notice a
// missing one, and the value would be written as an empty text.
constexpr RawValues<Event::Action, 12> kActions{{
    {Event::Action::updateDetected, "update_detected"},
    {Event::Action::verificationSucceeded, "verification_succeeded"},
    {Event::Action::stagingSucceeded, "staging_succeeded"},
    {Event::Action::notificationDisplayed, "notification_displayed"},
    {Event::Action::updatePostponed, "update_postponed"},
    {Event::Action::updateNowClicked, "update_now_clicked"},
    {Event::Action::appRestartCancelled, "app_restart_cancelled"},
    {Event::Action::appRestartConfirmed, "app_restart_confirmed"},
    {Event::Action::installationStarted, "installation_started"},
    {Event::Action::installationSucceeded, "installation_succeeded"},
    {Event::Action::installationFinished, "installation_finished"},
    {Event::Action::failed, "failed"},
}};

// Lookups compare the whole text, so "installation" and "installation_verification" do not get in
// each other's way.
constexpr RawValues<Event::FailureStage, 6> kStages{{
    {Event::FailureStage::download, "download"},
    {Event::FailureStage::verification, "verification"},
    {Event::FailureStage::staging, "staging"},
    {Event::FailureStage::restartPreparation, "restart_preparation"},
    {Event::FailureStage::installation, "installation"},
    {Event::FailureStage::installationVerification, "installation_verification"},
}};

// "unknown" is a row like the others, not a fallback: a text that is missing from the table gives
// no value rather than FailureReason::unknown.
constexpr RawValues<Event::FailureReason, 24> kReasons{{
    {Event::FailureReason::networkError, "network_error"},
    {Event::FailureReason::httpError, "http_error"},
    {Event::FailureReason::lengthMismatch, "length_mismatch"},
    {Event::FailureReason::invalidArchive, "invalid_archive"},
    {Event::FailureReason::invalidManifest, "invalid_manifest"},
    {Event::FailureReason::missingArtifact, "missing_artifact"},
    {Event::FailureReason::buildMismatch, "build_mismatch"},
    {Event::FailureReason::invalidSignature, "invalid_signature"},
    {Event::FailureReason::codeIdentityMismatch, "code_identity_mismatch"},
    {Event::FailureReason::ppamDownloadFailed, "ppam_download_failed"},
    {Event::FailureReason::ppamValidationFailed, "ppam_validation_failed"},
    {Event::FailureReason::filesystemError, "filesystem_error"},
    {Event::FailureReason::presentationCaptureFailed, "presentation_capture_failed"},
    {Event::FailureReason::reopenStateWriteFailed, "reopen_state_write_failed"},
    {Event::FailureReason::relaunchHelperFailed, "relaunch_helper_failed"},
    {Event::FailureReason::terminationRejected, "termination_rejected"},
    {Event::FailureReason::authorizationFailed, "authorization_failed"},
    {Event::FailureReason::stagedPayloadMissing, "staged_payload_missing"},
    {Event::FailureReason::authorizationMismatch, "authorization_mismatch"},
    {Event::FailureReason::installedArtifactMissing, "installed_artifact_missing"},
    {Event::FailureReason::transactionFailed, "transaction_failed"},
    {Event::FailureReason::rollbackFailed, "rollback_failed"},
    {Event::FailureReason::targetBuildNotLoaded, "target_build_not_loaded"},
    {Event::FailureReason::unknown, "unknown"},
}};

// A linear search, which suits tables of a few dozen rows at most. The returned view points at a
// string literal and so stays valid after the call; a value without a row gives an empty view.
template <class E, std::size_t N>
std::string_view rawValueIn(const RawValues<E, N>& table, E value) {
    const auto found =
        std::find_if(table.begin(), table.end(), [value](const auto& entry) { return entry.first == value; });
    return found != table.end() ? found->second : std::string_view{};
}

// The comparison is exact, including case: among the actions "failed" gives Action::failed, while
// "Failed" gives nullopt. If two rows had the same text, the first would win.
template <class E, std::size_t N>
std::optional<E> valueIn(const RawValues<E, N>& table, std::string_view text) {
    const auto found =
        std::find_if(table.begin(), table.end(), [text](const auto& entry) { return entry.second == text; });
    if (found == table.end())
        return std::nullopt;
    return found->first;
}

}  // namespace

std::string_view rawValue(Event::Action value) {
    return rawValueIn(kActions, value);
}
std::string_view rawValue(Event::FailureStage value) {
    return rawValueIn(kStages, value);
}
std::string_view rawValue(Event::FailureReason value) {
    return rawValueIn(kReasons, value);
}

// An unlisted text is answered with nullopt, not an exception; decodeValue below hands this
// function to decodeRawValue, which works with that answer.
std::optional<Event::Action> actionFromRawValue(std::string_view text) {
    return valueIn(kActions, text);
}
std::optional<Event::FailureStage> failureStageFromRawValue(std::string_view text) {
    return valueIn(kStages, text);
}
std::optional<Event::FailureReason> failureReasonFromRawValue(std::string_view text) {
    return valueIn(kReasons, text);
}

// The view is copied into a std::string, from which the JSON string is made, so the result does
// not refer to the table.
Json encodeValue(Event::Action value) {
    return std::string(rawValue(value));
}
Json encodeValue(Event::FailureStage value) {
    return std::string(rawValue(value));
}
Json encodeValue(Event::FailureReason value) {
    return std::string(rawValue(value));
}

// The three enums share decodeRawValue and differ only in the type, its name as text and the
// lookup they pass. A further enum needs its own table, lookup and overload of this kind.
Event::Action decodeValue(const Json& value, const CodingPath& path, DecodeAs<Event::Action>) {
    return decodeRawValue<Event::Action>(value, path, "Action", actionFromRawValue);
}
Event::FailureStage decodeValue(const Json& value, const CodingPath& path, DecodeAs<Event::FailureStage>) {
    return decodeRawValue<Event::FailureStage>(value, path, "FailureStage", failureStageFromRawValue);
}
Event::FailureReason decodeValue(const Json& value, const CodingPath& path, DecodeAs<Event::FailureReason>) {
    return decodeRawValue<Event::FailureReason>(value, path, "FailureReason", failureReasonFromRawValue);
}

// The keys are given in camelCase; a destination asked for snake_case converts them as it writes.
// The enum texts are values, not keys, which is why their tables already hold them in snake_case.
Json encodeValue(const IntegrationUpdateTelemetryEvent& value) {
    KeyedEncodingContainer container;
    container.encode("payloadVersion", value.payloadVersion);
    container.encode("updateSessionId", value.updateSessionId);
    container.encode("occurredAt", value.occurredAt);
    container.encode("sourceVersion", value.sourceVersion);
    container.encode("targetVersion", value.targetVersion);
    container.encode("action", value.action);
    // These two keys are left out when the optional is empty, so a step that sets neither has no
    // "stage" or "failureReason" in its object. Nothing here ties them to Action::failed: whoever
    // creates the event has to keep the three consistent.
    container.encodeIfPresent("stage", value.stage);
    container.encodeIfPresent("failureReason", value.failureReason);
    return std::move(container).take();
}

IntegrationUpdateTelemetryEvent decodeValue(const Json& value, const CodingPath& path,
                                            DecodeAs<IntegrationUpdateTelemetryEvent>) {
    const KeyedDecodingContainer container(value, path);
    // The members are assigned by name, so their order in the struct does not matter here. The
    // keys must match those in encodeValue above letter for letter, or a written event can no
    // longer be read back.
    IntegrationUpdateTelemetryEvent event;
    event.payloadVersion = container.decode<std::int64_t>("payloadVersion");
    event.updateSessionId = container.decode<std::string>("updateSessionId");
    event.occurredAt = container.decode<std::int64_t>("occurredAt");
    event.sourceVersion = container.decode<std::string>("sourceVersion");
    event.targetVersion = container.decode<std::string>("targetVersion");
    event.action = container.decode<Event::Action>("action");
    // Counterpart of encodeIfPresent: an absent key leaves the optional empty, whereas the six
    // keys above are required.
    event.stage = container.decodeIfPresent<Event::FailureStage>("stage");
    event.failureReason = container.decodeIfPresent<Event::FailureReason>("failureReason");
    return event;
}

}  // namespace tavit::common::telemetry
