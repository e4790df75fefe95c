#include "tavit/common/records/JsonText.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavit/common/records/JSONValue.h"
#include "tavit/crypto/Hex.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"

namespace tavit::common {

namespace {

DecodingError notJson(std::string_view reason) {
    std::string description = "The given data was not valid JSON. ";
    description += platform::text::quote(reason);
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, std::move(description));
}

// The parser's reason for a fault inside a string or a number quotes the whole token, which it copies into
// its message character by character, twice: for a token of megabytes that costs more than reading the
// whole text. So strings and numbers are checked first, in one plain pass, and a fault in one is told with a
// few bytes of it. What the pass finds well formed the parser reads as it would have; every other fault (a
// short token, the structure) is the parser's to find.
class TokenCheck {
  public:
    explicit TokenCheck(std::string_view text) : text_(text) {}

    // Throws the first fault inside a string or a number, reported by its first bytes.
    void run() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            // The parser takes a NUL byte outside a string for the end of the text.
            if (c == '\0') {
                return;
            }
            if (c == '"') {
                string();
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                number();
            } else {
                ++at_;
            }
        }
    }

  private:
    [[noreturn]] void fault(std::size_t start, std::string_view reason) const {
        std::string text(reason);
        text += " at byte ";
        text += std::to_string(start);
        text += ": '";
        text += platform::text::quote(text_.substr(start), kQuotedTokenBytes);
        text += "'";
        throw notJson(text);
    }

    // The value of a hexadecimal digit, or none.
    static std::optional<unsigned> hex(char c) {
        const int value = platform::crypto::hex_digit_value(c);
        return value < 0 ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(value));
    }

    // The code unit of a "\uXXXX" escape at `at`, or none.
    std::optional<unsigned> escapedUnit(std::size_t at) const {
        if (at + 6 > text_.size() || text_[at] != '\\' || text_[at + 1] != 'u') {
            return std::nullopt;
        }
        unsigned unit = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const std::optional<unsigned> digit = hex(text_[i]);
            if (!digit) {
                return std::nullopt;
            }
            unit = unit * 16 + *digit;
        }
        return unit;
    }

    void string() {
        const std::size_t start = at_++;
        std::size_t run = at_;  // the start of the bytes since the last escape
        while (true) {
            if (at_ >= text_.size()) {
                fault(start, "Unterminated string");
            }
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"' || c == '\\') {
                if (!platform::text::is_valid_utf8(text_.substr(run, at_ - run))) {
                    fault(start, "A string that is not UTF-8");
                }
                if (c == '"') {
                    ++at_;
                    return;
                }
                escape(start);
                run = at_;
            } else if (c < 0x20) {
                fault(start, "A control character inside a string");
            } else {
                ++at_;
            }
        }
    }

    void escape(std::size_t start) {
        if (at_ + 1 >= text_.size()) {
            fault(start, "Unterminated string");
        }
        const char kind = text_[at_ + 1];
        if (kind != 'u') {
            if (std::string_view("\"\\/bfnrt").find(kind) == std::string_view::npos) {
                fault(start, "An invalid escape inside a string");
            }
            at_ += 2;
            return;
        }
        const std::optional<unsigned> unit = escapedUnit(at_);
        if (!unit) {
            fault(start, "An invalid escape inside a string");
        }
        at_ += 6;
        if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            fault(start, "A low surrogate without a high one inside a string");
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const std::optional<unsigned> low = escapedUnit(at_);
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                fault(start, "A high surrogate without a low one inside a string");
            }
            at_ += 6;
        }
    }

    // A number's characters; a token longer than any writer makes is refused by its length.
    void number() {
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               std::string_view("0123456789+-.eE").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
        if (at_ - start > kJsonLongestNumber) {
            fault(start, "A number longer than " + std::to_string(kJsonLongestNumber) + " characters");
        }
    }

    static constexpr std::size_t kQuotedTokenBytes = 32;

    std::string_view text_;
    std::size_t at_ = 0;
};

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
    TokenCheck(text).run();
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
