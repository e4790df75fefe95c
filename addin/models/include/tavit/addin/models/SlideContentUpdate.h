// A request to redraw one placeholder slide with new content (read only).
#pragma once

#include <string>
#include <vector>

#include "tavit/addin/models/SlideContent.h"
#include "tavit/addin/models/SlideContentField.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct SlideContentUpdate {
    SlideContent expectedContent;
    std::string id;
    std::vector<SlideContentField> updateFields;
    // The whole "expectedContent" object as compact JSON text, with every member the page sent; it has
    // no key of its own.
    std::string expectedContentJson;
};

SlideContentUpdate decodeValue(const common::Json& value, const common::CodingPath& path,
                               common::DecodeAs<SlideContentUpdate>);

}  // namespace tavit::addin::models
