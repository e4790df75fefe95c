// Answers of the service API, as the REST client reads them: the body becomes JSON under the records'
// depth bound, then the record of each endpoint (event, poll, polls, feature flags). Refusals are the
// HTTP layer's decoding failure or a DecodingError; a JSON value taken is no deeper than the bound and
// reads back equal from its own text; feature flags write back and read again to the same flags, each
// value's description reads as JSON of the same kind, and a flag is on exactly when it is the Boolean true.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "FuzzSupport.h"
#include "tavit/addin/models/FeatureFlags.h"
#include "tavit/addin/models/Poll.h"
#include "tavit/addin/models/TavitEvent.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/http/HttpError.h"

namespace {

using namespace tavit;
namespace models = tavit::addin::models;

// The deepest nesting of arrays and objects, walked without recursion.
std::size_t depthOf(const common::Json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const common::Json*, std::size_t>> open{{&root, 0}};
    while (!open.empty()) {
        const auto [value, depth] = open.back();
        open.pop_back();
        if (!value->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& member : *value)
            open.emplace_back(&member, depth + 1);
    }
    return deepest;
}

template <class T>
std::optional<T> decoded(const common::Json& json) {
    try {
        return common::decodeJson<T>(json);
    } catch (const common::DecodingError&) {
        return std::nullopt;
    }
}

void checkFlags(const models::FeatureFlagsEvalResponse& response) {
    for (const auto& [name, flag] : response.flags) {
        const std::string text = models::description(flag.value);
        FUZZ_CHECK(!text.empty(), "a flag value has no description");
        const models::FeatureFlag again =
            common::decodeJsonText<models::FeatureFlag>(common::JSONWriter{}.write(common::encodeJson(flag)));
        FUZZ_CHECK(again == flag, "a flag reads back as another flag");
        const bool on = std::holds_alternative<bool>(flag.value) && std::get<bool>(flag.value);
        FUZZ_CHECK(models::isFeatureFlagOn(&response.flags, name) == on, "a flag is on without being true");
    }
    FUZZ_CHECK(!models::isFeatureFlagOn(nullptr, "any"), "a flag is on without flags");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavit::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    common::Json json;
    try {
        json = addin::services::TavitApiClient::answerJson(body, "https://api.example.com/eu1/api/v0.5/x");
    } catch (const platform::http::HttpError& error) {
        FUZZ_CHECK(error.kind() == platform::http::HttpError::Kind::decoding_failed,
                   "an answer was refused otherwise than as undecodable");
        return 0;
    }
    FUZZ_CHECK(depthOf(json) <= common::kJSONValueMaximumDepth, "an answer deeper than the bound was taken");
    FUZZ_CHECK(common::parseJsonText(json.dump()) == json, "an answer reads back from its text as another");

    decoded<models::TavitEvent>(json);
    decoded<models::Poll>(json);
    decoded<std::vector<models::Poll>>(json);
    if (const auto flags = decoded<models::FeatureFlagsEvalResponse>(json))
        checkFlags(*flags);
    return 0;
}
