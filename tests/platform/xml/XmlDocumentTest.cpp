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
    EXPECT_EQ(document.rootElement().localName(), "rss");
    const auto items =
        document.evaluateXPath("/*[local-name()='rss']/*[local-name()='channel']/*[local-name()='item']");
    ASSERT_EQ(items.size(), 2u);

    std::vector<XmlNode> elements;
    for (const XmlNode& child : items[0].children()) {
        if (child.isElement())
            elements.push_back(child);
    }
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].localName(), "version");
    EXPECT_EQ(elements[0].namespaceURI(), "urn:a");
    EXPECT_EQ(elements[0].stringValue(), " 12 ");
    EXPECT_EQ(elements[1].namespaceURI(), std::nullopt);
    EXPECT_EQ(elements[2].attribute("url"), "u");
    EXPECT_EQ(elements[2].attribute("n"), "");
    EXPECT_EQ(elements[2].attribute("missing"), std::nullopt);
    EXPECT_EQ(items[0].children().size(), 4u);  // the comment is a child too

    const XmlNode nested = items[1].children().at(0);
    EXPECT_EQ(nested.namespaceURI(), "urn:b");
    EXPECT_EQ(nested.stringValue(), "onetwo");
    EXPECT_TRUE(document.evaluateXPath("/nothing").empty());
}

TEST(XmlDocument, RefusesMalformedBytesAndExpressions) {
    for (const char* bad : {"", "<rss>", "<a></b>", "not xml", "<a/><b/>"})
        EXPECT_THROW(XmlDocument::parse(bad), XmlError) << bad;
    const auto document = XmlDocument::parse("<a/>");
    EXPECT_THROW(document.evaluateXPath("/*["), XmlError);
    EXPECT_THROW(document.evaluateXPath("count(/a)"), XmlError);
}

TEST(XmlDocument, NeverReadsAnExternalEntity) {
    const std::string secretFile = ::testing::TempDir() + "tavit-xml-secret.txt";
    std::ofstream(secretFile) << "SECRET";
    const std::string text = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secretFile + "\">]><a>x&e;y</a>";
    try {
        const auto document = XmlDocument::parse(text);
        EXPECT_EQ(document.rootElement().stringValue().value_or("").find("SECRET"), std::string::npos);
    } catch (const XmlError&) {
        // Refusing the document is as good as not reading the entity.
    }
    std::remove(secretFile.c_str());
}

}  // namespace
}  // namespace tavit::platform::xml
