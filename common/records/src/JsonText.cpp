#include "tavit/common/records/JsonText.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavit/common/records/JSONValue.h"

namespace tavit::common {

namespace {

DecodingError notJson(const std::string& reason) {
    return DecodingError(DecodingError::Kind::dataCorrupted, {},
                         "The given data was not valid JSON. " + reason);
}

// Builds the value as the parser reads it, in one pass. The library's own builders look a key up by
// walking the members before it (an ordered object keeps no index), and its callback form walks the
// enclosing array again at the end of every element: both take time that grows with the square of a
// long object or array.
class JsonBuilder {
  public:
    JsonBuilder(Json& root, const JsonTextBounds& bounds) : root_(&root), bounds_(bounds) {}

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
        Open& object = open_.back();
        // The vector under the ordered object: its own lookups and appends would search the members again.
        Members& members = object.value->get_ref<Json::object_t&>();
        const std::size_t index = find(object, members, name);
        if (index < members.size()) {
            // A repeated key keeps its first place and takes the last value, as the library reads it.
            next_ = &members[index].second;
            return true;
        }
        if (members.size() == bounds_.objectMembers) {
            throw notJson("An object holds more than " + std::to_string(bounds_.objectMembers) + " members.");
        }
        if (object.index) {
            object.index->emplace(name, members.size());
        }
        members.emplace_back(std::move(name), nullptr);
        next_ = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        // A number beyond a double's range comes here as out of range, not as a parse error.
        throw notJson(error.what());
    }

  private:
    using Members = Json::object_t::Container;
    // Objects up to this size are searched in place; a longer one gets an index of its keys.
    static constexpr std::size_t kMembersSearchedInPlace = 16;

    struct Open {
        Json* value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    // The position of `name` among the members, or their count when it is not one of them.
    static std::size_t find(Open& object, const Members& members, const std::string& name) {
        if (!object.index && members.size() < kMembersSearchedInPlace) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].first == name) {
                    return i;
                }
            }
            return members.size();
        }
        if (!object.index) {
            object.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < members.size(); ++i) {
                object.index->emplace(members[i].first, i);
            }
        }
        const auto found = object.index->find(name);
        return found == object.index->end() ? members.size() : found->second;
    }

    template <class Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    template <class Value>
    Json* place(Value&& value) {
        if (++values_ > bounds_.values) {
            throw notJson("The text holds more than " + std::to_string(bounds_.values) + " values.");
        }
        if (open_.empty()) {
            *root_ = Json(std::forward<Value>(value));
            return root_;
        }
        Json& container = *open_.back().value;
        if (container.is_array()) {
            Json::array_t& elements = container.get_ref<Json::array_t&>();
            if (elements.size() == bounds_.arrayElements) {
                throw notJson("An array holds more than " + std::to_string(bounds_.arrayElements) +
                              " elements.");
            }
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
        open_.push_back(Open{place(type), nullptr});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Json* root_;
    JsonTextBounds bounds_;
    std::vector<Open> open_;
    Json* next_ = nullptr;
    std::size_t values_ = 0;
};

}  // namespace

Json parseJsonText(std::string_view text, const JsonTextBounds& bounds) {
    Json root;
    JsonBuilder builder(root, bounds);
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
