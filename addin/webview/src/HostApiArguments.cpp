/*
 * Turns the raw bytes of a call into a HostApiArguments that holds the trace context, the decoded
 * record, any failure and the bytes themselves. The text is parsed once, under the list bounds of
 * the given reading, and both the trace context and the record come from that one value. A
 * std::exception on the way is stored rather than thrown.
 */
#include "tavit/addin/webview/HostApiArguments.h"

#include <utility>

namespace tavit::addin::webview {

namespace {

// The part of every call's arguments the channel reads: only the trace context.
std::optional<TraceContext> traceContextOf(const common::Json& value) {
    // Arguments may also be a list, as with the tag names of getPresentationTags; such a body has
    // no place for a trace context.
    if (!value.is_object()) {
        return std::nullopt;
    }
    try {
        return common::KeyedDecodingContainer(value, {}).decodeIfPresent<TraceContext>("traceContext");
    } catch (const common::DecodingError&) {
        // A malformed trace context counts as none, so it cannot make an otherwise good call fail.
        return std::nullopt;
    }
}

}  // namespace

HostApiArguments HostApiArguments::read(std::string bytes, const HostApiBodyReading& reading) {
    HostApiArguments arguments;
    try {
        const common::Json value =
            common::parseJsonText(bytes, common::JsonTextBounds{.lists = reading.lists});
        // Read before the record, so the trace context survives when decoding the record throws.
        arguments.traceContext_ = traceContextOf(value);
        // Without a record function the body is still parsed, so malformed JSON is recorded as a
        // failure even then.
        if (reading.record) {
            arguments.record_ = reading.record(value);
        }
    } catch (const std::exception&) {
        arguments.failure_ = std::current_exception();
    }
    // Moved only after parsing has finished with the bytes, and outside the try, so a failed call
    // keeps its text too.
    arguments.bytes_ = std::move(bytes);
    return arguments;
}

}  // namespace tavit::addin::webview
