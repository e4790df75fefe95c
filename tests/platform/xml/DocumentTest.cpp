#include "tavit/xml/Document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavit::platform::xml {
namespace {

TEST(DocumentTest, NamesByPrefixAndByNamespace) {
    const auto doc = Document::parse(
        R"(<r xmlns="urn:default" xmlns:a="urn:a" xml:lang="de"><a:x a:k="1" k="2" xml:lang="fr">t<![CDATA[<c>]]>&amp;<!-- no --><y>u</y></a:x><z/></r>)");
    const auto root = doc.root();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->qualified_name(), "r");
    EXPECT_EQ(root->namespace_uri(), "urn:default");
    const auto children = root->children();
    ASSERT_EQ(children.size(), 2u);
    const Node& x = children[0];
    EXPECT_EQ(x.qualified_name(), "a:x");
    EXPECT_EQ(x.local_name(), "x");
    EXPECT_EQ(x.namespace_uri(), "urn:a");
    EXPECT_EQ(x.string_value(), "t<c>&u");
    const auto attributes = x.attributes();
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0].qualified_name, "a:k");
    EXPECT_EQ(attributes[0].namespace_uri, "urn:a");
    EXPECT_EQ(attributes[1].qualified_name, "k");
    EXPECT_FALSE(attributes[1].namespace_uri.has_value());  // unprefixed attributes have no namespace
    EXPECT_EQ(x.attribute("xml:lang"), "fr");
    EXPECT_EQ(children[1].attribute("xml:lang"), std::nullopt);  // not inherited from the root
    const auto texts = x.children();
    EXPECT_FALSE(texts[0].is_element());
    EXPECT_FALSE(texts[0].qualified_name().has_value());
}

TEST(DocumentTest, InternalEntitiesAreDecodedIntoTheStringValue) {
    const auto doc = Document::parse("<!DOCTYPE r [<!ENTITY v '2.0'>]><r>v&v;&#x41;&lt;</r>");
    EXPECT_EQ(doc.root()->string_value(), "v2.0A<");
}

TEST(DocumentTest, XPathMatchesOnlyElementsWithoutNamespace) {
    const auto plain = Document::parse("<rss><channel><item/><item/></channel><item/></rss>");
    EXPECT_EQ(plain.select("/rss/channel/item").size(), 2u);
    const auto namespaced = Document::parse(R"(<rss xmlns="urn:x"><channel><item/></channel></rss>)");
    EXPECT_TRUE(namespaced.select("/rss/channel/item").empty());
    EXPECT_THROW(plain.select("/rss/[["), XmlError);
}

TEST(DocumentTest, RefusesDocumentsThatAreNotWellFormed) {
    for (const char* bad : {"", "<a>", "<a></b>", "<a x='1' x='2'/>", "text", "<a>&undefined;</a>"}) {
        EXPECT_THROW(Document::parse(bad), XmlError) << bad;
    }
    try {
        Document::parse("<a>\n<b></a>");
        FAIL();
    } catch (const XmlError& e) {
        EXPECT_EQ(e.line(), 2);
        EXPECT_NE(std::string(e.what()), "");
    }
}

// Whatever a document declares, nothing outside its bytes becomes part of it.
TEST(DocumentTest, NeverLoadsExternalEntitiesOrSubsets) {
    const auto dir = std::filesystem::temp_directory_path() / ("tavit-xml-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto secret = dir / "secret.txt";
    const auto dtd = dir / "external.dtd";
    std::ofstream(secret) << "SECRET-CONTENT";
    std::ofstream(dtd) << "<!ENTITY fromdtd 'SECRET-FROM-DTD'>";
    const std::string uri = "file://" + secret.string();
    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY s SYSTEM '" + uri + "'>]><r>a&s;b</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + uri + "'> %p;]><r>ab</r>",
        "<!DOCTYPE r SYSTEM 'file://" + dtd.string() + "'><r>ab</r>",
    };
    for (const std::string& text : documents) {
        const auto doc = Document::parse(text);
        EXPECT_EQ(doc.root()->string_value(), "ab") << text;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavit::platform::xml
