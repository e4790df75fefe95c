// The arguments of one host-API call, read once, on the host API's decoding strand: the body's UTF-8 bytes,
// the trace context the page sent, and the method's record, built there from the body's JSON value with the
// bounds of the method's lists checked while the text was read. The value itself is dropped there too: only
// the record reaches the main loop.
#pragma once

#include <any>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/webview/TraceContext.h"
#include "tavit/common/records/JsonCodingDeclarations.h"
#include "tavit/common/records/JsonText.h"

namespace tavit::addin::webview {

// How one method's body is read: the bounds of its lists, and its record built from the body's value.
struct HostApiBodyReading {
    std::vector<common::JsonListBound> lists;
    // Absent: the method reads nothing of its body but the trace context.
    std::function<std::any(const common::Json&)> record;
};

// The reading of a body as the record T.
template <class T>
HostApiBodyReading hostApiRecord(std::vector<common::JsonListBound> lists = {}) {
    return {std::move(lists),
            [](const common::Json& value) { return std::any(common::decodeJson<T>(value)); }};
}

class HostApiArguments {
  public:
    // Reads the bytes as JSON text with the bounds of every body and those of `reading`, and builds its
    // record. A body that is not JSON (an empty one, for a method without arguments), that holds a list past
    // its bound, or that does not fit the record keeps the failure, which taking the record throws.
    static HostApiArguments read(std::string bytes, const HostApiBodyReading& reading = {});

    const std::string& bytes() const { return bytes_; }
    // The trace context of a body that is a JSON object with a well-formed "traceContext" member.
    const std::optional<TraceContext>& traceContext() const { return traceContext_; }

    // The method's record, moved out; throws the failure that kept it from being built.
    template <class T>
    T takeRecord() {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return std::any_cast<T>(std::move(record_));
    }

  private:
    std::string bytes_;
    std::optional<TraceContext> traceContext_;
    std::any record_;
    std::exception_ptr failure_;
};

}  // namespace tavit::addin::webview
