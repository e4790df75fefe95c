// The appcast feed reader with item construction and the choice of the update: arbitrary feed bytes read
// as the update check reads them. Reading fails only with the XML layer's or the item's errors, reads the
// same way twice, and an update it chooses is one the rules allow.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"
#include "tavit/common/appcast/AppcastItemError.h"
#include "tavit/common/appcast/AppcastLimits.h"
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
    }
    return std::nullopt;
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
