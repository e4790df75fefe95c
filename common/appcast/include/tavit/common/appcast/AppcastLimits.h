// How large an update feed may be, and in what form. A feed comes from the network and is read inside the
// host's own process (PowerPoint's, for the add-in), so a hostile or broken server must not be able to make
// that reading cost more than a few tens of megabytes.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tavit::common::appcast {

// The longest feed body that is read. A real feed item (version, dates, one enclosure, notes inline) is
// under 2 KB, and a feed keeps a few hundred releases at most: 4 MiB is ten times the largest feed a
// release history could make, while parsing it stays within tens of megabytes.
inline constexpr std::size_t kLongestAppcast = std::size_t{4} << 20;

// The most items a feed may list. Every item is built with its state before any is chosen, so the count
// bounds the reading's memory even when the items are tiny; a feed keeps a few hundred releases, and
// 10,000 is a weekly release for two centuries.
inline constexpr std::size_t kMostAppcastItems = 10000;

// The most attributes one element of a feed may write, namespace declarations included, and the most
// namespace declarations in scope at once. A feed's busiest element, an enclosure, writes about ten, and a
// feed declares two or three namespaces; past 32 the feed is refused before it is parsed (the parser's own
// checks of an element's attributes take time that grows with the square of their number).
inline constexpr std::size_t kMostFeedElementAttributes = 32;

// The most elements one item may hold, at any depth. An item is built whole before its dictionary is read,
// at about a hundred bytes an element: a real one holds ten to thirty (its deltas and tags the most), so
// 1,000 leaves room for long lists while an item of a million empty elements (4 MiB) is refused.
inline constexpr std::size_t kMostItemElements = 1000;

// The most elements, and attributes, of a whole feed. Each becomes a node while its item is read, and those
// of an item's elements and enclosures an entry of its dictionary, kept with the item: a real item writes
// ten to twenty of each, so a feed at its most items still fits, while 4 MiB of empty elements or of
// elements of 32 attributes (a million, and 580,000 attributes) is refused before it is parsed. A feed at
// one of these bounds is read in about a fifth of a second and under 30 MB.
inline constexpr std::size_t kMostFeedElements = 200000;
inline constexpr std::size_t kMostFeedAttributes = 200000;

// A feed past one of these limits; what() is the text users of the feed see.
class AppcastTooLargeError : public std::runtime_error {
  public:
    static AppcastTooLargeError body() {
        return AppcastTooLargeError("The update feed is larger than " + std::to_string(kLongestAppcast) +
                                    " bytes.");
    }
    static AppcastTooLargeError items() {
        return AppcastTooLargeError("The update feed lists more than " + std::to_string(kMostAppcastItems) +
                                    " items.");
    }
    static AppcastTooLargeError attributes() {
        return AppcastTooLargeError("An element of the update feed has more than " +
                                    std::to_string(kMostFeedElementAttributes) +
                                    " attributes or namespace declarations.");
    }

    static AppcastTooLargeError itemElements() {
        return AppcastTooLargeError("An item of the update feed holds more than " +
                                    std::to_string(kMostItemElements) + " elements.");
    }
    static AppcastTooLargeError elements() {
        return AppcastTooLargeError("The update feed has more than " + std::to_string(kMostFeedElements) +
                                    " elements.");
    }
    // A feed within the cap whose text, decoded from its encoding to UTF-8, passes it.
    static AppcastTooLargeError decodedBody(const std::string& encoding) {
        return AppcastTooLargeError("The update feed is larger than " + std::to_string(kLongestAppcast) +
                                    " bytes once decoded from " + encoding + ".");
    }
    static AppcastTooLargeError feedAttributes() {
        return AppcastTooLargeError("The update feed has more than " + std::to_string(kMostFeedAttributes) +
                                    " attributes.");
    }

  private:
    using std::runtime_error::runtime_error;
};

// A feed in a form that no update feed takes: with a document type (whose entities and attribute defaults
// would make markup its text does not show), or whose bytes are not text in the encoding it declares (or,
// declaring none, UTF-8), or in one this system cannot decode. Refused before it is parsed; what() is the
// text users of the feed see, naming the encoding.
class AppcastFormError : public std::runtime_error {
  public:
    static AppcastFormError documentType() {
        return AppcastFormError(
            "The update feed declares a document type, which an update feed does not have.");
    }
    static AppcastFormError encoding(const std::string& encoding) {
        return AppcastFormError("The update feed's bytes do not decode as " + encoding + ".");
    }
    static AppcastFormError unknownEncoding(const std::string& encoding) {
        return AppcastFormError("The update feed declares the encoding " + encoding +
                                ", which this system cannot decode.");
    }

  private:
    using std::runtime_error::runtime_error;
};

}  // namespace tavit::common::appcast
