// The appcast feed reader with item construction and the choice of the update: arbitrary feed bytes read
// as the update check reads them. Reading fails only with the XML layer's, the item's or the feed's own
// refusals, reads the same way twice, takes no feed that has a document type (the text of the feed it took
// is refused with one), reads a feed's text alike in whatever encoding it is written (that text in UTF-16
// gives the same candidates), and an update it chooses is one the rules allow.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"
#include "tavit/common/appcast/AppcastItemError.h"
#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/text/Codec.h"
#include "tavit/text/DecimalInteger.h"
#include "tavit/xml/XmlDocument.h"

namespace {

using namespace tavit::addin;
using tavit::platform::url::Url;

constexpr std::int64_t kCurrentBuild = 12;

std::optional<updates::AddinAppcastUpdateCandidate::FeedCandidates> read(std::string_view feed) {
    static const Url kFeedURL = *Url::parse("https://updates.example.com/addin/appcast.xml");
    try {
        return updates::AddinAppcastUpdateCandidate::candidates(feed, kFeedURL, kCurrentBuild);
    } catch (const tavit::platform::xml::XmlError&) {
    } catch (const tavit::common::appcast::AppcastItemError&) {
    } catch (const tavit::common::appcast::AppcastTooLargeError&) {
        // A feed past the reader's bounds (its items, an element's attributes) is refused whole.
    } catch (const tavit::common::appcast::AppcastFormError&) {
        // A document type, bytes that are not text in their encoding.
    }
    return std::nullopt;
}

// Whether reading `feed` fails on its form, as a feed with a document type or in another encoding must.
bool refusedForItsForm(std::string_view feed) {
    try {
        static_cast<void>(updates::AddinAppcastUpdateCandidate::candidates(
            feed, *Url::parse("https://updates.example.com/addin/appcast.xml"), kCurrentBuild));
    } catch (const tavit::common::appcast::AppcastFormError&) {
        return true;
    } catch (const std::exception&) {
        // Refused for another fault first, or by no check of its form.
    }
    return false;
}

// The text of a feed that was read, without its XML declaration: UTF-8 with LF line ends, whatever the feed
// was written in.
std::string undeclaredText(std::string_view feed) {
    const auto text = tavit::platform::xml::XmlText::decode(feed, tavit::common::appcast::kLongestAppcast);
    std::string_view undeclared = text.utf8();
    if (undeclared.starts_with("<?xml ")) {
        const std::size_t end = undeclared.find("?>");
        undeclared.remove_prefix(end == std::string_view::npos ? undeclared.size() : end + 2);
    }
    return std::string(undeclared);
}

// The text in UTF-16 with its byte-order mark, little-endian.
std::string inUtf16(std::string_view text) {
    const std::u16string units = tavit::platform::text::utf8_to_utf16_lenient(text);
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavit::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    const auto first = read(feed);
    if (!first)
        return 0;
    FUZZ_CHECK(first->candidates.size() == first->appcast.items().size(), "a feed item has no candidate");
    const auto second = read(feed);
    FUZZ_CHECK(second && second->candidates == first->candidates, "the same feed reads differently");
    const std::string text = undeclaredText(feed);
    FUZZ_CHECK(refusedForItsForm("<!DOCTYPE rss>" + text), "a feed with a document type was read");
    const auto utf16 = read(inUtf16(text));
    FUZZ_CHECK(utf16 && utf16->candidates == first->candidates, "a feed's text reads otherwise in UTF-16");

    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    for (const std::optional<std::uint64_t> group :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(3)}) {
        const updates::AddinUpdateChoice choice =
            updates::chooseAddinUpdate(*first, {"beta"}, group, now, kCurrentBuild, "16.80");
        if (choice.update) {
            FUZZ_CHECK(choice.update->addinPackageURL.has_value(), "an update without a package was chosen");
            const auto build =
                tavit::platform::text::parse_decimal_integer(choice.update->appcastItem.versionString());
            FUZZ_CHECK(build && *build > kCurrentBuild,
                       "an update not newer than the running build was chosen");
            FUZZ_CHECK(choice.latest.has_value(), "an update was chosen but no latest item");
        }
    }
    return 0;
}
