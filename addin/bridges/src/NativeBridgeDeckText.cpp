// The deck's text for the sidebar's page, read one slide per native call in turns of the main loop, as the
// deck stood at one moment (NativeCalls.h, kMaximumDeckReadRounds), and joined into the document the one
// native call writes for the same deck.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "NativeCalls.h"
#include "tavit/addin/bridges/BridgeLogText.h"
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/async/Turns.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/DeckTextNatives.h"

namespace tavit::addin::bridges {

namespace {

constexpr const char* kGetPresentationAiModelData = "getPresentationAiModelData(fromPresentation:)";

// A slide's object as the native wrote it (compact JSON, well-formed UTF-8), freed once.
std::optional<std::string> takeSlideObject(char*& json) {
    const std::unique_ptr<char, decltype(&std::free)> owned(std::exchange(json, nullptr), &std::free);
    if (!owned) {
        return std::nullopt;
    }
    return std::string(owned.get());
}

}  // namespace

platform::async::Task<std::optional<std::string>> NativeBridge::getPresentationAiModelDataInTurns(
    std::uint64_t fromPresentation, TurnLength turn) {
    using platform::log::Level;
    const platform::log::LogSite site = platform::log::LogSite::named(kGetPresentationAiModelData);
    // The deck's slides at the call's start; a deck that cannot be read has no text, as in one call.
    std::vector<std::int32_t> order;
    if (FAILED(detail::readSlideIds(fromPresentation, order))) {
        co_return std::nullopt;
    }
    // A deck closed during the read: one line, and the answer of a presentation that is not open.
    const auto gone = [&](HRESULT hr) {
        detail::logFailedCall(Level::error,
                              "The presentation " + models::PresentationId{fromPresentation}.description() +
                                  " closed while its text was read.",
                              hr, site);
    };
    // Each slide's object read so far, by SlideID: absent for a slide PowerPoint hands out no shapes for.
    std::unordered_map<std::int32_t, std::optional<std::string>> read;
    platform::async::TurnBudget turns(turn);
    HRESULT hr = co_await detail::readDeckAtOneMoment(
        fromPresentation, order, read, turns,
        [&](std::int32_t slideId, std::size_t) -> HRESULT {
            char* json = nullptr;
            const HRESULT slideHr =
                VeVezovBridge_GetSlideAiModelData_Native(fromPresentation, slideId, &json);
            // A slide whose text cannot be written fails the document, as in one call.
            if (SUCCEEDED(slideHr)) {
                read.emplace(slideId, takeSlideObject(json));
            }
            return slideHr;
        },
        [&](int looks) {
            log().warning("The deck changed at every one of " + std::to_string(looks) +
                              " looks while its text was read: its slides are those of the last look, as far "
                              "as they were read.",
                          {}, site);
        });
    if (FAILED(hr)) {
        if (hr == native::E_PRESENTATION_NOT_FOUND) {
            gone(hr);
        }
        co_return std::nullopt;
    }
    // The slides' objects in the deck's order, joined with its title in one more turn.
    std::vector<const char*> objects;
    objects.reserve(order.size());
    for (const std::int32_t slideId : order) {
        if (const auto found = read.find(slideId); found != read.end() && found->second) {
            objects.push_back(found->second->c_str());
        }
    }
    co_await turns.pace();
    char* json = nullptr;
    hr = VeVezovBridge_JoinPresentationAiModelData_Native(fromPresentation, objects.data(),
                                                          static_cast<std::int64_t>(objects.size()), &json);
    if (hr == native::E_PRESENTATION_NOT_FOUND) {
        gone(hr);
    }
    if (FAILED(hr) || json == nullptr) {
        co_return std::nullopt;
    }
    co_return takeNativeText(json, {});
}

}  // namespace tavit::addin::bridges
