#include <gtest/gtest.h>

#include <fstream>

#include "tavit/xml/XmlDocument.h"

namespace tavit::platform::xml {
namespace {

TEST(XmlDocument, SelectsNodesAndReadsNamesNamespacesAttributesAndText) {
    const auto document = XmlDocument::parse(R"(<?xml version="1.0"?>
        <rss xmlns:a="urn:a"><channel>
          <item><a:version> 12 </a:version><version>no namespace</version><!-- c --><a:pkg url="u" n="" /></item>
          <item><b:x xmlns:b="urn:b">one<i>two</i></b:x></item>
        </channel></rss>)");
    EXPECT_EQ(document.root_element().local_name(), "rss");
    const auto items =
        document.evaluate_xpath("/*[local-name()='rss']/*[local-name()='channel']/*[local-name()='item']");
    ASSERT_EQ(items.size(), 2u);

    std::vector<XmlNode> elements;
    for (const XmlNode& child : items[0].children()) {
        if (child.is_element())
            elements.push_back(child);
    }
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].local_name(), "version");
    EXPECT_EQ(elements[0].namespace_uri(), "urn:a");
    EXPECT_EQ(elements[0].string_value(), " 12 ");
    EXPECT_EQ(elements[1].namespace_uri(), std::nullopt);
    EXPECT_EQ(elements[2].attribute("url"), "u");
    EXPECT_EQ(elements[2].attribute("n"), "");
    EXPECT_EQ(elements[2].attribute("missing"), std::nullopt);
    EXPECT_EQ(items[0].children().size(), 4u);  // the comment is a child too

    const XmlNode nested = items[1].children().at(0);
    EXPECT_EQ(nested.namespace_uri(), "urn:b");
    EXPECT_EQ(nested.string_value(), "onetwo");
    EXPECT_TRUE(document.evaluate_xpath("/nothing").empty());
}

TEST(XmlDocument, FirstStringValueIsTheTextOfTheFirstMatchInAnyNamespace) {
    const auto document = XmlDocument::parse(R"(<?xml version="1.0"?>
<Properties xmlns="urn:custom" xmlns:vt="urn:types">
  <property name="other"><vt:lpwstr>no</vt:lpwstr></property>
  <property name="codeIdentity"><vt:lpwstr> ab<!-- c -->cd </vt:lpwstr></property>
  <property name="codeIdentity"><vt:lpwstr>second</vt:lpwstr></property>
</Properties>)");
    EXPECT_EQ(document.first_string_value(
                  "/*[local-name()='Properties']/*[local-name()='property'][@name='codeIdentity']"),
              " abcd ");
    EXPECT_EQ(document.first_string_value("/*[local-name()='Other']"), std::nullopt);
}

TEST(XmlDocument, RefusesMalformedBytesAndExpressions) {
    for (const char* bad : {"", "<rss>", "<a></b>", "not xml", "<a/><b/>"})
        EXPECT_THROW(XmlDocument::parse(bad), XmlError) << bad;
    // The parser's own message, with no line break of its own: callers quote it in their errors.
    const std::pair<const char*, std::string> messages[] = {
        {"<Properties><property", "Premature end of data in tag"},
        {"", "Document is empty"},
        {"<a></b>", "Opening and ending tag mismatch"},
    };
    for (const auto& [bytes, message] : messages) {
        try {
            XmlDocument::parse(bytes);
            ADD_FAILURE() << "parsed: " << bytes;
        } catch (const XmlError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).back(), '\n');
        }
    }
    const auto document = XmlDocument::parse("<a/>");
    EXPECT_THROW(document.evaluate_xpath("/*["), XmlError);
    EXPECT_THROW(document.evaluate_xpath("count(/a)"), XmlError);
}

TEST(XmlDocument, NeverReadsAnExternalEntity) {
    const std::string secretFile = ::testing::TempDir() + "tavit-xml-secret.txt";
    std::ofstream(secretFile) << "SECRET";
    const std::string text = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secretFile + "\">]><a>x&e;y</a>";
    try {
        const auto document = XmlDocument::parse(text);
        EXPECT_EQ(document.root_element().string_value().value_or("").find("SECRET"), std::string::npos);
    } catch (const XmlError&) {
        // Refusing the document is as good as not reading the entity.
    }
    std::remove(secretFile.c_str());
}

}  // namespace
}  // namespace tavit::platform::xml
