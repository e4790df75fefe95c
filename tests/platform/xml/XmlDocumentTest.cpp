#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "tavit/xml/XmlDocument.h"

namespace tavit::platform::xml {
namespace {

// The text of bytes every test document fits in.
XmlText text_of(std::string_view bytes) {
    return XmlText::decode(bytes, std::size_t{1} << 20);
}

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

// Every view a reader takes in place must read what the owning accessors read, on the node kinds whose
// text libxml2 keeps in pieces (entity references, character references, CDATA, mixed content).
TEST(XmlDocument, ViewsInPlaceReadWhatTheOwningAccessorsRead) {
    const auto document = XmlDocument::parse(R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY e "entity text">]>
<rss xmlns:a="urn:a" xmlns:s="urn:s"><item>
  <a:version a:kind="x" plain="1 &amp; &#65;" s:ref="before &e; after" xml:lang="de" empty="">7</a:version>
  <notes><![CDATA[<b>bold</b>]]></notes><mixed>one<i>two</i>&e;</mixed><entity>&e;</entity><none/>
</item></rss>)");
    std::size_t elements = 0;
    std::size_t inPlace = 0;
    const std::function<void(const XmlNode&)> check = [&](const XmlNode& node) {
        if (const auto view = node.string_value_view()) {
            EXPECT_EQ(std::string(*view), node.string_value()) << node.qualified_name().value_or("text");
            inPlace += node.is_element() ? 1 : 0;
        }
        if (node.is_element()) {
            ++elements;
            const std::string prefix(node.prefix_view());
            EXPECT_EQ(std::string(node.local_name_view()), node.local_name());
            EXPECT_EQ((prefix.empty() ? "" : prefix + ":") + std::string(node.local_name_view()),
                      node.qualified_name());
            std::vector<XmlAttribute> viewed;
            node.for_each_attribute([&](const XmlAttributeView& attribute) {
                const std::string attributePrefix(attribute.prefix);
                viewed.push_back({attribute.namespace_uri
                                      ? std::optional<std::string>(*attribute.namespace_uri)
                                      : std::nullopt,
                                  std::string(attribute.local_name),
                                  (attributePrefix.empty() ? "" : attributePrefix + ":") +
                                      std::string(attribute.local_name),
                                  std::string(attribute.value)});
            });
            const std::vector<XmlAttribute> owned = node.attributes();
            ASSERT_EQ(viewed.size(), owned.size());
            for (std::size_t i = 0; i < owned.size(); ++i) {
                EXPECT_EQ(viewed[i].namespace_uri, owned[i].namespace_uri);
                EXPECT_EQ(viewed[i].local_name, owned[i].local_name);
                EXPECT_EQ(viewed[i].qualified_name, owned[i].qualified_name);
                EXPECT_EQ(viewed[i].value, owned[i].value) << owned[i].qualified_name;
            }
        }
        for (const XmlNode& child : node.children())
            check(child);
    };
    check(document.root_element());
    EXPECT_EQ(elements, 8u);
    // In place: version, notes, i and none; rss, item, mixed and entity hold their text in pieces.
    EXPECT_EQ(inPlace, 4u);
    const XmlNode version = document.evaluate_xpath("//*[local-name()='version']").at(0);
    EXPECT_EQ(version.attribute("s:ref"), "before entity text after");
    EXPECT_EQ(version.attribute("plain"), "1 & A");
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

TEST(XmlDocument, NamesByPrefixAndByNamespaceAndOwnAttributesOnly) {
    const auto document = XmlDocument::parse(
        R"(<r xmlns="urn:default" xmlns:a="urn:a" xml:lang="de"><a:x a:k="1" k="2" xml:lang="fr">t<![CDATA[<c>]]>&amp;<!-- no --><y>u</y></a:x><z/></r>)");
    const XmlNode root = document.root_element();
    EXPECT_EQ(root.qualified_name(), "r");
    EXPECT_EQ(root.namespace_uri(), "urn:default");
    const auto children = root.children();
    ASSERT_EQ(children.size(), 2u);
    const XmlNode& x = children[0];
    EXPECT_EQ(x.qualified_name(), "a:x");
    EXPECT_EQ(x.local_name(), "x");
    EXPECT_EQ(x.string_value(), "t<c>&u");
    const auto attributes = x.attributes();
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0].qualified_name, "a:k");
    EXPECT_EQ(attributes[0].namespace_uri, "urn:a");
    EXPECT_EQ(attributes[1].qualified_name, "k");
    EXPECT_FALSE(attributes[1].namespace_uri.has_value());  // unprefixed attributes have no namespace
    EXPECT_EQ(x.attribute("xml:lang"), "fr");
    EXPECT_EQ(children[1].attribute("xml:lang"), std::nullopt);  // not inherited from the root
    EXPECT_FALSE(x.children()[0].qualified_name().has_value());

    // XPath names without a prefix match elements in no namespace only.
    EXPECT_TRUE(document.evaluate_xpath("/r").empty());
    EXPECT_EQ(XmlDocument::parse("<!DOCTYPE r [<!ENTITY v '2.0'>]><r>v&v;&#x41;&lt;</r>")
                  .root_element()
                  .string_value(),
              "v2.0A<");
    try {
        XmlDocument::parse("<a>\n<b></a>");
        ADD_FAILURE();
    } catch (const XmlError& error) {
        EXPECT_EQ(error.line(), 2);
    }
}

// Whatever a document declares, nothing outside its bytes becomes part of it, parsed whole or streamed.
TEST(XmlDocument, NeverLoadsExternalEntitiesOrSubsets) {
    const auto folder =
        std::filesystem::path(::testing::TempDir()) / ("tavit-xml-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto secret = folder / "secret.txt";
    const auto dtd = folder / "external.dtd";
    std::ofstream(secret) << "SECRET-CONTENT";
    std::ofstream(dtd) << "<!ENTITY fromdtd 'SECRET-FROM-DTD'>";
    const std::string uri = "file://" + secret.string();
    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY s SYSTEM '" + uri + "'>]><r>a&s;b</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + uri + "'> %p;]><r>ab</r>",
        "<!DOCTYPE r SYSTEM 'file://" + dtd.string() + "'><r>ab</r>",
    };
    for (const std::string& text : documents) {
        EXPECT_EQ(XmlDocument::parse(text).root_element().string_value(), "ab") << text;
        std::vector<std::string> values;
        XmlStream::for_each_element(text_of(text), {"r"},
                                    [&](const XmlNode& root) { values.push_back(*root.string_value()); });
        EXPECT_EQ(values, std::vector<std::string>{"ab"}) << text;
    }
    std::filesystem::remove_all(folder);
}

// Streamed, elements are selected as the same path selects them in the whole document, and a document
// that is not well-formed fails after the elements before its fault.
TEST(XmlStream, VisitsElementsAtAPathAndRefusesWhatParseRefuses) {
    const std::string text = R"(<?xml version="1.0"?>
        <rss xmlns:a="urn:a"><channel><item n="1"><a:v>one</a:v><w>x<!-- c -->y</w></item>
          <other><item n="no"/></other><a:item n="no"/><item n="2"/></channel>
          <channel><item n="3"><channel><item n="no"/></channel></item></channel></rss><!-- after -->)";
    std::vector<std::string> seen;
    XmlStream::for_each_element(text_of(text), {"rss", "channel", "item"}, [&](const XmlNode& item) {
        std::string line = item.attribute("n").value_or("?");
        for (const XmlNode& child : item.children())
            line += "," + child.qualified_name().value_or("") + "=" + child.string_value().value_or("");
        seen.push_back(line);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1,a:v=one,w=xy", "2", "3,channel="}));
    // The same selection as the whole document's.
    EXPECT_EQ(XmlDocument::parse(text).evaluate_xpath("/rss/channel/item").size(), 3u);

    for (const char* bad : {"", "<rss>", "<rss><channel><item n='a'/><item n='b'/></b></rss>", "not xml",
                            "<rss/><rss/>", "<r>&undefined;</r>"}) {
        EXPECT_THROW(
            XmlStream::for_each_element(text_of(bad), {"rss", "channel", "item"}, [](const XmlNode&) {}),
            XmlError)
            << bad;
    }
    try {
        XmlStream::for_each_element(text_of("<rss>\n<channel><item/></rss>"), {"rss", "channel", "item"},
                                    [](const XmlNode&) {});
        ADD_FAILURE();
    } catch (const XmlError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Opening and ending tag mismatch", 0), 0u) << error.what();
        EXPECT_EQ(error.line(), 2);
    }
    XmlStream::for_each_element(text_of("<!DOCTYPE r [<!ENTITY v '2.0'>]><r><i>v&v;&#x41;&lt;</i></r>"),
                                {"r", "i"},
                                [&](const XmlNode& item) { seen.push_back(*item.string_value()); });
    EXPECT_EQ(seen.back(), "v2.0A<");
}

// Bytes become text once: the parser, whole or streamed, reads that text as UTF-8 whatever its declaration
// still names (read by the declaration again, "caf\u00E9" from Latin-1 would become "caf\u00C3\u00A9"), and
// its line ends are LF. Parsing bytes decodes them as the text does.
TEST(XmlText, EveryReaderReadsTheOneDecodedText) {
    const auto big_endian = [](std::u16string_view units) {
        std::string bytes;
        for (const char16_t unit : units) {
            bytes.append(1, static_cast<char>(unit >> 8)).append(1, static_cast<char>(unit & 0xFF));
        }
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* value;
    } cases[] = {
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF<?xml version='1.0'?><r>caf\xC3\xA9</r>",
         "caf\u00E9"},
        {"Latin-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>", "caf\u00E9"},
        {"UTF-16 declared, big-endian without a mark",
         big_endian(u"<?xml version='1.0' encoding='UTF-16'?><r>caf\u00E9</r>"), "caf\u00E9"},
        {"CR LF and lone CR, in text and CDATA", "<r>a\r\nb\rc<![CDATA[\r\r\nd\re]]></r>", "a\nb\nc\n\nd\ne"},
    };
    for (const auto& c : cases) {
        const XmlText text = text_of(c.bytes);
        EXPECT_EQ(XmlDocument::parse(text).root_element().string_value(), c.value) << c.name;
        EXPECT_EQ(XmlDocument::parse(c.bytes).root_element().string_value(), c.value) << c.name;
        std::vector<std::string> values;
        XmlStream::for_each_element(text, {"r"},
                                    [&](const XmlNode& root) { values.push_back(*root.string_value()); });
        EXPECT_EQ(values, std::vector<std::string>{c.value}) << c.name;
    }
}

// Attributes of one element, each `name` with its number, as a document writes them.
std::string numbered(std::string_view name, std::size_t count) {
    std::string written;
    for (std::size_t i = 0; i < count; ++i) {
        written.append(" ").append(name).append(std::to_string(i)).append("=\"v\"");
    }
    return written;
}

// Bounds wide enough for every case below but the one each case crosses.
constexpr MarkupBounds kWide{
    .element_attributes = 4, .elements = 1000, .attributes = 1000, .part_depth = 1, .part_elements = 1000};

TEST(PlainMarkup, CountsAttributesAndDeclarationsAsTheParserWouldSeeThem) {
    const struct {
        const char* name;
        std::string document;
        bool crowded;
    } cases[] = {
        {"attributes at the bound", "<r><e" + numbered("a", 4) + "/></r>", false},
        {"one attribute past it", "<r><e" + numbered("a", 5) + "/></r>", true},
        {"past it, with spaces around '=' and single quotes", "<r a = 'x' b\t=\n'y' c='' d='' e=''/>", true},
        {"past it, the tag cut short", "<r" + numbered("a", 5), true},
        {"'>' and '/' inside values end nothing", "<r a='/>' b=\">\" c='' d='' e=''/>", true},
        {"declarations at the bound in scope", "<r xmlns:a='u' xmlns='v'><e xmlns:b='u' xmlns:c='u'/></r>",
         false},
        {"declarations in scope past it",
         "<r xmlns:a='u' xmlns='v'><e xmlns:b='u'><f xmlns:c='u' xmlns:d='u'/></e></r>", true},
        {"declarations of closed siblings leave the scope",
         "<r xmlns:a='u'><e xmlns:b='u' xmlns:c='u' xmlns:d='u'/><e xmlns:b='u' xmlns:c='u' xmlns:d='u'></e>"
         "<e xmlns:b='u' xmlns:c='u' xmlns:d='u'/></r>",
         false},
        {"comments, CDATA and instructions are no tags",
         "<r><!-- <e" + numbered("a", 9) + "/> --><![CDATA[<e" + numbered("a", 9) + "/>]]><?pi" +
             numbered("a", 9) + "?></r>",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_markup_fault(text_of(c.document), kWide),
                  c.crowded ? std::optional(MarkupFault::crowded_element) : std::nullopt)
            << c.name;
    }
}

// A document whose markup is not what its text shows is refused before any count: its document type could
// declare entities and attribute defaults (an entity holding a crowded element, a parameter entity giving
// one element many defaults). The scan reads the decoded text, in whatever encoding the bytes were: UTF-16
// writes U+3E00 as 00 3E, a '>' to a scan of its bytes, and EBCDIC writes no '<' at all.
TEST(PlainMarkup, RefusesDocumentTypesAndCountsTheDecodedText) {
    const std::string crowded = "<e" + numbered("a", 5) + "/>";
    std::string utf16;  // "<r a\u3E00b='' .../>" in UTF-16LE: U+3E00, for '#', is written 00 3E
    for (const char c : "<r a#b='' c='' d='' e='' f='' g=''/>") {
        if (c == '#') {
            utf16.append("\x00\x3E", 2);
        } else if (c != '\0') {
            utf16.append(1, c).append(1, '\0');
        }
    }
    const struct {
        const char* name;
        std::string document;
        std::optional<MarkupFault> fault;
    } cases[] = {
        {"an entity holding a crowded element", "<!DOCTYPE r [<!ENTITY c '" + crowded + "'>]><r>&c;</r>",
         MarkupFault::document_type},
        {"a parameter entity giving defaults",
         "<!DOCTYPE r [<!ENTITY % d \"<!ATTLIST r a CDATA 'v' b CDATA 'v' c CDATA 'v'>\"> %d;]><r/>",
         MarkupFault::document_type},
        {"a document type naming a file only", "<!DOCTYPE r SYSTEM 'r.dtd'><r/>", MarkupFault::document_type},
        {"a document type after the declaration and a comment",
         "<?xml version='1.0'?><!-- c --><!DOCTYPE r><r/>", MarkupFault::document_type},
        {"a document type in a document declaring Latin-1",
         "<?xml version='1.0' encoding='ISO-8859-1'?><!DOCTYPE r [<!ENTITY c '" + crowded + "'>]><r>&c;</r>",
         MarkupFault::document_type},
        {"UTF-16 with its byte-order mark", "\xFF\xFE" + utf16, MarkupFault::crowded_element},
        {"EBCDIC",
         "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7F\xF1\x4B\xF0\x7F\x40\x85\x95"
         "\x83\x96\x84\x89\x95\x87\x7E\x7F\xC9\xC2\xD4\xF0\xF3\xF7\x7F\x6F\x6E\x4C\x99\x40\x81\x7E\x7D\x7D"
         "\x40\x82\x7E\x7D\x7D\x40\x83\x7E\x7D\x7D\x40\x84\x7E\x7D\x7D\x40\x85\x7E\x7D\x7D\x61\x6E",
         MarkupFault::crowded_element},
        {"UTF-8 declared in any case",
         "<?xml version='1.0' encoding='utf-8' standalone='yes'?><r>\xC3\xA9</r>", std::nullopt},
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF<?xml version='1.0'?><r/>", std::nullopt},
        {"a document type inside a comment or CDATA", "<r><!-- <!DOCTYPE r> --><![CDATA[<!DOCTYPE r>]]></r>",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_markup_fault(text_of(c.document), kWide), c.fault) << c.name;
    }
}

// Elements and attributes are counted in the whole document, and elements below each element at the part
// depth, as the parser will build them: at each bound the document is plain, one past it is refused.
TEST(PlainMarkup, CountsElementsAndAttributesOfTheDocumentAndOfEachPart) {
    const auto elements = [](std::size_t count) {
        std::string written;
        for (std::size_t i = 0; i < count; ++i) {
            written.append(i % 2 == 0 ? "<e/>" : "<e a='1'>t<!-- <e/> --></e>");
        }
        return written;
    };
    const MarkupBounds bounds{
        .element_attributes = 4, .elements = 20, .attributes = 6, .part_depth = 1, .part_elements = 5};
    const struct {
        const char* name;
        std::string document;
        std::optional<MarkupFault> fault;
    } cases[] = {
        {"parts at their bound", "<r><p>" + elements(5) + "</p><p>" + elements(5) + "</p></r>", std::nullopt},
        {"a part past it", "<r><p>" + elements(5) + "</p><p><q>" + elements(5) + "</q></p></r>",
         MarkupFault::crowded_part},
        {"elements at their bound",
         "<r><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/></r>", std::nullopt},
        {"one element past it",
         "<r><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/><p/></r>",
         MarkupFault::elements},
        {"attributes at their bound", "<r a='' b=''><p c='' d=''/><p e='' xmlns:f='u'/></r>", std::nullopt},
        {"one attribute past it", "<r a='' b=''><p c='' d=''/><p e='' xmlns:f='u'/><p g=''/></r>",
         MarkupFault::attributes},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_markup_fault(text_of(c.document), bounds), c.fault) << c.name;
    }
}

}  // namespace
}  // namespace tavit::platform::xml
