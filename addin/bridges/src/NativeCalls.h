// What every part of NativeBridge does around a native call: taking the texts a native hands out, the one
// log record of a failed call, the refusal of slide lists longer than the deck, and the slide tags' texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/models/SlideTimelineItem.h"
#include "tavit/async/Task.h"
#include "tavit/async/Turns.h"
#include "tavit/automation/Automation.h"
#include "tavit/log/Logger.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/PresentationDataNatives.h"
#include "tavit/result/Result.h"

namespace tavit::addin::bridges::detail {

// Takes a text a native handed out out of its slot: decoded (ill-formed UTF-8 becomes U+FFFD), freed, and
// the slot left null so that nothing frees it again. Null is no value.
std::optional<std::string> adoptText(char*& slot);

// A reading of the deck spread over several turns of the main loop meets the deck as the user left it between
// two turns: slides removed, added or moved meanwhile. It reads each slide by its SlideID, which stays with
// the slide, and looks at the deck's SlideIDs (one native call, one moment) before and after: when they
// changed, it reads the slides it has not read yet and looks again, until a look finds the deck as the last
// one did, so that its answer holds the slides of that moment, each once, in the deck's order. A deck edited
// without pause gets kMaximumDeckReadRounds looks, then the last one's slides, as far as they were read.
inline constexpr int kMaximumDeckReadRounds = 8;
// The SlideIDs of the deck in its order, read at one moment; the native's code when they cannot be.
HRESULT readSlideIds(std::uint64_t presentation, std::vector<std::int32_t>& ids);

// The reading above, over `order` (the SlideIDs of the call's start; on return those of the last look).
// Each slide not yet in `read` is read in a paced step by `readSlide(slideId, position)`, which records it in
// `read` and answers S_OK (a slide it leaves out is recorded too), E_SLIDE_NOT_FOUND for a slide gone since
// the last look, or another failure, which ends the reading. At the look limit `tooManyLooks(looks)` is
// called and the reading ends. Answers S_OK, or the failure of the slide's read or of the look that ended it.
template <typename Record, typename ReadSlide, typename TooManyLooks>
platform::async::Task<HRESULT> readDeckAtOneMoment(std::uint64_t presentation,
                                                   std::vector<std::int32_t>& order,
                                                   std::unordered_map<std::int32_t, Record>& read,
                                                   platform::async::TurnBudget& turns, ReadSlide readSlide,
                                                   TooManyLooks tooManyLooks) {
    for (int round = 1;; ++round) {
        bool whole = true;
        for (std::size_t position = 0; position < order.size(); ++position) {
            const std::int32_t slideId = order[position];
            if (read.contains(slideId)) {
                continue;
            }
            co_await turns.pace();
            const HRESULT hr = readSlide(slideId, position);
            if (hr == native::E_SLIDE_NOT_FOUND) {
                // Gone since the deck was looked at: the next look tells whether it is still to be answered.
                whole = false;
            } else if (FAILED(hr)) {
                co_return hr;
            }
        }
        co_await turns.pace();
        std::vector<std::int32_t> now;
        if (const HRESULT hr = readSlideIds(presentation, now); FAILED(hr)) {
            co_return hr;
        }
        const bool unchanged = now == order;
        order = std::move(now);
        if (unchanged && whole) {
            co_return S_OK;
        }
        if (round == kMaximumDeckReadRounds) {
            tooManyLooks(round);
            co_return S_OK;
        }
    }
}

// A failed native call: one record with the code's printed name after the operation's own text.
void logFailedCall(platform::log::Level level, const std::string& message, HRESULT hr,
                   const platform::log::LogSite& site);
// The same at error level, then NativeBridgeErrors for the code.
[[noreturn]] void logAndThrow(const std::string& message, HRESULT hr, const platform::log::LogSite& site);
// A failure the main code threw: one record with the error's text.
void logCaughtError(platform::log::Level level, const std::string& message, const std::exception& error,
                    const platform::log::LogSite& site);

// The timeline's steps as the natives count them; std::length_error past what a slide can take.
std::uint32_t timelineStepsCount(const std::vector<models::SlideTimelineItem>& timeline);
// "true", "false", or the empty text for no value.
std::string keepPollActiveText(std::optional<bool> keepPollActive);

// A text of a page's record longer than a slide may keep: where it sits in the record ("pollUuid",
// "timeline[3].screen", or "timeline" for the whole timeline), its bytes and the bound it is past.
struct TextPastTheBound {
    std::string place;
    std::size_t bytes = 0;
    std::size_t bound = 0;
    // What the bound is of, when it is not the caller's: "a slide's timeline may hold." for the whole
    // timeline.
    std::string holder;
    // "its <place> of <bytes> bytes is more than the <bound> <holder>": this one's holder, else `fallback`.
    std::string describe(std::string_view fallback) const;
};

// The longest text (string) of a JSON document, in bytes of UTF-8 as it reads (escapes decoded), found in one
// pass over the text without building it: a document may nest as deep as its bytes allow.
std::size_t longestTextOfJson(std::string_view json);

// The texts a slide's tags are written from (TavitSlideMetadata), each one absent when the page gave no
// value: the type, the poll's and the question's ids, the keep-poll-active text ("true" or "false") and the
// timeline as its tag keeps it (the JSON array, then Base64), with its step count.
struct SlideTagTexts {
    std::optional<std::string> type;
    std::optional<std::string> pollUuid;
    std::optional<std::string> pollQuestionUuid;
    std::optional<std::string> keepPollActive;
    std::optional<std::string> timeline;
    std::uint32_t timelineSteps = 0;
};

// Makes the texts of a slide's tags, and bounds them first, in one walk over every text of the record at
// every depth (each text of each timeline step included): none may be longer than
// NativeBridge::kMaximumSlideTextBytes, and the timeline's JSON not longer than
// NativeBridge::kMaximumTimelineJsonBytes. Past either, the first text past its bound and nothing made,
// before any of it is written. Throws EncodingError for a text JSON cannot carry, and std::length_error for
// a timeline of more steps than a slide takes.
platform::Result<SlideTagTexts, TextPastTheBound> slideTagTexts(
    const std::optional<std::string>& type, const std::optional<std::string>& pollUuid,
    const std::optional<std::string>& pollQuestionUuid, std::optional<bool> keepPollActive,
    const std::optional<std::vector<models::SlideTimelineItem>>& timeline);

// The line that one kind of fault of a list's elements writes, once per call: at the first element with the
// fault, in that element's words, followed by the count of the others that had it when there are any, so that
// a list of 10,000 such elements writes one line, not 10,000. `count` is how many elements have it.
class RepeatedFault {
  public:
    explicit RepeatedFault(std::size_t count) : count_(count) {}
    // The line for this element: the first's text with the count added, then none.
    std::optional<std::string> line(std::string text) {
        if (written_) {
            return std::nullopt;
        }
        written_ = true;
        if (count_ > 1) {
            text += " The same for " + std::to_string(count_ - 1) + " more slides of the call.";
        }
        return text;
    }

  private:
    std::size_t count_;
    bool written_ = false;
};

// How many elements of `list` `holds`.
template <class List, class Holds>
std::size_t countOf(const List& list, Holds holds) {
    return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), holds));
}

// A list of slides from a page that names more slides than the presentation holds cannot name existing
// slides only: it is refused whole, with one log line, before a native call for any of its slides (each one
// that names no slide costs PowerPoint's main thread a search and an error record of its own). Only the
// elements whose id can name a SlideID count (`idOf` gives an element's id text, or null). When the slides
// cannot be counted the list goes ahead: each of its calls then fails, and says so, as before. A list of
// more than kMaximumSlidesPerCall elements, whatever they name, is refused before the deck is asked.
template <class List, class IdOf>
void refuseListsLongerThanTheDeck(std::uint64_t presentation, const List& list, IdOf idOf,
                                  const platform::log::LogSite& site) {
    NativeBridge::refuseListsLongerThan(list.size(), NativeBridge::kMaximumSlidesPerCall, "slides", site);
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

}  // namespace tavit::addin::bridges::detail
