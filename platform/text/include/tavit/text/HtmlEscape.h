// Text for HTML: the characters that could end or start markup, an attribute value or a reference
// ("&", "<", ">", '"', "'") written as hexadecimal character references ("&#x3C;"), everything else
// as it is. The result is safe in element content and in quoted attribute values.
#pragma once

#include <string>
#include <string_view>

namespace tavit::platform::text {

std::string escape_html(std::string_view text);

}  // namespace tavit::platform::text
