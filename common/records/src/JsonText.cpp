#include "tavit/common/records/JsonText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "JsonTextCheck.h"
#include "tavit/common/records/JSONValue.h"
#include "tavit/text/Quote.h"

namespace tavit::common {

namespace {

DecodingError notJson(std::string_view reason) {
    std::string description = "The given data was not valid JSON. ";
    description += platform::text::quote(reason);
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, std::move(description));
}

DecodingError refusedList(const JsonListBound& bound) {
    return DecodingError(DecodingError::Kind::dataCorrupted, {},
                         "Refused a list of more than " + std::to_string(bound.maximum) + " " + bound.what +
                             (bound.together ? " in all" : "") + ", the most one call may carry.");
}

using Members = Json::object_t::Container;

// Where each member of one object is among its members, by key: open addressing over slots of a key's hash
// and its position, at most half of them used, doubled when they would be more. A key is found in a bounded
// number of looks on average, whatever the object's length; growing moves each position once per doubling.
class KeyIndex {
  public:
    // The position of `name` (whose hash is `hash`) among `members`, or their count when it is none of them.
    std::size_t find(const Members& members, const std::string& name, std::size_t hash,
                     std::size_t& steps) const {
        for (std::size_t slot = hash & mask(); slots_[slot].position != 0; slot = (slot + 1) & mask()) {
            ++steps;
            const Slot& entry = slots_[slot];
            if (entry.hash == hash && members[entry.position - 1].first == name) {
                return entry.position - 1;
            }
        }
        ++steps;
        return members.size();
    }

    void add(std::size_t hash, std::size_t position, std::size_t& steps) {
        if (2 * (used_ + 1) > slots_.size()) {
            std::vector<Slot> old =
                std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, 2 * slots_.size())));
            for (const Slot& entry : old) {
                if (entry.position != 0) {
                    ++steps;
                    place(entry, steps);
                }
            }
        }
        place(Slot{hash, position + 1}, steps);
        ++used_;
    }

  private:
    struct Slot {
        std::size_t hash = 0;
        // One past the member's position; 0 for a free slot.
        std::size_t position = 0;
    };

    std::size_t mask() const { return slots_.size() - 1; }

    void place(const Slot& entry, std::size_t& steps) {
        std::size_t slot = entry.hash & mask();
        while (slots_[slot].position != 0) {
            ++steps;
            slot = (slot + 1) & mask();
        }
        slots_[slot] = entry;
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// The places of a text that the list bounds name, as a tree from the root: a node per place, its bound, and
// its children by member name or "*".
class Places {
  public:
    static constexpr int kNone = -1;

    explicit Places(const std::vector<JsonListBound>& bounds) {
        nodes_.emplace_back();
        for (const JsonListBound& bound : bounds) {
            int node = 0;
            for (const std::string& component : bound.place) {
                int next = child(node, component);
                if (next == kNone) {
                    next = static_cast<int>(nodes_.size());
                    nodes_[static_cast<std::size_t>(node)].children.emplace_back(component, next);
                    nodes_.emplace_back();
                }
                node = next;
            }
            nodes_[static_cast<std::size_t>(node)].bounds.push_back(&bound);
        }
    }

    int root() const { return 0; }
    // The node under `node` for a member of that name or, with "*", for an element; kNone when the bounds
    // name no place there.
    int child(int node, std::string_view component) const {
        if (node == kNone) {
            return kNone;
        }
        for (const auto& [name, next] : nodes_[static_cast<std::size_t>(node)].children) {
            if (name == component) {
                return next;
            }
        }
        return kNone;
    }
    // Counts a new element or member of a list at `node` that holds `before` of them, and refuses it when it
    // is past a bound of the place.
    void admit(int node, std::size_t before) {
        if (node == kNone) {
            return;
        }
        Node& place = nodes_[static_cast<std::size_t>(node)];
        if (place.bounds.empty()) {
            return;
        }
        ++place.total;
        for (const JsonListBound* bound : place.bounds) {
            if ((bound->together ? place.total : before + 1) > bound->maximum) {
                throw refusedList(*bound);
            }
        }
    }

  private:
    struct Node {
        std::vector<std::pair<std::string, int>> children;
        std::vector<const JsonListBound*> bounds;
        // The elements and members of every list at the place so far.
        std::size_t total = 0;
    };
    std::vector<Node> nodes_;
};

// Builds the value as the parser reads it, in one pass. The library's own builders look a key up by
// walking the members before it (an ordered object keeps no index), and its callback form walks the
// enclosing array again at the end of every element: both take time that grows with the square of a
// long object or array.
class JsonBuilder {
  public:
    JsonBuilder(Json& root, const JsonTextBounds& bounds, std::size_t& steps)
        : root_(&root), bounds_(bounds), places_(bounds.lists), steps_(steps) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(std::move(value)); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        ++steps_;
        Open& object = open_.back();
        // The vector under the ordered object: its own lookups and appends would search the members again.
        Members& members = object.value->get_ref<Json::object_t&>();
        nextPlace_ = places_.child(object.place, name);
        const std::size_t index = find(object, members, name);
        if (index < members.size()) {
            // A repeated key keeps its first place and takes the last value, as the library reads it.
            next_ = &members[index].second;
            return true;
        }
        places_.admit(object.place, members.size());
        if (members.size() == bounds_.objectMembers) {
            throw notJson("An object holds more than " + std::to_string(bounds_.objectMembers) + " members.");
        }
        if (object.index) {
            object.index->add(std::hash<std::string>{}(name), members.size(), steps_);
        }
        members.emplace_back(std::move(name), nullptr);
        next_ = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        // The check before the parser leaves it a number beyond a double's range only, which comes here as
        // out of range with its short token.
        throw notJson(error.what());
    }

  private:
    // Objects up to this size are searched in place; a longer one gets an index of its keys.
    static constexpr std::size_t kMembersSearchedInPlace = 16;

    struct Open {
        Json* value;
        // The node of its place among the bounds' places.
        int place;
        std::unique_ptr<KeyIndex> index;
    };

    // The position of `name` among the members, or their count when it is not one of them.
    std::size_t find(Open& object, const Members& members, const std::string& name) {
        if (!object.index && members.size() < kMembersSearchedInPlace) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                ++steps_;
                if (members[i].first == name) {
                    return i;
                }
            }
            return members.size();
        }
        if (!object.index) {
            object.index = std::make_unique<KeyIndex>();
            for (std::size_t i = 0; i < members.size(); ++i) {
                object.index->add(std::hash<std::string>{}(members[i].first), i, steps_);
            }
        }
        return object.index->find(members, name, std::hash<std::string>{}(name), steps_);
    }

    template <class Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    template <class Value>
    Json* place(Value&& value) {
        ++steps_;
        if (++values_ > bounds_.values) {
            throw notJson("The text holds more than " + std::to_string(bounds_.values) + " values.");
        }
        if (open_.empty()) {
            nextPlace_ = places_.root();
            *root_ = Json(std::forward<Value>(value));
            return root_;
        }
        Open& open = open_.back();
        Json& container = *open.value;
        if (container.is_array()) {
            Json::array_t& elements = container.get_ref<Json::array_t&>();
            places_.admit(open.place, elements.size());
            if (elements.size() == bounds_.arrayElements) {
                throw notJson("An array holds more than " + std::to_string(bounds_.arrayElements) +
                              " elements.");
            }
            nextPlace_ = places_.child(open.place, "*");
            elements.emplace_back(std::forward<Value>(value));
            return &elements.back();
        }
        *next_ = Json(std::forward<Value>(value));
        return next_;
    }

    // The parser keeps its own stack; the bound is for every later step over the value (copying, writing,
    // destroying, decoding), which goes down one level at a time: the same as a free-form value's.
    bool open(Json::value_t type) {
        if (open_.size() >= kJSONValueMaximumDepth) {
            throw notJson("Nested more than " + std::to_string(kJSONValueMaximumDepth) +
                          " arrays or objects deep.");
        }
        Json* value = place(type);
        open_.push_back(Open{value, nextPlace_, nullptr});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Json* root_;
    const JsonTextBounds& bounds_;
    Places places_;
    std::size_t& steps_;
    std::vector<Open> open_;
    Json* next_ = nullptr;
    // The place of the value being placed: set by the member's key, or by place() for an element.
    int nextPlace_ = Places::kNone;
    std::size_t values_ = 0;
};

}  // namespace

Json parseJsonText(std::string_view text, const JsonTextBounds& bounds) {
    // The steps reach the caller whether the text is read or refused.
    struct Steps {
        std::size_t* total;
        std::size_t taken = 0;
        ~Steps() {
            if (total != nullptr) {
                *total += taken;
            }
        }
    } steps{bounds.steps};
    steps.taken = detail::checkJsonText(text);
    Json root;
    JsonBuilder builder(root, bounds, steps.taken);
    Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true,
                    /*ignore_comments=*/false);
    return root;
}

std::optional<Json> readJsonText(std::string_view text) {
    try {
        return parseJsonText(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace tavit::common
