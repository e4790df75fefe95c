/*
 * Writes update feeds as strings, has SUAppcast parse them, and checks either the items that come
 * out or the type and text of the exception. Most tests wrap item markup in a channel, parse it
 * against one fixed feed URL with a list of user languages, and look entries up in an item's
 * properties dictionary by key and type. The encoding test instead builds the feed as UTF-16 text
 * and turns it into bytes of the encoding under test. The tests share only constants and stateless
 * helpers, so they can run in any order.
 */
#include "tavit/common/appcast/SUAppcast.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/config/Deployment.h"
#include "tavit/text/Codec.h"
#include "tavit/xml/XmlDocument.h"

namespace tavit::common::appcast {
namespace {

using platform::url::Url;
using Status = SPUAppcastSigningValidationStatus;

const auto kFeedURL = Url::parse("https://example.com/updates/appcast.xml");
// Taken from the configuration rather than written out, so the feeds built here follow a change of
// the namespace.
const std::string kNs(config::kAppcastNamespaceURI);

// Binds `prefix` to the appcast namespace, which lets a test write the same elements under another
// prefix. `items` goes in unescaped: callers can pass broken markup on purpose, but must escape
// any text that is meant as text.
std::string feed(const std::string& items, const std::string& prefix = "sparkle") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:" + prefix + "=\"" + kNs +
           "\" xmlns:tv=\"urn:tavit:addin\"><channel><title>Tavit</title>" + items + "</channel></rss>";
}

// The order of `languages` is the user's order of preference, first choice first.
std::shared_ptr<const PreferredLanguages> speaker(std::vector<std::string> languages) {
    return std::make_shared<LanguagePreferenceList>(std::move(languages));
}

// Uses the constructor that takes no signing status, so the result reports Status::skipped. Parse
// errors pass through to the caller, which the tests of refused feeds rely on.
SUAppcast read(const std::string& xml, std::vector<std::string> languages = {"en"}) {
    return SUAppcast(xml, kFeedURL, std::nullopt, speaker(std::move(languages)));
}

// Doubles as a check of presence and type: an absent key or an entry that is not a string throws,
// which fails the test.
std::string text(const SUAppcastItem& item, const std::string& key) {
    return std::get<std::string>(item.propertiesDictionary().at(key));
}

// The same lookup for entries of other types. T must be exactly the type stored under the key,
// such as StringMap for an element with attributes or StringList for tags; nothing is converted.
template <typename T>
T value(const SUAppcastItem& item, const std::string& key) {
    return std::get<T>(item.propertiesDictionary().at(key));
}

// The feed binds "sp", not "sparkle", to the appcast namespace. Elements written with "sp:" must
// come back under "sparkle:" keys, which shows that the namespace decides and not the prefix.
// Names written with the unbound "sparkle:" are there to show where the written name counts
// instead.
TEST(SUAppcastTest, ReadsItemsIntoDictionariesByNamespace) {
    const auto appcast =
        read(feed(R"(
<item>
  <title>
    Tavit 2.0 </title>
  <pubDate> Wed, 09 Jan 2019 12:30:00 +0000 </pubDate>
  <sp:version>200</sp:version>
  <sp:shortVersionString>2.0</sp:shortVersionString>
  <description>Notes &amp; <![CDATA[<b>more</b>]]></description>
  <sp:releaseNotesLink>
    notes/2.0.html
  </sp:releaseNotesLink>
  <sp:deltas/>
  <sp:tags><sp:criticalUpdate/><other/>text</sp:tags>
  <sp:informationalUpdate>
    <sparkle:version>1.0</sparkle:version><sparkle:belowVersion>2.0</sparkle:belowVersion>
    <sp:belowVersion>3.0</sp:belowVersion>
  </sp:informationalUpdate>
  <tv:minimumPowerPointVersion> 16.80 </tv:minimumPowerPointVersion>
  <enclosure url="Tavit_2.0.zip" length="1234" sp:edSignature="abc" sparkle:os="macos" type="application/zip"/>
</item>)",
                  "sp") +
             "<!-- sparkle prefix unbound in this document: sp is the appcast namespace -->");
    ASSERT_EQ(appcast.items().size(), 1u);
    const SUAppcastItem& item = appcast.items()[0];
    EXPECT_EQ(text(item, "title"), "Tavit 2.0");
    // The date keeps the blanks around it, unlike the title above, which is trimmed.
    EXPECT_EQ(text(item, "pubDate"), " Wed, 09 Jan 2019 12:30:00 +0000 ");
    EXPECT_EQ(text(item, "sparkle:version"), "200");
    EXPECT_EQ(item.versionString(), "200");
    EXPECT_EQ(item.displayVersionString(), "2.0");
    // The decoded entity and the CDATA section join into one text: "Notes & " followed by
    // "<b>more</b>", whose tags stay plain characters.
    EXPECT_EQ(value<StringMap>(item, "description"), (StringMap{{"content", "Notes & <b>more</b>"}}));
    EXPECT_EQ(value<StringMap>(item, "sparkle:releaseNotesLink"), (StringMap{{"content", "notes/2.0.html"}}));
    EXPECT_EQ(item.releaseNotesURL()->string(), "https://example.com/updates/notes/2.0.html");
    // An empty deltas element still makes an entry, an empty list; without the entry the lookup
    // itself would throw.
    EXPECT_TRUE(value<MapList>(item, "sparkle:deltas").empty());
    // Tags are the names of the child elements as written, so "sp:criticalUpdate" keeps its prefix
    // here, and the loose text between them is left out.
    EXPECT_EQ(value<StringList>(item, "sparkle:tags"), (StringList{"sp:criticalUpdate", "other"}));
    // Children of the informational element are matched by their written names.
    EXPECT_EQ(value<StringSet>(item, "sparkle:informationalUpdate"), (StringSet{"1.0", "<2.0"}));
    // An element of any other namespace keeps its written prefix in the key.
    EXPECT_EQ(text(item, "tv:minimumPowerPointVersion"), "16.80");
    // Two routes lead to a "sparkle:" key: sp:edSignature is renamed because of its namespace,
    // while sparkle:os has an unbound prefix and simply keeps its written name.
    EXPECT_EQ(item.rssEnclosure(), (StringMap{{"url", "Tavit_2.0.zip"},
                                              {"length", "1234"},
                                              {"sparkle:edSignature", "abc"},
                                              {"sparkle:os", "macos"},
                                              {"type", "application/zip"}}));
    EXPECT_EQ(item.fileURL()->string(), "https://example.com/updates/Tavit_2.0.zip");
    EXPECT_EQ(appcast.signingValidationStatus(), Status::skipped);
}

// Covers elements whose attributes are stored beside their text or in place of it.
TEST(SUAppcastTest, MapsOfAttributesAndDescriptionFormat) {
    const auto appcast = read(feed(R"(
<item><sparkle:version>3</sparkle:version>
  <description sparkle:format="markdown">**x**</description>
  <sparkle:releaseNotesLink sparkle:edSignature="sig" length="99">https://h/n.md</sparkle:releaseNotesLink>
  <sparkle:criticalUpdate sparkle:version="2.5"/>
  <sparkle:deltas>
    <enclosure url="d1.delta" sparkle:deltaFrom="1"/><other url="x"/><enclosure url="d2.delta" sparkle:deltaFrom="2"/>
  </sparkle:deltas>
  <enclosure url="https://h/Tavit_3.zip" url2="y"/>
</item>)"));
    const SUAppcastItem& item = appcast.items().at(0);
    // The format attribute is stored as plain "format", without the prefix that the signature
    // attribute of the release notes link keeps below.
    EXPECT_EQ(value<StringMap>(item, "description"),
              (StringMap{{"content", "**x**"}, {"format", "markdown"}}));
    EXPECT_EQ(item.itemDescriptionFormat(), "markdown");
    EXPECT_EQ(value<StringMap>(item, "sparkle:releaseNotesLink"),
              (StringMap{{"content", "https://h/n.md"}, {"sparkle:edSignature", "sig"}, {"length", "99"}}));
    // The dictionary holds the length as the string "99"; the accessor gives it as a number.
    EXPECT_EQ(item.releaseNotesContentLength(), 99);
    // An element without text gets no "content" entry, only its attributes.
    EXPECT_EQ(value<StringMap>(item, "sparkle:criticalUpdate"), (StringMap{{"sparkle:version", "2.5"}}));
    // Of the three children only the two enclosures count; the element named "other" is passed
    // over.
    EXPECT_EQ(value<MapList>(item, "sparkle:deltas").size(), 2u);
    EXPECT_EQ(item.deltaUpdates().size(), 2u);
    // Delta items are keyed by the version they start from, their sparkle:deltaFrom, and their
    // relative URLs resolve against the feed like the main enclosure's.
    EXPECT_EQ(item.deltaUpdates().at("2").fileURL()->string(), "https://example.com/updates/d2.delta");
}

// When an element is repeated in an item, one of the group is picked by language, and each group
// is decided on its own. With no match the first of the group is taken.
TEST(SUAppcastTest, RepeatedElementsAreChosenByTheUsersLanguage) {
    // Version 3 stands before version 2 on purpose: the indexes used below hold only if items stay
    // in document order and are not sorted by version.
    const std::string xml = feed(R"(
<item><sparkle:version>1</sparkle:version><link>https://h/</link>
  <description>no language</description>
  <description xml:lang="en">english</description>
  <description xml:lang="de">deutsch</description>
  <title xml:lang="fr">titre</title>
  <title xml:lang="de-CH">Titel</title>
</item>
<item><sparkle:version>3</sparkle:version><link>https://h/</link>
  <title xml:lang="fr">titre 3</title><title xml:lang="de-CH">Titel 3</title>
</item>
<item xml:lang="de"><sparkle:version>2</sparkle:version><link>https://h/</link>
  <title xml:lang="">first</title><title>second</title>
</item>)");
    // The texts expected for the first item when the user has these languages.
    struct Row {
        std::vector<std::string> languages;
        const char* description;
        const char* title;
    };
    // Descriptions offer en, en, de and titles offer fr, de-CH. For a user of fr-CA then de, no
    // description is French, so "deutsch" is taken, while the title matches fr at once and gives
    // "titre". A user of de gets "Titel", since de-CH serves for de.
    const Row rows[] = {
        {{"de"}, "deutsch", "Titel"},
        {{"en"}, "no language", "titre"},  // an element without a language is English and comes first
        {{"ja"}, "no language", "titre"},
        {{"fr-CA", "de"}, "deutsch", "titre"},  // each list matched in the order of the user's languages
        {{}, "no language", "titre"},
    };
    for (const Row& row : rows) {
        // The languages are given at construction, so every row needs the feed parsed anew.
        const auto appcast = read(xml, row.languages);
        EXPECT_EQ(value<StringMap>(appcast.items()[0], "description").at("content"), row.description);
        EXPECT_EQ(text(appcast.items()[0], "title"), row.title);
        // The same languages as the item before: the same choice, of this item's own element.
        EXPECT_EQ(text(appcast.items()[1], "title"), std::string(row.title) + " 3");
        // The item's own xml:lang is not inherited by its children: both titles count as English.
        EXPECT_EQ(text(appcast.items()[2], "title"), "first");
    }
}

// Tests the matching by itself. The result follows the user's order, not the order of the tags on
// offer.
TEST(SUAppcastTest, LanguagePreferencesMatchTagsThenLanguages) {
    // "C" names no language and adds nothing, and "pt_BR.UTF-8" is read as pt-BR. That takes the
    // exact tag pt-BR although pt-PT is offered earlier, and de-AT, which has no exact tag, falls
    // back to de.
    const LanguagePreferenceList user({"C", "pt_BR.UTF-8", "de-AT", "en"});
    EXPECT_EQ(user.preferredLocalizations({"en", "de", "pt-PT", "pt-BR"}),
              (std::vector<std::string>{"pt-BR", "de", "en"}));
    // No match gives an empty list rather than a default.
    EXPECT_EQ(user.preferredLocalizations({"fr", "ja"}), std::vector<std::string>{});
    // Case is ignored in matching, but the tag comes back as it was offered, and two spellings of
    // one tag give a single result, the first.
    EXPECT_EQ(user.preferredLocalizations({"EN", "en"}), std::vector<std::string>{"EN"});
}

// The signing status decides how strict reading is: a skipped or succeeded validation lets one bad
// item fail the whole feed, while a failed one drops the bad item and keeps the others.
TEST(SUAppcastTest, OneRefusedItemFailsTheFeedUnlessTheFeedIsDistrusted) {
    const std::string xml = feed(R"(
<item><sparkle:version>1</sparkle:version><enclosure url="https://h/a.zip"/></item>
<item><title>broken: no version, nothing to deduce it from</title><enclosure url="https://h/a.zip"/></item>
<item><sparkle:version>3</sparkle:version><enclosure url="https://h/c.zip"/></item>)");
    // Caught by hand rather than with EXPECT_THROW because the kind of the error is checked too.
    try {
        read(xml);
        FAIL() << "read";
    } catch (const AppcastItemError& e) {
        EXPECT_EQ(e.kind(), AppcastItemError::Case::missingVersion);
    }
    // A feed whose signature was validated is read as strictly as one that was not checked.
    EXPECT_THROW(SUAppcast(xml, kFeedURL, std::nullopt, Status::succeeded, speaker({"en"})),
                 AppcastItemError);

    const SUAppcast distrusted(xml, kFeedURL, std::nullopt, Status::failed, speaker({"en"}));
    // The second of the three items is dropped, so index 1 now holds version 3.
    ASSERT_EQ(distrusted.items().size(), 2u);
    EXPECT_EQ(distrusted.items()[0].versionString(), "1");
    EXPECT_EQ(distrusted.items()[1].versionString(), "3");
    EXPECT_EQ(distrusted.signingValidationStatus(), Status::failed);
    // The feed's status is handed on to its items.
    EXPECT_EQ(distrusted.items()[1].signingValidationStatus(), Status::failed);

    // A filtered copy must carry the status over, or the items kept from a distrusted feed would
    // no longer show it.
    const auto kept =
        distrusted.copyByFilteringItems([](const SUAppcastItem& i) { return i.versionString() == "3"; });
    ASSERT_EQ(kept.items().size(), 1u);
    EXPECT_EQ(kept.signingValidationStatus(), Status::failed);
}

// Element texts lose the white space and line breaks around them, Unicode's as well as ASCII's; what lies
// between stays as it is.
TEST(SUAppcastTest, TextsAreTrimmedOfUnicodeWhiteSpaceAndNewlines) {
    // Each row is the title as written and the text expected from it.
    const std::pair<const char*, const char*> rows[] = {
        {"plain", "plain"},
        {" \t\r\n two words \n", "two words"},
        {"\u00A0\u3000wide\u2028", "wide"},     // no-break, ideographic space; line separator
        {"  \u00E9t\u00E9 ", "\u00E9t\u00E9"},  // non-ASCII at both ends
        {"\u0085x\u00A0y\u0085", "x\u00A0y"},   // next line; a space inside stays
        {" \u200B ", "\u200B"},                 // a zero-width space is no white space
        {" \n\u00A0 ", ""},
    };
    for (const auto& [written, trimmed] : rows) {
        const auto appcast =
            read(feed(std::string("<item><sparkle:version>1</sparkle:version><link>https://h/</link>") +
                      "<title>" + written + "</title></item>"));
        // The last row, all white space, must still give an entry holding an empty string, because
        // the lookup throws when the key is absent.
        EXPECT_EQ(text(appcast.items().at(0), "title"), trimmed) << written;
    }
}

// A feed that is not well-formed fails as such even when an item before the fault is refused.
TEST(SUAppcastTest, AMalformedDocumentFailsAsSuchWhateverItsItemsHold) {
    // Well-formed markup that is refused only for what it holds, so the type of the exception
    // tells which check spoke first.
    const std::string refused = "<item><title>no version</title><enclosure url=\"https://h/a.zip\"/></item>";
    // The feed is complete up to its closing tag; the fault, a second root element left open,
    // comes after the refused item.
    EXPECT_THROW(read(feed(refused) + "<rss>"), platform::xml::XmlError);
    EXPECT_THROW(read(feed(refused + "<item><title>unclosed</item>")), platform::xml::XmlError);
    // The control: the same item in a well-formed document gives the item's own error.
    EXPECT_THROW(read(feed(refused)), AppcastItemError);
}

// A well-formed document without items at rss, channel, item is an empty feed and not an error.
TEST(SUAppcastTest, DocumentsWithoutItemsWhereThePathExpectsThem) {
    // The default namespace covers rss, channel and item, so none of them matches the plain names
    // of the path.
    EXPECT_TRUE(read(R"(<rss xmlns="urn:default"><channel><item><sparkle:version xmlns:sparkle=")" + kNs +
                     R"(">1</sparkle:version><link>https://h/</link></item></channel></rss>)")
                    .items()
                    .empty());
    // Here the root has the wrong name, and in the next case the item lies outside a channel.
    EXPECT_TRUE(read("<feed><channel><item/></channel></feed>").items().empty());
    EXPECT_TRUE(read("<rss><item><link>https://h/</link></item></rss>").items().empty());
    // A document cut short throws instead of passing for an empty feed.
    EXPECT_THROW(read("<rss><channel>"), platform::xml::XmlError);
    // Without the namespace, the same element is an ordinary one and keeps its written name.
    const auto foreign = read(
        R"(<rss xmlns:sparkle="urn:not-the-appcast"><channel><item><sparkle:version>1</sparkle:version>
           <link>https://h/</link></item></channel></rss>)");
    ASSERT_EQ(foreign.items().size(), 1u);
    EXPECT_EQ(text(foreign.items()[0], "sparkle:version"), "1");
}

// No update feed has a document type: one naming a local file is refused unread, its text nowhere.
TEST(SUAppcastTest, ADoctypeNamingALocalFileIsRefusedAndNeverBringsItsTextIn) {
    // The process id keeps test runs at the same time out of one another's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("tavit-appcast-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto secret = dir / "secret.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // feed naming it is read.
    std::ofstream(secret) << "TOP-SECRET";
    // The entity is used in both title and description, the places where its text would show if it
    // were expanded.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY s SYSTEM \"file://" + secret.string() +
        "\">]>\n<rss xmlns:sparkle=\"" + kNs +
        "\"><channel><item><title>a&s;b</title><description>&s;</description>"
        "<sparkle:version>1</sparkle:version><link>https://h/</link></item></channel></rss>";
    try {
        read(xml);
        // Unlike FAIL, this does not return, so the directory is still removed below.
        ADD_FAILURE() << "read";
    } catch (const AppcastFormError& error) {
        // The whole message is compared, which also shows that nothing from the file is quoted in
        // it.
        EXPECT_STREQ(error.what(),
                     "The update feed declares a document type, which an update feed does not have.");
    }
    std::filesystem::remove_all(dir);
}

// An element may write 32 attributes, namespace declarations among them, and no more.
TEST(SUAppcastTest, AnElementOf32AttributesIsReadAndOneOf33Refused) {
    // Writes an element with exactly `attributes` attributes, given at least 2: url and length
    // come first, then the loop adds one for each number from 2 up, even ones as namespace
    // declarations and odd ones as plain attributes.
    const auto enclosure = [](int attributes) {
        std::string written = "<enclosure url=\"https://h/a.zip\" length=\"1\"";
        for (int i = 2; i < attributes; ++i) {
            written.append(i % 2 == 0 ? " xmlns:n" : " a").append(std::to_string(i)).append("=\"u\"");
        }
        return written + "/>";
    };
    const auto item = [&](int attributes) {
        return feed("<item><sparkle:version>1</sparkle:version>" + enclosure(attributes) + "</item>");
    };
    const auto read32 = read(item(32));
    ASSERT_EQ(read32.items().size(), 1u);
    // At 32 the loop runs from 2 to 31 and writes 15 declarations and 15 plain attributes.
    // Declarations count towards the limit but are not stored, which leaves 2 + 15 = 17 entries.
    EXPECT_EQ(value<StringMap>(read32.items()[0], "enclosure").size(), 17u);  // url, length, a3 ... a31
    try {
        // The one attribute added at 33 is xmlns:n32, so the refusal also proves that declarations
        // are counted.
        read(item(33));
        ADD_FAILURE() << "read";
    } catch (const AppcastTooLargeError& error) {
        EXPECT_STREQ(error.what(),
                     "An element of the update feed has more than 32 attributes or namespace "
                     "declarations.");
    }
}

// The bytes of a feed in one byte per character: ASCII as it is, and past it the byte `past` gives.
std::string singleBytes(std::u16string_view text, const std::function<char(char16_t)>& past) {
    std::string bytes;
    // Goes by UTF-16 unit, so a character outside the basic plane would reach `past` as two
    // surrogates; the texts here have none.
    for (const char16_t c : text) {
        bytes.push_back(c < 0x80 ? static_cast<char>(c) : past(c));
    }
    return bytes;
}

// Writes each unit as two bytes: U+0041 becomes 41 00 little-endian and 00 41 big-endian.
std::string utf16(std::u16string_view text, bool bigEndian, bool mark) {
    std::string bytes;
    // The mark goes through the same loop as the text, so it comes out in the chosen byte order,
    // FF FE or FE FF.
    for (const char16_t c : (mark ? u"\uFEFF" : u"") + std::u16string(text)) {
        const char high = static_cast<char>(c >> 8);
        const char low = static_cast<char>(c & 0xFF);
        bytes.append(1, bigEndian ? high : low).append(1, bigEndian ? low : high);
    }
    return bytes;
}

// Latin-1 bytes equal the code points up to U+00FF, so é, U+00E9, becomes E9. Anything higher
// would lose its upper bits.
char latin1(char16_t c) {
    return static_cast<char>(c);
}

// Covers the characters past U+00FF that the titles here use. Another one needs its own case,
// since the default would cut it down to its low byte: U+201C would become 1C instead of 93.
char windows1252(char16_t c) {
    switch (c) {
        case u'\u20AC':
            return '\x80';
        case u'\u201C':
            return '\x93';
        case u'\u201D':
            return '\x94';
        default:
            return static_cast<char>(c);  // U+00A0 to U+00FF
    }
}

// A feed of one item, its declaration `declaration` (empty: none) and `lineEnd` between its lines, one of
// them inside the CDATA of its description.
std::u16string feedText(std::u16string_view declaration, std::u16string_view title,
                        std::u16string_view lineEnd = u"\n") {
    // Widens char by char, which is right only for an ASCII namespace.
    const std::u16string ns(kNs.begin(), kNs.end());
    std::u16string text(declaration);
    for (const std::u16string_view line :
         {std::u16string_view(u"<rss version=\"2.0\" xmlns:sparkle=\""), std::u16string_view(ns),
          std::u16string_view(u"\"><channel><title>Tavit</title><item><title>"), title,
          std::u16string_view(u"</title><link>https://h/</link><sparkle:version>200</"
                              u"sparkle:version><description><![CDATA[Line one")}) {
        text.append(line);
    }
    // `lineEnd` appears within the CDATA, where the tests can see how it is read, and once more
    // after the root element.
    text.append(lineEnd).append(u"Line two]]></description></item></channel></rss>").append(lineEnd);
    return text;
}

// A feed is read in the encoding it declares, by any name of it, or else in the one its first bytes show,
// and read as text with LF line ends; one whose bytes are not text in that encoding, or in an encoding
// nothing here decodes, is refused naming it. What the check before the parser allows stays allowed.
TEST(SUAppcastTest, FeedsAreReadInTheEncodingTheyDeclareOrRefusedNamingIt) {
    // Three titles by what can encode them: `plain` fits every encoding here, `latin` needs at
    // least Latin-1, and the quotes and euro sign of `accented` need windows-1252 or Unicode.
    const std::u16string plain = u"Tavit 2.0";
    const std::u16string accented = u"Caf\u00E9 \u201C2.0\u201D \u20AC";  // Café “2.0” €
    const std::u16string latin = u"Caf\u00E9 2.0";
    const auto utf8 = [](std::u16string_view text) { return platform::text::utf16_to_utf8(text).value(); };
    const auto declaring = [](std::u16string_view encoding) {
        return u"<?xml version='1.0' encoding='" + std::u16string(encoding) + u"' standalone='yes'?>\n";
    };
    // Carries its own document type and a CR LF, to go inside the CDATA of the feed below.
    const std::string html =
        "<!DOCTYPE html>\r\n<html><head><title>Notes</title></head><body><p>Fixes</p></body></html>";
    // Names a document type only in a comment and in CDATA, where it is text, so the refusal of
    // real ones must not catch this feed.
    const std::string page =
        "<?xml version='1.0' encoding='utf-8'?>\n<?xml-stylesheet href='feed.css'?><!-- no <!DOCTYPE> -->"
        "<rss version=\"2.0\" xmlns:sparkle=\"" +
        kNs +
        "\" xmlns:dc=\"urn:dc\" xmlns:atom=\"urn:atom\">"
        "<channel><item><title>Tavit 2.0</title><link>https://h/</link><sparkle:version>200</sparkle:version>"
        "<dc:creator>t</dc:creator><description><![CDATA[" +
        html + "]]></description></item></channel></rss>";
    struct Read {
        std::string title;
        std::string description;
    };
    // Without a `read` the feed must be refused with exactly the message `error`; rows that are
    // read leave `error` empty. Messages name the encoding as the feed spells it, "utf-8" or
    // "UTF-8", and UTF-8 when it declares none. In the last row, kLongestAppcast / 2 + 1 letters
    // take one byte each in Latin-1 but two in UTF-8, which alone exceeds the cap.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<Read> read;
        std::string error = {};
    } cases[] = {
        {"declared ASCII", singleBytes(feedText(declaring(u"ASCII"), plain), latin1),
         Read{"Tavit 2.0", "Line one\nLine two"}},
        {"declared us-ascii", singleBytes(feedText(declaring(u"us-ascii"), plain), latin1),
         Read{"Tavit 2.0", "Line one\nLine two"}},
        {"declared ISO-8859-1, é as E9", singleBytes(feedText(declaring(u"ISO-8859-1"), latin), latin1),
         Read{"Caf\u00E9 2.0", "Line one\nLine two"}},
        {"declared windows-1252, its own bytes",
         singleBytes(feedText(declaring(u"windows-1252"), accented), windows1252),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"declared windows-1252, ASCII only",
         singleBytes(feedText(declaring(u"windows-1252"), plain), latin1),
         Read{"Tavit 2.0", "Line one\nLine two"}},
        {"declared utf8", utf8(feedText(declaring(u"utf8"), accented)),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"declared UTF8", utf8(feedText(declaring(u"UTF8"), accented)),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"declared Utf-8", utf8(feedText(declaring(u"Utf-8"), accented)),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"no declaration", utf8(feedText(u"", accented)),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + utf8(feedText(declaring(u"utf-8"), accented)),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"CR LF line ends", utf8(feedText(declaring(u"utf-8"), plain, u"\r\n")),
         Read{"Tavit 2.0", "Line one\nLine two"}},
        {"lone CR line ends, declared ISO-8859-1",
         singleBytes(feedText(declaring(u"ISO-8859-1"), latin, u"\r"), latin1),
         Read{"Caf\u00E9 2.0", "Line one\nLine two"}},
        {"UTF-16 little-endian with its mark", utf16(feedText(declaring(u"UTF-16"), accented), false, true),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"UTF-16 big-endian without one", utf16(feedText(declaring(u"UTF-16"), accented), true, false),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"UTF-16 with its mark and no declaration", utf16(feedText(u"", accented), true, true),
         Read{"Caf\u00E9 \u201C2.0\u201D \u20AC", "Line one\nLine two"}},
        {"a whole HTML page in CDATA, instructions, a comment naming a document type, more namespaces", page,
         Read{"Tavit 2.0",
              "<!DOCTYPE html>\n<html><head><title>Notes</title></head><body><p>Fixes</p></body></html>"}},
        {"declared ASCII, a byte past it", singleBytes(feedText(declaring(u"ASCII"), latin), latin1),
         std::nullopt, AppcastFormError::encoding("ASCII").what()},
        {"declared nothing, Latin-1 bytes", singleBytes(feedText(u"", latin), latin1), std::nullopt,
         AppcastFormError::encoding("UTF-8").what()},
        {"declared UTF-8, Latin-1 bytes", singleBytes(feedText(declaring(u"UTF-8"), latin), latin1),
         std::nullopt, AppcastFormError::encoding("UTF-8").what()},
        {"declared an encoding nothing decodes", utf8(feedText(declaring(u"x-tavit-unknown"), plain)),
         std::nullopt, AppcastFormError::unknownEncoding("x-tavit-unknown").what()},
        {"declared UTF-16 in bytes of ASCII", utf8(feedText(declaring(u"UTF-16"), plain)), std::nullopt,
         AppcastFormError::encoding("UTF-16").what()},
        {"a UTF-16 mark and a declaration of Latin-1",
         utf16(feedText(declaring(u"ISO-8859-1"), plain), false, true), std::nullopt,
         AppcastFormError::encoding("ISO-8859-1").what()},
        {"UTF-16 declaring utf-8", utf16(feedText(declaring(u"utf-8"), plain), false, true), std::nullopt,
         AppcastFormError::encoding("utf-8").what()},
        {"a zero byte", utf8(feedText(u"", std::u16string(u"a\0b", 3))), std::nullopt,
         AppcastFormError::encoding("UTF-8").what()},
        {"Latin-1 within the cap, past it in UTF-8",
         singleBytes(feedText(declaring(u"ISO-8859-1"), std::u16string(kLongestAppcast / 2 + 1, u'\u00E9')),
                     latin1),
         std::nullopt, AppcastTooLargeError::decodedBody("ISO-8859-1").what()},
    };
    for (const auto& c : cases) {
        // Keeps the raw bytes within the cap, so that a refusal for size can only come from the
        // decoded text.
        ASSERT_LE(c.bytes.size(), kLongestAppcast) << c.name;
        try {
            const SUAppcast appcast = read(c.bytes);
            // Must come before the expected texts are used, as they do not exist for a feed that
            // should be refused.
            ASSERT_TRUE(c.read) << c.name << ": read";
            ASSERT_EQ(appcast.items().size(), 1u) << c.name;
            const SUAppcastItem& item = appcast.items()[0];
            EXPECT_EQ(text(item, "title"), c.read->title) << c.name;
            EXPECT_EQ(item.versionString(), "200") << c.name;
            EXPECT_EQ(value<StringMap>(item, "description").at("content"), c.read->description) << c.name;
        } catch (const std::exception& error) {
            // Also catches what the lookups above throw. A row that should be read then fails
            // twice, here and on its empty `error`.
            EXPECT_FALSE(c.read) << c.name << ": " << error.what();
            // Compares contents, not pointers, because `error` is a std::string.
            EXPECT_EQ(error.what(), c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavit::common::appcast
