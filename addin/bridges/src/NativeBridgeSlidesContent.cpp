// The content of the slides a page names, read one slide per native call in turns of the main loop, as the
// deck stood at one moment (NativeCalls.h, kMaximumDeckReadRounds).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "NativeCalls.h"
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/async/Task.h"
#include "tavit/async/Turns.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/PresentationDataNatives.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::bridges {

namespace {

constexpr const char* kGetSlidesContentOperation =
    "getSlidesContent(fromPresentation:slides:withoutControlCharacters:isPeriodicPolling:)";

}  // namespace

platform::async::Task<std::vector<models::SlideCurrentContent>> NativeBridge::getSlidesContent(
    std::uint64_t fromPresentation, std::vector<models::HostSlideId> slides, bool withoutControlCharacters,
    bool isPeriodicPolling, TurnLength turn) {
    using detail::logFailedCall;
    using platform::log::Level;
    const platform::log::LogSite site = platform::log::LogSite::named(kGetSlidesContentOperation);
    detail::refuseListsLongerThanTheDeck(
        fromPresentation, slides,
        [](const models::HostSlideId& slide) { return slide.id ? &*slide.id : nullptr; }, site);
    detail::RepeatedFault withoutId(
        detail::countOf(slides, [](const models::HostSlideId& slide) { return !slide.id; }));
    detail::RepeatedFault unconvertible(detail::countOf(
        slides, [](const models::HostSlideId& slide) { return slide.id && !powerPointSlideId(*slide.id); }));
    // The deck's SlideIDs, looked at when the read first lets the loop run after a slide was read: until
    // then nothing can have changed the deck, so a read that ends in the turn it began (a poll of one slide)
    // reads only the slides it names, and one over several turns compares that look with the deck's at its
    // end (not looked at for a list that names none).
    const bool namesSlides = std::any_of(slides.begin(), slides.end(), [](const models::HostSlideId& slide) {
        return slide.id && powerPointSlideId(*slide.id);
    });
    std::vector<std::int32_t> deck;
    bool looked = false;
    bool lookTried = false;
    // The presentation went (closed) during the read: it ends with one line, as a missing presentation's.
    bool gone = false;
    // Each slide read, by SlideID: absent for one whose read failed (left out, and logged). The native
    // answers a SlideID the deck does not hold with no type and no title.
    std::unordered_map<std::int32_t, std::optional<models::SlideCurrentContent>> read;
    // The SlideIDs to read (again) in the next round; all of them in the first.
    std::unordered_set<std::int32_t> toRead;
    platform::async::TurnBudget turns(turn);
    const auto presentationGone = [&](HRESULT hr) {
        logFailedCall(Level::error,
                      "Failed to get content of slides of presentation " +
                          models::PresentationId{fromPresentation}.description() + ".",
                      hr, site);
        gone = true;
    };
    for (int round = 1; !gone; ++round) {
        for (const models::HostSlideId& slide : slides) {
            if (round == 1) {
                if (turns.spent()) {
                    if (!read.empty() && !lookTried) {
                        lookTried = true;
                        const HRESULT hr = detail::readSlideIds(fromPresentation, deck);
                        if (hr == native::E_PRESENTATION_NOT_FOUND) {
                            presentationGone(hr);
                            break;
                        }
                        looked = SUCCEEDED(hr);
                    }
                    // A turn spent stays spent: this pace lets the loop run.
                    co_await turns.pace();
                } else {
                    co_await platform::async::check_cancelled();
                }
            }
            if (!slide.id) {
                if (round == 1) {
                    if (auto line = withoutId.line(
                            "Received HostSlide.Id with null value. Cannot update slide's content title.")) {
                        log().trace(*line, {}, site);
                    }
                }
                continue;
            }
            const std::string& id = *slide.id;
            const std::optional<std::int32_t> slideId = powerPointSlideId(id);
            if (!slideId) {
                if (round == 1) {
                    if (auto line = unconvertible.line("Unable to convert HostSlide.Id " +
                                                       platform::text::quote(id) + " to PowerPoint value.")) {
                        log().error(*line, {}, site);
                    }
                }
                continue;
            }
            if (round == 1 ? read.contains(*slideId) : !toRead.contains(*slideId)) {
                continue;
            }
            toRead.erase(*slideId);
            if (round > 1) {
                co_await turns.pace();
            }
            if (!isPeriodicPolling) {
                log().trace([&] { return "Requesting slide content for id " + std::to_string(*slideId); }, {},
                            site);
            }
            SlideContentResult result{};
            const HRESULT hr = SidebarBridge_GetSlideContent_Native(fromPresentation, *slideId,
                                                                    withoutControlCharacters, &result);
            if (hr == native::E_PRESENTATION_NOT_FOUND) {
                presentationGone(hr);
                break;
            }
            if (FAILED(hr)) {
                logFailedCall(Level::error,
                              "Failed to get content of slide " + platform::text::quote(id) + ".", hr, site);
                read.insert_or_assign(*slideId, std::nullopt);
                continue;
            }
            models::SlideCurrentContent content{id, detail::adoptText(result.interactionType),
                                                detail::adoptText(result.title)};
            if (!isPeriodicPolling) {
                log().trace(
                    [&] {
                        return "SlideCurrentContent: id: " + platform::text::quote(id) +
                               " type: " + platform::text::quote(content.interactionType.value_or("")) +
                               " title: " + content.title.value_or("");
                    },
                    {}, site);
            }
            read.insert_or_assign(*slideId, std::move(content));
        }
        if (gone || !looked || !namesSlides) {
            break;
        }
        co_await turns.pace();
        std::vector<std::int32_t> now;
        if (const HRESULT hr = detail::readSlideIds(fromPresentation, now); FAILED(hr)) {
            if (hr == native::E_PRESENTATION_NOT_FOUND) {
                presentationGone(hr);
            }
            break;
        }
        if (now == deck) {
            break;
        }
        // The slides named that came into the deck or left it since the last look are read again: a read
        // made before the change may belong to the other side of it.
        const std::unordered_set<std::int32_t> before(deck.begin(), deck.end());
        const std::unordered_set<std::int32_t> after(now.begin(), now.end());
        for (const auto& [slideId, content] : read) {
            if (before.contains(slideId) != after.contains(slideId)) {
                toRead.insert(slideId);
            }
        }
        deck = std::move(now);
        if (toRead.empty()) {
            break;
        }
        if (round == detail::kMaximumDeckReadRounds) {
            log().warning(
                "The deck changed at every one of " + std::to_string(round) +
                    " looks while its slides' content was read: some slides may be answered as they "
                    "stood before the last look.",
                {}, site);
            break;
        }
    }
    if (gone) {
        // As for a presentation that is not open: only the ids that name no SlideID come back.
        read.clear();
    }
    // In the order the page named them: one that names no SlideID comes back alone, as does one the deck
    // does not hold; one whose read failed is left out.
    std::vector<models::SlideCurrentContent> contents;
    for (const models::HostSlideId& slide : slides) {
        if (!slide.id) {
            continue;
        }
        const std::optional<std::int32_t> slideId = powerPointSlideId(*slide.id);
        if (!slideId) {
            contents.push_back({*slide.id, std::nullopt, std::nullopt});
            continue;
        }
        if (const auto found = read.find(*slideId); found != read.end() && found->second) {
            contents.push_back(*found->second);
            contents.back().id = *slide.id;
        }
    }
    co_return contents;
}

}  // namespace tavit::addin::bridges
