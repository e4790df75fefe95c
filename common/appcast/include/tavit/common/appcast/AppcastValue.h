// The item dictionary: what the feed reader makes of one feed item, element key to a value whose kind is
// known only at run time. Item construction reads a key as one kind and treats any other kind as absent.
//
// A dictionary is flat: its entries and every text they hold live in one block, so that building one costs
// one allocation and a feed of thousands of items keeps one block per item instead of a tree of nodes and
// strings. It is read through views into that block (valid as long as the dictionary and unchanged), and
// changed only as a whole: every change builds the block again, which is for the few dictionaries made by
// hand or derived from another (a delta's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavit::common::appcast {

// The owned forms of a value, for building a dictionary by hand and for copies of a value read from one.
using StringMap = std::map<std::string, std::string, std::less<>>;
using StringList = std::vector<std::string>;
using StringSet = std::set<std::string, std::less<>>;
using MapList = std::vector<StringMap>;

using AppcastValue = std::variant<std::string, StringMap, StringList, StringSet, MapList>;

// The kind of a value, in the order of AppcastValue's alternatives.
enum class AppcastValueKind : std::uint8_t { text, map, list, set, mapList };

inline const std::string* lookup(const StringMap& map, std::string_view key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

class ItemDictionary {
  public:
    // One entry of the block: a key (empty for a list's members), a text, and the entries it holds
    // (trivial, so that a block is allocated without being filled first).
    struct Entry {
        std::uint32_t keyOffset;
        std::uint32_t keySize;
        std::uint32_t textOffset;
        std::uint32_t textSize;
        std::uint32_t first;
        std::uint32_t count;
        AppcastValueKind kind;
    };

    // A run of entries of one dictionary: the members of a value.
    class Entries {
      public:
        Entries() = default;
        Entries(const Entry* entries, const char* chars) : entries_(entries), chars_(chars) {}
        std::size_t size() const { return entries_ == nullptr ? 0 : count_; }
        bool empty() const { return size() == 0; }
        std::string_view key(std::size_t i) const { return view(at(i).keyOffset, at(i).keySize); }
        std::string_view text(std::size_t i) const { return view(at(i).textOffset, at(i).textSize); }
        AppcastValueKind kind(std::size_t i) const { return at(i).kind; }
        // The members of the member at `i`.
        Entries members(std::size_t i) const { return within(at(i).first, at(i).count); }

      protected:
        Entries within(std::uint32_t first, std::uint32_t count) const {
            Entries run(entries_, chars_);
            run.first_ = first;
            run.count_ = count;
            return run;
        }
        const Entry& at(std::size_t i) const { return entries_[first_ + i]; }
        std::string_view view(std::uint32_t offset, std::uint32_t size) const {
            return {chars_ + offset, size};
        }

      private:
        const Entry* entries_ = nullptr;
        const char* chars_ = nullptr;
        std::uint32_t first_ = 0;
        std::uint32_t count_ = 0;

        friend class ItemDictionary;
    };

    // A map value: texts by key, in the order of keyBefore().
    class TextMap : public Entries {
      public:
        TextMap() = default;
        explicit TextMap(const Entries& entries) : Entries(entries) {}
        std::optional<std::string_view> find(std::string_view key) const;
        bool contains(std::string_view key) const { return find(key).has_value(); }
        // Throws std::out_of_range when the key is not listed.
        std::string_view at(std::string_view key) const;
        StringMap owned() const;
        friend bool operator==(const TextMap& map, const StringMap& owned);
    };

    // A list or set value: its texts in order (a set's sorted, each once).
    class Texts : public Entries {
      public:
        Texts() = default;
        explicit Texts(const Entries& entries) : Entries(entries) {}
        std::string_view operator[](std::size_t i) const { return text(i); }
        bool contains(std::string_view text) const;
    };

    // A list of maps.
    class Maps : public Entries {
      public:
        Maps() = default;
        explicit Maps(const Entries& entries) : Entries(entries) {}
        TextMap operator[](std::size_t i) const { return TextMap(members(i)); }
    };

    class Builder;

    // The order of the keys of a dictionary and of its maps: the shorter first, then by their bytes, so that
    // most keys are told apart by their lengths (most of a feed's keys begin with "sparkle:").
    static bool keyBefore(std::string_view left, std::string_view right) {
        if (left.size() != right.size()) {
            return left.size() < right.size();
        }
        return left < right;
    }

    ItemDictionary() = default;
    // The entries given; of equal keys the first, as a std::map takes them.
    ItemDictionary(std::initializer_list<std::pair<std::string_view, AppcastValue>> entries);
    ItemDictionary(const ItemDictionary& other);
    ItemDictionary& operator=(const ItemDictionary& other);
    // The dictionary moved from is left empty.
    ItemDictionary(ItemDictionary&& other) noexcept;
    ItemDictionary& operator=(ItemDictionary&& other) noexcept;
    ~ItemDictionary() = default;

    bool empty() const { return top_ == 0; }
    std::size_t size() const { return top_; }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The entries by key, in the order of keyBefore().
    Entries entries() const { return all().within(0, top_); }

    // The value under `key` when it is of that kind; nothing otherwise.
    std::optional<std::string_view> text(std::string_view key) const;
    std::optional<TextMap> map(std::string_view key) const;
    // A list's or a set's texts.
    std::optional<Texts> list(std::string_view key) const;
    std::optional<Texts> set(std::string_view key) const;
    std::optional<Maps> maps(std::string_view key) const;

    // A copy of the value under `key`; throws std::out_of_range when there is none.
    AppcastValue at(std::string_view key) const;

    void insert_or_assign(std::string_view key, const AppcastValue& value);
    // Adds the value unless the key is listed; whether it did.
    bool try_emplace(std::string_view key, const AppcastValue& value);
    void erase(std::string_view key);

    friend bool operator==(const ItemDictionary& left, const ItemDictionary& right);

  private:
    ItemDictionary(std::unique_ptr<Entry[]> block, std::uint32_t entryCount, std::uint32_t top,
                   std::uint32_t charCount)
        : block_(std::move(block)), entryCount_(entryCount), top_(top), charCount_(charCount) {}

    Entries all() const;
    const Entry* find(std::string_view key) const;
    // The entry of that key when its value is of that kind.
    const Entry* find(std::string_view key, AppcastValueKind kind) const;
    // The members of that key's value, seen as View, when the value is of that kind.
    template <typename View>
    std::optional<View> members(std::string_view key, AppcastValueKind kind) const {
        const Entry* entry = find(key, kind);
        if (entry == nullptr) {
            return std::nullopt;
        }
        return View(all().within(entry->first, entry->count));
    }
    // The same dictionary without `key`, plus `value` under it when there is one.
    ItemDictionary rebuilt(std::string_view key, const AppcastValue* value) const;

    // The entries, then the texts they point into.
    std::unique_ptr<Entry[]> block_;
    std::uint32_t entryCount_ = 0;
    std::uint32_t top_ = 0;
    std::uint32_t charCount_ = 0;
};

// Builds a dictionary entry by entry, keeping its buffers from one dictionary to the next. Texts are
// copied as they are added, so that they need not outlive the call. Entries of equal keys keep the first at
// the top and the last inside a map (as an element's attributes are listed); a set keeps each text once.
class ItemDictionary::Builder {
  public:
    void text(std::string_view key, std::string_view value);
    // Starts a value of another kind under `key` (a map inside a list of maps has no key), whose members
    // follow until end().
    void begin(std::string_view key, AppcastValueKind kind);
    // A member of the map being built.
    void pair(std::string_view key, std::string_view value);
    // A member of the list or set being built.
    void item(std::string_view text);
    void end();
    void add(std::string_view key, const AppcastValue& value);
    // Copies the value at `i` of `entries`, with its members, under `key`.
    void copy(std::string_view key, const Entries& entries, std::size_t i);

    // The dictionary of everything added since the last finish().
    ItemDictionary finish();

  private:
    struct Node {
        ItemDictionary::Entry entry;
        // The nodes after this one that it holds, at any depth.
        std::uint32_t span = 0;
    };
    std::uint32_t append(std::string_view text);
    void add(std::string_view key, AppcastValueKind kind, std::string_view text);
    void place(std::size_t from, std::size_t to, AppcastValueKind holder);

    std::vector<Node> nodes_;
    std::vector<std::size_t> open_;
    std::string chars_;
    std::vector<ItemDictionary::Entry> placed_;
    std::vector<std::uint32_t> order_;
    // How many entries the last place() kept.
    std::size_t lastPlaced_ = 0;
};

}  // namespace tavit::common::appcast
