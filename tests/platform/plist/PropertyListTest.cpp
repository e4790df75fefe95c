/*
 * Checks that parse turns XML and binary property lists into the same kind of Value tree, and that
 * it throws ParseError for malformed or unsupported input. XML inputs are written by hand, mostly
 * as bare plist elements and once inside the full header; the binary input is built with libplist.
 * Expected trees are built from Value, Array and Dictionary and compared as a whole.
 */
#include "tavit/plist/PropertyList.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace tavit::platform::plist {
namespace {

// The body is inserted as it stands, without escaping, so callers must pass well-formed markup.
std::string xmlPlist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           "\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

Value dictionaryOf(Dictionary entries) {
    return Value{std::move(entries)};
}

TEST(PropertyListTest, ReadsEveryXmlTypeInDocumentOrder) {
    // The values exercise conversions: the entity, the character reference and the CDATA section
    // join into one string, 0x10 reads as 16, and the Base64 text decodes to "hello" despite its
    // line breaks and indentation. The date lies one day after the start of 2001, which gives
    // 86400 seconds.
    const Value value = parse(xmlPlist(R"(<dict>
  <key>z</key><string>last &amp; &#x41;<![CDATA[<b>]]></string>
  <key>list</key><array><true/><false/><integer>-42</integer><integer>0x10</integer><real>2.5</real></array>
  <key>bytes</key><data>
    aGVs
    bG8=
  </data>
  <key>when</key><date>2001-01-02T00:00:00Z</date>
  <key>empty</key><dict/>
</dict>)"));
    const Value expected = dictionaryOf({
        {"z", Value{std::string("last & A<b>")}},
        {"list", Value{Array{Value{true}, Value{false}, Value{std::int64_t{-42}}, Value{std::int64_t{16}},
                             Value{2.5}}}},
        {"bytes", Value{Data{"hello"}}},
        {"when", Value{Date{86400}}},
        {"empty", Value{Dictionary{}}},
    });
    EXPECT_EQ(value, expected);
    EXPECT_EQ(find(*value.as<Dictionary>(), "bytes")->as<Data>()->bytes, "hello");
    EXPECT_EQ(find(*value.as<Dictionary>(), "missing"), nullptr);
}

TEST(PropertyListTest, RefusesWhatIsNotAPropertyList) {
    const std::string cases[] = {
        "",
        "true",
        "<plist><dict><key>a</key>",                               // not well-formed
        "<other><string>a</string></other>",                       // another root
        "<plist><string>a</string><string>b</string></plist>",     // two values
        "<plist><dict><key>a</key></dict></plist>",                // a key without a value
        "<plist><dict><string>a</string><true/></dict></plist>",   // a value where the key belongs
        "<plist><integer>12a</integer></plist>",                   // malformed number
        "<plist><integer>99999999999999999999</integer></plist>",  // beyond 64 bits
        "<plist><data>a*==</data></plist>",                        // not Base64
        "<plist><date>2024-01-01 00:00:00</date></plist>",         // not the format's date
        "<plist><string>a<b/></string></plist>",                   // markup inside text
        "<plist><unknown/></plist>",
        "bplist00 and then nothing a binary list holds",
    };
    // The offending text is attached to the expectation, since the cases share one loop and a
    // failure would not otherwise show which input was accepted.
    for (const std::string& text : cases) {
        EXPECT_THROW(parse(text), ParseError) << text;
    }
}

// One entity of ten thousand characters referred to a thousand times: ten million characters from a
// document of a few kilobytes. The reference is refused, never expanded.
TEST(PropertyListTest, EntitiesAreNeverExpanded) {
    std::string references;
    for (int reference = 0; reference < 1000; ++reference) {
        references += "&e;";
    }
    const std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY e \"" +
                                 std::string(10'000, 'x') + "\">]>\n<plist><dict><key>a</key><string>" +
                                 references + "</string></dict></plist>";
    EXPECT_THROW(parse(document), ParseError);
}

TEST(PropertyListTest, ReadsBinaryPropertyLists) {
    // Only the root gets an owner here. The array and the other nodes are handed over to their
    // containers as they are added, so freeing them separately would free them twice.
    const std::unique_ptr<void, decltype(&plist_free)> root(plist_new_dict(), plist_free);
    plist_t items = plist_new_array();
    plist_array_append_item(items, plist_new_string("com.microsoft.office"));
    plist_array_append_item(items, plist_new_bool(1));
    plist_dict_set_item(root.get(), "ProfileItems", items);
    plist_dict_set_item(root.get(), "Count", plist_new_uint(7));
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    // The serialized buffer is a separate allocation from the tree and needs its own owner, which
    // frees it even when an assertion leaves the test early.
    const std::unique_ptr<char, decltype(&std::free)> bytes(raw, std::free);
    ASSERT_NE(bytes, nullptr);

    // The length has to be passed along, because binary data can contain zero bytes and a plain C
    // string would end at the first one.
    const Value value = parse(std::string_view(bytes.get(), length));
    const Dictionary* dictionary = value.as<Dictionary>();
    ASSERT_NE(dictionary, nullptr);
    ASSERT_EQ(dictionary->size(), 2u);
    EXPECT_EQ(*find(*dictionary, "ProfileItems"),
              (Value{Array{Value{std::string("com.microsoft.office")}, Value{true}}}));
    // The number was stored as unsigned, yet it is read back as the same signed 64-bit type that
    // XML integers use.
    EXPECT_EQ(*find(*dictionary, "Count"), Value{std::int64_t{7}});

    // A binary property list keeps its trailer, which locates the other parts, at the end, so half
    // the bytes lack what a reader needs first.
    EXPECT_THROW(parse(std::string_view(bytes.get(), length / 2)), ParseError) << "a truncated binary list";
}

}  // namespace
}  // namespace tavit::platform::plist
