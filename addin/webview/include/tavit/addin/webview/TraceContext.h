// Ties a host-API call or a message posted into a page to a crash-report trace begun by the page.
#pragma once

#include <string>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::webview {

struct TraceContext {
    std::string traceId;
    // The page's span the call or message belongs to.
    std::string parentId;
};

TraceContext decodeValue(const common::Json& value, const common::CodingPath& path,
                         common::DecodeAs<TraceContext>);
common::Json encodeValue(const TraceContext& context);

}  // namespace tavit::addin::webview
