// How large an update feed may be. A feed comes from the network and is read inside the host's own
// process (PowerPoint's, for the add-in), so a hostile or broken server must not be able to make that
// reading cost more than a few tens of megabytes.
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

  private:
    using std::runtime_error::runtime_error;
};

}  // namespace tavit::common::appcast
