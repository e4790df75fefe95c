// Update feeds a hostile server may send, each inside the feed's byte cap and each hiding from a scan of its
// bytes what a parser would build (an entity's or a document type's markup, markup in another encoding), or
// building hundreds of megabytes from a few: for the tests of every reader of a feed (the add-in's updater,
// the app's). Each comes with the error its reader refuses it with.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/config/Deployment.h"

namespace tavit::testing {

struct HostileFeed {
    const char* name;
    // Made only when served, so that a case holds one feed at a time.
    std::function<std::string()> make;
    std::string error;
};

// `count` attributes "<name>0='v' <name>1='v' ...", each with a leading space.
inline std::string numberedAttributes(const std::string& name, std::size_t count,
                                      const std::string& value = "") {
    std::string written;
    for (std::size_t i = 0; i < count; ++i) {
        written.append(" ").append(name).append(std::to_string(i)).append("='").append(value).append("'");
    }
    return written;
}

// The hostile feeds around `item`, one item the reader would take: each holds it, its hostile part inside
// the item where the shape needs one (`item` ends with "</item>").
inline std::vector<HostileFeed> hostileFeeds(std::string item) {
    using common::appcast::AppcastFormError;
    using common::appcast::AppcastTooLargeError;
    const std::string open = "<rss version=\"2.0\" xmlns:sparkle=\"" +
                             std::string(config::kAppcastNamespaceURI) + "\"><channel><title>Tavit</title>";
    const std::string close = "</channel></rss>";
    // The item with `inside` before its end.
    const auto holding = [item](const std::string& inside) {
        return item.substr(0, item.size() - 7) + inside + "</item>";
    };
    return {
        // An entity holding an element of 1,000 attributes, which the parser builds where it is referenced.
        {"an entity holding a crowded element",
         [=] {
             return "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY c \"<x" + numberedAttributes("a", 1000) +
                    "/>\">]>" + open + holding("&c;") + close;
         },
         AppcastFormError::documentType().what()},
        // The same in a feed declared in Windows-1252, with a byte past ASCII before the document type.
        {"an entity in a feed declared windows-1252",
         [=] {
             return "<?xml version=\"1.0\" encoding=\"windows-1252\"?><!-- caf\xE9 --><!DOCTYPE rss "
                    "[<!ENTITY c \"<x" +
                    numberedAttributes("a", 1000) + "/>\">]>" + open + holding("&c;") + close;
         },
         AppcastFormError::documentType().what()},
        // A parameter entity expanding to a declaration of 1,000 defaults of the enclosure, namespace
        // declarations all.
        {"a parameter entity giving an element's defaults",
         [=] {
             std::string defaults;
             for (int i = 0; i < 1000; ++i) {
                 defaults.append(" xmlns:n").append(std::to_string(i)).append(" CDATA 'urn:n'");
             }
             return "<!DOCTYPE rss [<!ENTITY % d \"<!ATTLIST enclosure" + defaults + ">\"> %d;]>" + open +
                    item + close;
         },
         AppcastFormError::documentType().what()},
        // UTF-16 with its byte-order mark: the first of 1,000 attributes has U+3E00 in its name, written
        // 00 3E, a '>' to a scan of the bytes; and the same without the mark, big-endian, with a document
        // type. Both are read as the text they decode to.
        {"UTF-16 with '>' in an attribute name",
         [=] {
             const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + open +
                                      holding("<x a#=''" + numberedAttributes("a", 1000) + "/>") + close;
             std::string utf16 = "\xFF\xFE";
             for (const char c : text) {
                 if (c == '#') {
                     utf16.append("\x00\x3E", 2);
                 } else {
                     utf16.append(1, c).append(1, '\0');
                 }
             }
             return utf16;
         },
         AppcastTooLargeError::attributes().what()},
        {"UTF-16 without a mark, with a document type",
         [=] {
             const std::string text =
                 "<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE rss [<!ENTITY c \"<x" +
                 numberedAttributes("a", 1000) + "/>\">]>" + open + holding("&c;") + close;
             std::string utf16;
             for (const char c : text) {
                 utf16.append(1, '\0').append(1, c);
             }
             return utf16;
         },
         AppcastFormError::documentType().what()},
        // EBCDIC (code page 037): not one '<' byte, read as the text it decodes to.
        {"EBCDIC",
         [=] {
             constexpr std::string_view kPrintable =
                 "\x40\x5A\x7F\x7B\x5B\x6C\x50\x7D\x4D\x5D\x5C\x4E\x6B\x60\x4B\x61\xF0\xF1\xF2\xF3\xF4\xF5"
                 "\xF6"
                 "\xF7\xF8\xF9\x7A\x5E\x4C\x7E\x6E\x6F\x7C\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3"
                 "\xD4"
                 "\xD5\xD6\xD7\xD8\xD9\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xBA\xE0\xBB\xB0\x6D\x79\x81\x82\x83"
                 "\x84"
                 "\x85\x86\x87\x88\x89\x91\x92\x93\x94\x95\x96\x97\x98\x99\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9"
                 "\xC0"
                 "\x4F\xD0\xA1";
             const std::string text = "<?xml version=\"1.0\" encoding=\"IBM037\"?>" + open +
                                      holding("<x" + numberedAttributes("a", 1000) + "/>") + close;
             std::string ebcdic;
             for (const char c : text) {
                 ebcdic.push_back(kPrintable.at(static_cast<std::size_t>(c - 0x20)));
             }
             return ebcdic;
         },
         AppcastTooLargeError::attributes().what()},
        // A million empty elements in one item: 4 MB of bytes, some 300 MB of nodes built whole.
        {"an item of a million empty elements",
         [=] {
             std::string children;
             children.reserve(4'000'000);
             for (int i = 0; i < 1'000'000; ++i) {
                 children.append("<a/>");
             }
             return open + holding(children) + close;
         },
         AppcastTooLargeError::itemElements().what()},
        // Elements of 32 attributes, 100 to an item: 4 MB, 580,000 attributes.
        {"elements of 32 attributes each",
         [=] {
             std::string feed = open + item;
             const std::string element = "<e" + numberedAttributes("a", 32) + "/>";
             std::string crowded;
             for (int i = 0; i < 100; ++i) {
                 crowded.append(element);
             }
             const std::string full = holding(crowded);
             while (feed.size() + full.size() + close.size() <= common::appcast::kLongestAppcast) {
                 feed.append(full);
             }
             return feed + close;
         },
         AppcastTooLargeError::feedAttributes().what()},
    };
}

}  // namespace tavit::testing
