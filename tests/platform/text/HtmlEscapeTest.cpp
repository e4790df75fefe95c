#include "tavit/text/HtmlEscape.h"

#include <gtest/gtest.h>

namespace tavit::platform::text {
namespace {

TEST(HtmlEscape, WritesMarkupCharactersAsHexadecimalReferencesAndKeepsTheRest) {
    EXPECT_EQ(escape_html(R"(<a href="x" title='y'>Q&A</a>)"),
              "&#x3C;a href=&#x22;x&#x22; title=&#x27;y&#x27;&#x3E;Q&#x26;A&#x3C;/a&#x3E;");
    EXPECT_EQ(escape_html("caf\xC3\xA9 \xE2\x80\xA8 `x` = 1"), "caf\xC3\xA9 \xE2\x80\xA8 `x` = 1");
    EXPECT_EQ(escape_html(""), "");
}

}  // namespace
}  // namespace tavit::platform::text
