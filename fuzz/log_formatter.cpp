// The log formatter: arbitrary message bytes, metadata, source file and function texts as one record,
// formatted for every destination. The line always carries the message as it came, and the metadata
// suffix follows its documented form.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "tavit/common/logging/LogFormatter.h"

namespace {

using namespace tavit::common::logging;
using tavit::platform::log::Level;
using tavit::platform::log::Metadata;
using tavit::platform::log::MetadataValue;

// Recursion ends through the depth argument: from depth 4 on, no selector is read and the value is
// a string, so a value started at depth 0 nests at most four containers. With up to three members
// each, that bounds it to 3^4 = 81 strings. Once the input runs dry, the provider yields the range
// minimum, 0, which also selects a string.
MetadataValue metadataValue(FuzzedDataProvider& input, int depth) {
    switch (depth < 4 ? input.ConsumeIntegralInRange(0, 2) : 0) {
        case 1: {
            MetadataValue::Array array;
            for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count)
                array.push_back(metadataValue(input, depth + 1));
            return array;
        }
        case 2: {
            MetadataValue::Dictionary dictionary;
            for (int count = input.ConsumeIntegralInRange(0, 3); count > 0; --count) {
                // The key is drawn in its own statement because argument evaluation order is
                // unspecified; drawing both inside the call could make the same input build
                // different dictionaries under different compilers.
                std::string key = input.ConsumeRandomLengthString(16);
                dictionary.emplace(std::move(key), metadataValue(input, depth + 1));
            }
            return dictionary;
        }
        default:
            return input.ConsumeRandomLengthString(32);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const auto dates = std::make_shared<const DateFormatter>("yyyy-MM-dd HH:mm:ss.SSS Z");
    const auto level = static_cast<Level>(input.ConsumeIntegralInRange(0, 6));
    const bool emoji = input.ConsumeBool();
    const bool simple = input.ConsumeBool();
    // Roughly the years 1843 to 2223. The upper end is 8e18 ns, which still fits a signed 64-bit
    // nanosecond count (about 9.22e18), so the conversion to the clock's duration cannot overflow.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(
        input.ConsumeIntegralInRange<std::int64_t>(-4'000'000'000'000, 8'000'000'000'000)));
    Metadata metadata;
    for (int count = input.ConsumeIntegralInRange(0, 4); count > 0; --count) {
        std::string key = input.ConsumeRandomLengthString(16);
        metadata.emplace(std::move(key), metadataValue(input, 0));
    }
    const std::string file = input.ConsumeRandomLengthString(64);
    const std::string function = input.ConsumeRandomLengthString(64);
    const unsigned line = input.ConsumeIntegral<unsigned>();
    // Must stay the last draw, since it empties the provider.
    const std::string message = input.ConsumeRemainingBytesAsString();

    for (const Destination destination : {Destination::console, Destination::oslog, Destination::file}) {
        // The clock is pinned to the drawn instant, so the destinations format the same moment and
        // a failing input replays identically.
        const LogFormatter formatter{dates, emoji, simple, destination, [when] { return when; }};
        const std::string text = formatter.format(level, message, metadata, file, function, line);
        // An empty message is found at position 0 and passes.
        FUZZ_CHECK(text.find(message) != std::string::npos, "the line lost the message");
        FUZZ_CHECK(text.find(std::to_string(line)) != std::string::npos, "the line lost the line number");
    }
    const std::string suffix = metadataString(metadata);
    FUZZ_CHECK(suffix.empty() || (suffix.starts_with(" [") && suffix.ends_with("]")),
               "the metadata suffix is not bracketed");
    const std::string name = functionText(function);
    FUZZ_CHECK(name == function || name.ends_with("()"), "a function text lost its parentheses");
    return 0;
}
