/*
 * Keeps an item's values in one block: an array of entries, then the chars they refer to by
 * offset. Builder records nodes in the order given, each container directly before its members;
 * finish() then lays them out as runs of siblings, where a container's entry holds the start and
 * count of its members' run. Lookups by key are binary searches, which rely on the sorting done in
 * place(). Changing a built dictionary means building a new one and moving it in.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "tavit/common/appcast/AppcastValue.h"

namespace tavit::common::appcast {

namespace {

using Entry = ItemDictionary::Entry;
using Entries = ItemDictionary::Entries;

// Chars are stored after the entries, in whole entries' room.
std::size_t blockSize(std::size_t entries, std::size_t chars) {
    // Rounds the chars up to whole entries: if an entry took 28 bytes, 2 entries and 30 chars
    // would need 2 + 57 / 28 = 4.
    return entries + (chars + sizeof(Entry) - 1) / sizeof(Entry);
}

// The position of `key` among the entries of a run sorted by key; the run's size when it is not there.
std::size_t position(const Entries& run, std::string_view key) {
    std::size_t low = 0;
    std::size_t high = run.size();
    // Entries below low sort before the key and those from high on do not, so the loop ends at the
    // first entry that is not before it.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (ItemDictionary::keyBefore(run.key(middle), key)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // That entry may hold a greater key, or low may be past the end; both are a miss.
    return low < run.size() && run.key(low) == key ? low : run.size();
}

AppcastValue valueOf(const Entries& run, std::size_t i) {
    const Entries members = run.members(i);
    switch (run.kind(i)) {
        case AppcastValueKind::text:
            return std::string(run.text(i));
        case AppcastValueKind::map:
            return ItemDictionary::TextMap(members).owned();
        case AppcastValueKind::list: {
            StringList list;
            for (std::size_t j = 0; j < members.size(); ++j) {
                list.emplace_back(members.text(j));
            }
            return list;
        }
        case AppcastValueKind::set: {
            StringSet set;
            for (std::size_t j = 0; j < members.size(); ++j) {
                set.emplace(members.text(j));
            }
            return set;
        }
        case AppcastValueKind::mapList: {
            MapList maps;
            for (std::size_t j = 0; j < members.size(); ++j) {
                // Two levels down: each member is itself a map, and its own members are the pairs.
                maps.push_back(ItemDictionary::TextMap(members.members(j)).owned());
            }
            return maps;
        }
    }
    return std::string();
}

// Sorts in place keeping equal ones in their order: by insertion for the few members most values have,
// which takes no buffer.
template <typename Iterator, typename Less>
void sortStably(Iterator begin, Iterator end, Less less) {
    // Members copied from a built dictionary arrive in order and cost only this pass.
    if (std::is_sorted(begin, end, less)) {
        return;
    }
    if (end - begin > 32) {
        std::stable_sort(begin, end, less);
        return;
    }
    for (auto entry = begin; entry != end; ++entry) {
        // upper_bound gives the place after any equal ones, which keeps the sort stable: for 1 5
        // 3, the 3 is rotated in before the 5, giving 1 3 5.
        std::rotate(std::upper_bound(begin, entry, *entry, less), entry, entry + 1);
    }
}

bool sameRuns(const Entries& left, const Entries& right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Texts are compared rather than offsets, which can differ between equal dictionaries: a
        // dropped duplicate leaves its chars in the block and shifts the later ones. Position by
        // position is enough, as maps and sets are sorted; in a list the order counts.
        if (left.kind(i) != right.kind(i) || left.key(i) != right.key(i) || left.text(i) != right.text(i) ||
            !sameRuns(left.members(i), right.members(i))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string_view> ItemDictionary::TextMap::find(std::string_view key) const {
    const std::size_t i = position(*this, key);
    return i < size() ? std::optional<std::string_view>(text(i)) : std::nullopt;
}

std::string_view ItemDictionary::TextMap::at(std::string_view key) const {
    const auto value = find(key);
    if (!value) {
        throw std::out_of_range("The map lists no such key.");
    }
    return *value;
}

StringMap ItemDictionary::TextMap::owned() const {
    StringMap map;
    for (std::size_t i = 0; i < size(); ++i) {
        map.emplace(key(i), text(i));
    }
    return map;
}

bool operator==(const ItemDictionary::TextMap& map, const StringMap& owned) {
    // With equal sizes and unique keys, finding each owned pair in the map proves the two equal;
    // no check the other way is needed.
    if (map.size() != owned.size()) {
        return false;
    }
    // Both list each key once.
    return std::all_of(owned.begin(), owned.end(),
                       [&map](const auto& pair) { return map.find(pair.first) == pair.second; });
}

bool ItemDictionary::Texts::contains(std::string_view wanted) const {
    // A linear search, because lists share this type and are not sorted.
    for (std::size_t i = 0; i < size(); ++i) {
        if (text(i) == wanted) {
            return true;
        }
    }
    return false;
}

// Of entries with equal keys the first is kept, as finish() does for the top run.
ItemDictionary::ItemDictionary(std::initializer_list<std::pair<std::string_view, AppcastValue>> entries) {
    Builder builder;
    for (const auto& [key, value] : entries) {
        builder.add(key, value);
    }
    *this = builder.finish();
}

ItemDictionary::ItemDictionary(const ItemDictionary& other)
    : entryCount_(other.entryCount_), top_(other.top_), charCount_(other.charCount_) {
    if (other.block_) {
        const std::size_t size = blockSize(entryCount_, charCount_);
        block_ = std::make_unique_for_overwrite<Entry[]>(size);
        // Entries refer to each other by index and to chars by offset, so a plain byte copy is
        // valid at its new address.
        std::memcpy(block_.get(), other.block_.get(), size * sizeof(Entry));
    }
}

ItemDictionary& ItemDictionary::operator=(const ItemDictionary& other) {
    // The copy is complete before it is moved in, so a failed allocation leaves this dictionary as
    // it was.
    if (this != &other) {
        *this = ItemDictionary(other);
    }
    return *this;
}

// The counts are zeroed along with the block; left as they were, they would describe entries
// behind a null pointer.
ItemDictionary::ItemDictionary(ItemDictionary&& other) noexcept
    : block_(std::move(other.block_)),
      entryCount_(std::exchange(other.entryCount_, 0)),
      top_(std::exchange(other.top_, 0)),
      charCount_(std::exchange(other.charCount_, 0)) {}

ItemDictionary& ItemDictionary::operator=(ItemDictionary&& other) noexcept {
    if (this != &other) {
        // Frees the old block, and with it ends the views taken from this dictionary. Changes by
        // key come through here too.
        block_ = std::move(other.block_);
        entryCount_ = std::exchange(other.entryCount_, 0);
        top_ = std::exchange(other.top_, 0);
        charCount_ = std::exchange(other.charCount_, 0);
    }
    return *this;
}

ItemDictionary::Entries ItemDictionary::all() const {
    const Entry* entries = block_.get();
    // The chars begin after entryCount_ entries, not after top_, since the members' entries lie in
    // between.
    return Entries(entries, reinterpret_cast<const char*>(entries + entryCount_));
}

const ItemDictionary::Entry* ItemDictionary::find(std::string_view key) const {
    const Entries top = entries();
    const std::size_t i = position(top, key);
    // The top run is placed first in the block, so a position in it is also an index into the
    // block.
    return i < top.size() ? &block_[i] : nullptr;
}

// A key listed with another kind counts as missing: asking for the text of a map gives nothing.
const ItemDictionary::Entry* ItemDictionary::find(std::string_view key, AppcastValueKind kind) const {
    const Entry* entry = find(key);
    return entry != nullptr && entry->kind == kind ? entry : nullptr;
}

std::optional<std::string_view> ItemDictionary::text(std::string_view key) const {
    const Entry* entry = find(key, AppcastValueKind::text);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return all().view(entry->textOffset, entry->textSize);
}

std::optional<ItemDictionary::TextMap> ItemDictionary::map(std::string_view key) const {
    return members<TextMap>(key, AppcastValueKind::map);
}

std::optional<ItemDictionary::Texts> ItemDictionary::list(std::string_view key) const {
    return members<Texts>(key, AppcastValueKind::list);
}

std::optional<ItemDictionary::Texts> ItemDictionary::set(std::string_view key) const {
    return members<Texts>(key, AppcastValueKind::set);
}

std::optional<ItemDictionary::Maps> ItemDictionary::maps(std::string_view key) const {
    return members<Maps>(key, AppcastValueKind::mapList);
}

// Returns an owned copy, which outlives the dictionary, unlike the views the other lookups give.
AppcastValue ItemDictionary::at(std::string_view key) const {
    const Entries top = entries();
    const std::size_t i = position(top, key);
    if (i == top.size()) {
        throw std::out_of_range("The item dictionary lists no such key.");
    }
    return valueOf(top, i);
}

ItemDictionary ItemDictionary::rebuilt(std::string_view key, const AppcastValue* value) const {
    Builder builder;
    const Entries top = entries();
    for (std::size_t i = 0; i < top.size(); ++i) {
        // The old entry has to be left out, not just followed by the new one: finish() keeps the
        // first of equal top keys, so the old value would win. A null value leaves the key out
        // altogether.
        if (top.key(i) != key) {
            builder.copy(top.key(i), top, i);
        }
    }
    if (value != nullptr) {
        builder.add(key, *value);
    }
    return builder.finish();
}

// The new block is finished before the old one goes, so the key may be a view into this
// dictionary, and a throw while building changes nothing.
void ItemDictionary::insert_or_assign(std::string_view key, const AppcastValue& value) {
    *this = rebuilt(key, &value);
}

bool ItemDictionary::try_emplace(std::string_view key, const AppcastValue& value) {
    // rebuilt() would replace an existing value, so the check is what keeps it.
    if (contains(key)) {
        return false;
    }
    *this = rebuilt(key, &value);
    return true;
}

void ItemDictionary::erase(std::string_view key) {
    if (contains(key)) {
        *this = rebuilt(key, nullptr);
    }
}

bool operator==(const ItemDictionary& left, const ItemDictionary& right) {
    return sameRuns(left.entries(), right.entries());
}

std::uint32_t ItemDictionary::Builder::append(std::string_view text) {
    // Subtracting avoids an overflowing sum: with 10 chars held, a text may have at most
    // 4294967295 - 10 = 4294967285.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - chars_.size()) {
        throw std::length_error("An item dictionary holds more text than it can address.");
    }
    // Nodes keep offsets because the chars may move as they grow.
    const auto offset = static_cast<std::uint32_t>(chars_.size());
    chars_.append(text);
    return offset;
}

void ItemDictionary::Builder::add(std::string_view key, AppcastValueKind kind, std::string_view text) {
    Node& node = nodes_.emplace_back();
    node.entry.keyOffset = append(key);
    node.entry.keySize = static_cast<std::uint32_t>(key.size());
    node.entry.textOffset = append(text);
    node.entry.textSize = static_cast<std::uint32_t>(text.size());
    node.entry.first = 0;
    node.entry.count = 0;
    node.entry.kind = kind;
    node.span = 0;
}

void ItemDictionary::Builder::text(std::string_view key, std::string_view value) {
    add(key, AppcastValueKind::text, value);
}

void ItemDictionary::Builder::begin(std::string_view key, AppcastValueKind kind) {
    // Pushed before the node is added, so the size is the index the node is about to get.
    open_.push_back(nodes_.size());
    add(key, kind, {});
}

void ItemDictionary::Builder::pair(std::string_view key, std::string_view value) {
    add(key, AppcastValueKind::text, value);
}

void ItemDictionary::Builder::item(std::string_view text) {
    add({}, AppcastValueKind::text, text);
}

void ItemDictionary::Builder::end() {
    if (open_.empty()) {
        throw std::logic_error("An item dictionary's value was ended that was not begun.");
    }
    // Counts the nodes at every depth below the container: begun at index 2 and ended with 6 nodes
    // recorded, it spans 6 - 2 - 1 = 3. Its next sibling then sits at index + 1 + span.
    nodes_[open_.back()].span = static_cast<std::uint32_t>(nodes_.size() - open_.back() - 1);
    open_.pop_back();
}

void ItemDictionary::Builder::add(std::string_view key, const AppcastValue& value) {
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::string>) {
                text(key, held);
            } else if constexpr (std::is_same_v<Held, StringMap>) {
                begin(key, AppcastValueKind::map);
                for (const auto& [name, text] : held) {
                    pair(name, text);
                }
                end();
            } else if constexpr (std::is_same_v<Held, MapList>) {
                begin(key, AppcastValueKind::mapList);
                for (const StringMap& map : held) {
                    // The map becomes an AppcastValue and takes the map branch above, nested under
                    // an empty key.
                    add({}, map);
                }
                end();
            } else {
                // Lists and sets are recorded alike; place() later sorts a set and drops its
                // duplicates, going by the kind.
                begin(key, std::is_same_v<Held, StringSet> ? AppcastValueKind::set : AppcastValueKind::list);
                for (const std::string& text : held) {
                    item(text);
                }
                end();
            }
        },
        value);
}

// Records the entry and, by recursion, its members anew. Their texts are appended to this
// builder's chars, since offsets and indexes of the source block mean nothing here.
void ItemDictionary::Builder::copy(std::string_view key, const Entries& entries, std::size_t i) {
    if (entries.kind(i) == AppcastValueKind::text) {
        add(key, AppcastValueKind::text, entries.text(i));
        return;
    }
    begin(key, entries.kind(i));
    const Entries members = entries.members(i);
    for (std::size_t j = 0; j < members.size(); ++j) {
        copy(members.key(j), members, j);
    }
    end();
}

// Lays out the siblings order_[from, to) as one run at the end of placed_ (sorted and kept once as their
// holder's kind asks), then the members of each of them after it.
void ItemDictionary::Builder::place(std::size_t from, std::size_t to, AppcastValueKind holder) {
    // Stays valid throughout, recursion included, as placing appends no text.
    const char* chars = chars_.data();
    const auto keyOf = [this, chars](std::uint32_t node) {
        return std::string_view(chars + nodes_[node].entry.keyOffset, nodes_[node].entry.keySize);
    };
    const auto textOf = [this, chars](std::uint32_t node) {
        return std::string_view(chars + nodes_[node].entry.textOffset, nodes_[node].entry.textSize);
    };
    const auto begin = order_.begin() + static_cast<std::ptrdiff_t>(from);
    auto end = order_.begin() + static_cast<std::ptrdiff_t>(to);
    const auto byKey = [&](std::uint32_t l, std::uint32_t r) { return keyBefore(keyOf(l), keyOf(r)); };
    const auto sameKey = [&](std::uint32_t l, std::uint32_t r) { return keyOf(l) == keyOf(r); };
    if (holder == AppcastValueKind::text || holder == AppcastValueKind::map) {
        // Stability matters: the steps below choose the first or the last of equal keys by the
        // order they were given in.
        sortStably(begin, end, byKey);
        if (holder == AppcastValueKind::text) {
            // The top: the first of equal keys.
            end = std::unique(begin, end, sameKey);
        } else {
            // A map: the last of equal keys, as a later attribute replaces an earlier one.
            auto kept = begin;
            // For the keys a, a, b the first round keeps the second a and the next keeps b, so two
            // entries remain.
            for (auto run = begin; run != end;) {
                auto next = run + 1;
                while (next != end && sameKey(*run, *next)) {
                    ++next;
                }
                *kept++ = *(next - 1);
                run = next;
            }
            end = kept;
        }
    } else if (holder == AppcastValueKind::set) {
        // Equal texts are interchangeable, so this sort need not be stable. Lists and map lists
        // match no branch and keep both order and duplicates.
        std::sort(begin, end, [&](std::uint32_t l, std::uint32_t r) { return textOf(l) < textOf(r); });
        end =
            std::unique(begin, end, [&](std::uint32_t l, std::uint32_t r) { return textOf(l) == textOf(r); });
    }
    // From here on positions replace the iterators, because pushing children onto order_ below may
    // move its contents.
    const auto count = static_cast<std::size_t>(end - begin);
    const std::size_t base = placed_.size();
    // The whole run is written before any members, so that siblings lie side by side; containers
    // get their first and count below.
    for (std::size_t k = 0; k < count; ++k) {
        placed_.push_back(nodes_[order_[from + k]].entry);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t node = order_[from + k];
        if (nodes_[node].entry.kind == AppcastValueKind::text) {
            continue;
        }
        // order_ doubles as a stack: the children go on its end, are placed, and are cut off again
        // before the next sibling.
        const std::size_t members = order_.size();
        // Steps from child to child over their nested nodes: for node 4 with span 5, whose child 5
        // has span 2, it visits 5, 8 and 9.
        for (std::uint32_t child = node + 1; child <= node + nodes_[node].span;
             child += 1 + nodes_[child].span) {
            order_.push_back(child);
        }
        const std::size_t first = placed_.size();
        place(members, order_.size(), nodes_[node].entry.kind);
        // Indexed afresh, since the nested call grows placed_ and may move it.
        placed_[base + k].first = static_cast<std::uint32_t>(first);
        // The count left after duplicates were dropped, which may be below the number of children
        // pushed.
        placed_[base + k].count = static_cast<std::uint32_t>(lastPlaced_);
        order_.resize(members);
    }
    // Set last, as the nested calls above overwrite it with their own counts.
    lastPlaced_ = count;
}

ItemDictionary ItemDictionary::Builder::finish() {
    if (!open_.empty()) {
        throw std::logic_error("An item dictionary was finished with a value not ended.");
    }
    order_.clear();
    placed_.clear();
    for (std::size_t i = 0; i < nodes_.size(); i += 1 + nodes_[i].span) {
        order_.push_back(static_cast<std::uint32_t>(i));
    }
    // A text has no members, so its kind is free to stand for the top run here.
    place(0, order_.size(), AppcastValueKind::text);
    const std::size_t top = lastPlaced_;
    ItemDictionary dictionary;
    if (!placed_.empty()) {
        // Sized for all recorded chars, those of dropped duplicates included, so the offsets need
        // no change.
        auto block = std::make_unique_for_overwrite<Entry[]>(blockSize(placed_.size(), chars_.size()));
        std::copy(placed_.begin(), placed_.end(), block.get());
        std::memcpy(reinterpret_cast<char*>(block.get() + placed_.size()), chars_.data(), chars_.size());
        dictionary =
            ItemDictionary(std::move(block), static_cast<std::uint32_t>(placed_.size()),
                           static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(chars_.size()));
    }
    // Leaves the builder empty for the next dictionary; open_ is already empty by the check above.
    nodes_.clear();
    chars_.clear();
    return dictionary;
}

}  // namespace tavit::common::appcast
