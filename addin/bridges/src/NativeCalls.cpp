/*
 * Carries out the shared work around native calls: it takes over the memory they hand out, turns
 * failed codes into log records or exceptions, and prepares the texts written to a slide's tags.
 * Blocks and texts go into owning pointers at once, so each is freed on every path. The tag texts
 * are gathered into one JSON record, measured against two byte bounds, and encoded only when they
 * pass. Nothing is kept between calls.
 */
#include "NativeCalls.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tavit/addin/bridges/NativeBridgeErrors.h"
#include "tavit/addin/models/HresultValue.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/records/JsonCoding.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::bridges::detail {

using common::logmeta::LoggerMetadataKey;
using platform::log::Level;
using platform::log::LogSite;

namespace {

// Releases with the C runtime's free, so a text held this way must come from the matching
// allocator. A unique_ptr doesn't call its deleter for null.
struct NativeTextDeleter {
    void operator()(char* text) const noexcept { std::free(text); }
};

}  // namespace

HRESULT readSlideIds(std::uint64_t presentation, std::vector<std::int32_t>& ids) {
    std::int32_t* block = nullptr;
    std::int64_t count = 0;
    const HRESULT hr = SidebarBridge_GetSlideIds_Native(presentation, &block, &count);
    // Owned before the code is looked at, so a block that a failing native still handed out is
    // freed too. The list is then cleared, so a failure leaves it empty rather than holding an
    // earlier reading.
    const std::unique_ptr<std::int32_t, decltype(&std::free)> owned(block, &std::free);
    ids.clear();
    if (FAILED(hr)) {
        return hr;
    }
    // A successful call with a null block or a count of zero or less gives an empty list, and the
    // pointer arithmetic below is never done on null.
    if (block != nullptr && count > 0) {
        ids.assign(block, block + count);
    }
    return hr;
}

std::optional<std::string> adoptText(char*& slot) {
    // The slot is emptied in the same step that takes the text, so even if the decoding below
    // throws there is one owner and one free.
    const std::unique_ptr<char, NativeTextDeleter> owned(std::exchange(slot, nullptr));
    if (!owned) {
        return std::nullopt;
    }
    const std::string_view bytes(owned.get());
    // Well-formed bytes are copied as they stand; only ill-formed ones go through UTF-16 and back.
    if (platform::text::is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    return platform::text::utf16_to_utf8_lenient(platform::text::utf8_to_utf16_lenient(bytes));
}

void logFailedCall(Level level, const std::string& message, HRESULT hr, const LogSite& site) {
    const models::HresultValue code(hr);
    // The code goes out twice: printed at the end of the message for a reader, and as a metadata
    // value under its own key.
    NativeBridge::log().log(level, message + " HRESULT=" + code.description(),
                            common::logmeta::metadata({{LoggerMetadataKey::hresult, code}}), site);
}

[[noreturn]] void logAndThrow(const std::string& message, HRESULT hr, const LogSite& site) {
    logFailedCall(Level::error, message, hr, site);
    throw NativeBridgeErrors::forFailedCall(hr);
}

void logCaughtError(Level level, const std::string& message, const std::exception& error,
                    const LogSite& site) {
    // The quoted text is made once, so the message and the metadata carry the same words.
    const std::string description = platform::text::quote(error.what());
    NativeBridge::log().log(level, message + " ERROR=" + description,
                            common::logmeta::metadata({{LoggerMetadataKey::error, description}}), site);
}

namespace {

constexpr const char* kTimelineHolder = "a slide's timeline may hold.";

// Walks every text of `value` at every depth, in order, adding up their bytes, until one is longer than
// `bound`: that one's place (`place` is the value's own).
struct TextWalk {
    explicit TextWalk(std::size_t textBound) : bound(textBound) {}

    std::size_t bound;
    // Covers only the texts reached before the walk stopped, the one past the bound included. It
    // is the full sum only while `past` is empty.
    std::size_t total = 0;
    std::optional<TextPastTheBound> past;

    // Recurses once per level of nesting and builds the place on the way down. With a bound of 2,
    // {"timeline":[{"screen":"abc"}]} stops at "timeline[0].screen" with 3 bytes; the root's place
    // is empty, so its keys get no leading dot.
    void walk(const common::Json& value, const std::string& place) {
        // The object loop below has no stop of its own; this check makes its remaining calls
        // return at once and keeps the first find from being overwritten.
        if (past) {
            return;
        }
        if (value.is_string()) {
            const std::size_t bytes = value.get_ref<const std::string&>().size();
            total += bytes;
            // A text of exactly the bound passes.
            if (bytes > bound) {
                past = TextPastTheBound{place, bytes, bound, {}};
            }
        } else if (value.is_object()) {
            for (const auto& [key, member] : value.items()) {
                walk(member, place.empty() ? key : place + "." + key);
            }
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size() && !past; ++i) {
                walk(value[i], place + "[" + std::to_string(i) + "]");
            }
        }
    }
};

}  // namespace

// Scans for quotes and measures what lies between each pair, so member names count as well as
// values. It doesn't check the document: an unclosed string is measured up to the end of the
// input, and a document without strings gives 0.
std::size_t longestTextOfJson(std::string_view json) {
    std::size_t longest = 0;
    std::size_t i = 0;
    while (i < json.size()) {
        if (json[i++] != '"') {
            continue;
        }
        // A string: its bytes, an escape counting as the bytes it stands for (that of one half of a
        // surrogate pair two, so that the pair counts four).
        std::size_t bytes = 0;
        while (i < json.size() && json[i] != '"') {
            if (json[i] != '\\') {
                ++bytes;
                ++i;
                continue;
            }
            // Taken only when all four digits lie inside the input. A cut-off escape goes to the
            // other branch and counts as one byte.
            if (i + 1 < json.size() && json[i + 1] == 'u' && i + 5 < json.size()) {
                unsigned unit = 0;
                for (const char digit : json.substr(i + 2, 4)) {
                    const bool decimal = digit >= '0' && digit <= '9';
                    // Setting bit 0x20 turns an upper-case hex letter into lower case, so 'E' and
                    // 'e' both give 14.
                    unit = unit * 16 + static_cast<unsigned>(decimal ? digit - '0' : (digit | 0x20) - 'a' + 10);
                }
                bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : (unit >= 0xD800 && unit < 0xE000) ? 2 : 3;
                i += 6;
            } else {
                ++bytes;
                // May step past the end when the input stops at a backslash; the loops compare
                // with the size before they read, so they simply end.
                i += 2;
            }
        }
        // Steps over the closing quote, which would otherwise be taken for the start of another
        // string.
        ++i;
        longest = std::max(longest, bytes);
    }
    return longest;
}

std::string TextPastTheBound::describe(std::string_view fallback) const {
    std::string text = "its " + place + " of " + std::to_string(bytes) + " bytes is more than the " +
                       std::to_string(bound) + " ";
    text += holder.empty() ? fallback : std::string_view(holder);
    return text;
}

platform::Result<SlideTagTexts, TextPastTheBound> slideTagTexts(
    const std::optional<std::string>& type, const std::optional<std::string>& pollUuid,
    const std::optional<std::string>& pollQuestionUuid, std::optional<bool> keepPollActive,
    const std::optional<std::vector<models::SlideTimelineItem>>& timeline) {
    // The record as its tags take it, walked once: every text the slide keeps, at any depth.
    common::Json record = common::Json::object();
    // Pointers to the arguments, so the table copies no text. An absent value gets no key in the
    // record and can't be reported as too long.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"type", &type}, {"pollUuid", &pollUuid}, {"pollQuestionUuid", &pollQuestionUuid}};
    for (const auto& [key, text] : texts) {
        if (*text) {
            record[key] = **text;
        }
    }
    SlideTagTexts tags;
    if (timeline) {
        // Counted before the encoding, so a timeline of too many steps throws before any JSON is
        // built for it.
        tags.timelineSteps = timelineStepsCount(*timeline);
        record["timeline"] = common::encodeJson(*timeline);
    }
    TextWalk walk(NativeBridge::kMaximumSlideTextBytes);
    walk.walk(record, "");
    if (walk.past) {
        return platform::fail(std::move(*walk.past));
    }
    if (timeline) {
        common::Json& steps = record["timeline"];
        // Its texts alone tell a timeline far past its bound, before its text is made.
        TextWalk stepTexts(NativeBridge::kMaximumTimelineJsonBytes);
        // This walk may stop at a single text past the bound, but that text is already in the
        // total, so the comparison below still refuses the timeline.
        stepTexts.walk(steps, "timeline");
        if (stepTexts.total > NativeBridge::kMaximumTimelineJsonBytes) {
            return platform::fail(TextPastTheBound{"timeline's texts", stepTexts.total,
                                                   NativeBridge::kMaximumTimelineJsonBytes, kTimelineHolder});
        }
        const std::string json = common::JSONWriter{}.write(steps);
        // Texts that fit can still fail here, because quotes, keys and escapes add bytes. The
        // bound applies to the JSON itself, not to its Base64 form, which takes four characters
        // for every three bytes.
        if (json.size() > NativeBridge::kMaximumTimelineJsonBytes) {
            return platform::fail(TextPastTheBound{"timeline", json.size(), NativeBridge::kMaximumTimelineJsonBytes,
                                                   kTimelineHolder});
        }
        tags.timeline = platform::base64::encode(std::vector<std::uint8_t>(json.begin(), json.end()));
    }
    tags.type = type;
    tags.pollUuid = pollUuid;
    tags.pollQuestionUuid = pollQuestionUuid;
    // No value leaves the tag absent; calling the helper without this check would store an empty
    // text instead.
    if (keepPollActive) {
        tags.keepPollActive = keepPollActiveText(keepPollActive);
    }
    return tags;
}

std::uint32_t timelineStepsCount(const std::vector<models::SlideTimelineItem>& timeline) {
    // Checked before the cast, which would otherwise wrap a larger size to a small, wrong count.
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

}  // namespace tavit::addin::bridges::detail
