// An appcast feed read into its items: every RSS item becomes an item dictionary (repeated elements
// chosen by language, appcast-namespace names keyed "sparkle:" whatever their prefix) and then an
// SUAppcastItem. Reading never fetches anything: a feed with a document type is refused unread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tavit/common/appcast/PreferredLanguages.h"
#include "tavit/common/appcast/SUAppcastItem.h"

namespace tavit::platform::xml {
class XmlNode;
}

namespace tavit::common::appcast {

class SUAppcast {
  public:
    // Status skipped; one item that SUAppcastItem::fromDictionary refuses fails the whole read: its
    // AppcastItemError is thrown.
    // A document that is not well-formed throws platform::xml::XmlError; one of more than
    // kMostAppcastItems items throws AppcastTooLargeError once the count is passed, and one past another
    // bound of AppcastLimits.h (an element's attributes, an item's elements, the feed's elements or
    // attributes) throws it before anything is parsed, as a document type or another encoding than UTF-8
    // throws AppcastFormError.
    SUAppcast(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
              const std::optional<SPUAppcastItemStateResolver>& stateResolver,
              std::shared_ptr<const PreferredLanguages> languages = PreferredLanguages::user());
    // The same, handing each item element of the feed to `alsoVisit` as it is read (whether or not its item
    // is kept), for a caller that takes more from the elements than the items hold: the feed is read once.
    // The element is valid during the call only.
    SUAppcast(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
              const std::optional<SPUAppcastItemStateResolver>& stateResolver,
              const std::function<void(const platform::xml::XmlNode&)>& alsoVisit,
              std::shared_ptr<const PreferredLanguages> languages = PreferredLanguages::user());
    // With the feed's signature check; when it failed, refused items are left out instead.
    SUAppcast(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
              const std::optional<SPUAppcastItemStateResolver>& stateResolver,
              SPUAppcastSigningValidationStatus signingValidationStatus,
              std::shared_ptr<const PreferredLanguages> languages = PreferredLanguages::user());
    SUAppcast(std::vector<SUAppcastItem> items, SPUAppcastSigningValidationStatus signingValidationStatus);

    const std::vector<SUAppcastItem>& items() const { return items_; }
    std::vector<SUAppcastItem>& items() { return items_; }
    SPUAppcastSigningValidationStatus signingValidationStatus() const { return signingValidationStatus_; }

    SUAppcast copyByFilteringItems(const std::function<bool(const SUAppcastItem&)>& keep) const;
    // The same from a feed that is not needed any more: the kept items are moved, none is copied.
    SUAppcast filteringItems(const std::function<bool(const SUAppcastItem&)>& keep) &&;

  private:
    void read(std::string_view xmlData, const std::optional<platform::url::Url>& relativeTo,
              const std::optional<SPUAppcastItemStateResolver>& stateResolver,
              bool hasSigningValidationStatus, const PreferredLanguages& languages,
              const std::function<void(const platform::xml::XmlNode&)>* alsoVisit);

    std::vector<SUAppcastItem> items_;
    SPUAppcastSigningValidationStatus signingValidationStatus_;
};

}  // namespace tavit::common::appcast
