#include "tavit/common/records/JSONValue.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "tavit/common/records/JsonCoding.h"
#include "tavit/text/Codec.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tavit::common {

namespace {

std::string canonicalForm(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

// Bytes that are not UTF-8 would all normalise to U+FFFD: such texts are only equal when identical.
bool canonicallyEqual(const std::string& lhs, const std::string& rhs) {
    if (lhs == rhs)
        return true;
    if (!platform::text::is_valid_utf8(lhs) || !platform::text::is_valid_utf8(rhs))
        return false;
    return canonicalForm(lhs) == canonicalForm(rhs);
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One form for all canonically equivalent keys. Bytes that are not UTF-8 stay as they are: they equal only
// themselves, and no normalised text (always UTF-8) can collide with them.
std::string lookupKey(const std::string& key) {
    if (isAscii(key) || !platform::text::is_valid_utf8(key))
        return key;
    return canonicalForm(key);
}

using KeyedMember = std::pair<std::string, const JSONValue::Object::value_type*>;

// The members ordered by lookup key, and by key bytes among equivalent keys.
std::vector<KeyedMember> byLookupKey(const JSONValue::Object& object) {
    std::vector<KeyedMember> members;
    members.reserve(object.size());
    for (const auto& member : object)
        members.emplace_back(lookupKey(member.first), &member);
    std::sort(members.begin(), members.end(), [](const KeyedMember& lhs, const KeyedMember& rhs) {
        return std::tie(lhs.first, lhs.second->first) < std::tie(rhs.first, rhs.second->first);
    });
    return members;
}

// A member of one side pairs with at most one of the other, so the result does not depend on which side is
// on the left. Each value is compared once: nested objects cost no more than their size.
bool objectsEqual(const JSONValue::Object& lhs, const JSONValue::Object& rhs) {
    if (lhs.size() != rhs.size())
        return false;
    const auto sameKey = [](const auto& left, const auto& right) { return left.first == right.first; };
    if (std::equal(lhs.begin(), lhs.end(), rhs.begin(), sameKey))
        return std::equal(lhs.begin(), lhs.end(), rhs.begin(),
                          [](const auto& left, const auto& right) { return left.second == right.second; });

    const std::vector<KeyedMember> left = byLookupKey(lhs);
    const std::vector<KeyedMember> right = byLookupKey(rhs);
    for (std::size_t index = 0; index < left.size(); ++index)
        if (left[index].first != right[index].first)
            return false;
    for (std::size_t index = 0; index < left.size(); ++index) {
        const bool sharesLookupKey = (index > 0 && left[index - 1].first == left[index].first) ||
                                     (index + 1 < left.size() && left[index + 1].first == left[index].first);
        if (sharesLookupKey && left[index].second->first != right[index].second->first)
            return false;
        if (!(left[index].second->second == right[index].second->second))
            return false;
    }
    return true;
}

DecodingError valueNotDecodable(const CodingPath& path) {
    return DecodingError(DecodingError::Kind::dataCorrupted, path, "Value cannot be decoded as JSON");
}

// An array or object being decoded: its source and the part of it decoded so far.
class Container {
  public:
    explicit Container(const Json& source) : source_(&source) {
        if (source.is_array())
            elements_.reserve(source.size());
    }

    bool finished() const { return position_ == source_->size(); }

    const Json& child() const { return source_->is_array() ? (*source_)[position_] : member().second; }

    void add(JSONValue value) {
        if (source_->is_array())
            elements_.push_back(std::move(value));
        else
            members_.insert_or_assign(member().first, std::move(value));
        ++position_;
    }

    JSONValue take() {
        return source_->is_array() ? JSONValue::array(std::move(elements_))
                                   : JSONValue::object(std::move(members_));
    }

    // The key or "[index]" of the child being decoded, as the coding path spells it.
    std::string pathComponent() const {
        if (!source_->is_array())
            return member().first;
        std::string component(1, '[');
        component += std::to_string(position_);
        component += ']';
        return component;
    }

  private:
    const Json::object_t::value_type& member() const {
        return *(source_->get_ref<const Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(position_));
    }

    const Json* source_;
    std::size_t position_ = 0;
    JSONValue::Array elements_;
    JSONValue::Object members_;
};

// The value of a leaf; nothing for an array or an object. Any failure inside a value fails the whole value,
// so the error is reported at the path where its decoding started.
std::optional<JSONValue> scalarValue(const Json& value, const CodingPath& path) {
    switch (value.type()) {
        case Json::value_t::null:
            return JSONValue::null();
        case Json::value_t::boolean:
            return JSONValue::boolean(value.get<bool>());
        case Json::value_t::number_integer:
            return JSONValue::integer(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            if (const auto integer = integralValueAsInt64(value))
                return JSONValue::integer(*integer);
            return JSONValue::floating(value.get<double>());
        case Json::value_t::number_float:
            return JSONValue::floating(value.get<double>());
        case Json::value_t::string:
            return JSONValue::string(value.get<std::string>());
        case Json::value_t::array:
        case Json::value_t::object:
            return std::nullopt;
        default:
            throw valueNotDecodable(path);
    }
}

// Reported where the decoding stopped, unlike other failures inside the value: the path is what tells the
// sender which part of its data to look at. Built only now, so decoding itself never copies paths.
DecodingError nestedTooDeep(const CodingPath& path, const std::vector<Container>& open) {
    CodingPath where = path;
    where.reserve(path.size() + open.size());
    for (const Container& container : open)
        where.push_back(container.pathComponent());
    return DecodingError(
        DecodingError::Kind::dataCorrupted, std::move(where),
        "Value is nested more than " + std::to_string(kJSONValueMaximumDepth) + " arrays or objects deep");
}

}  // namespace

bool operator==(const JSONValue& lhs, const JSONValue& rhs) {
    const auto& left = lhs.storage();
    const auto& right = rhs.storage();
    if (left.index() != right.index())
        return false;
    if (const auto* text = std::get_if<std::string>(&left))
        return canonicallyEqual(*text, std::get<std::string>(right));
    if (const auto* object = std::get_if<JSONValue::Object>(&left))
        return objectsEqual(*object, std::get<JSONValue::Object>(right));
    // bool, int, double (IEEE), array (element by element through this operator), null.
    return left == right;
}

JSONValue decodeValue(const Json& value, const CodingPath& path, DecodeAs<JSONValue>) {
    if (std::optional<JSONValue> scalar = scalarValue(value, path))
        return std::move(*scalar);

    // One frame per open array or object, so that the depth of the input costs heap, not stack.
    std::vector<Container> open;
    open.emplace_back(value);
    while (true) {
        Container& current = open.back();
        if (current.finished()) {
            JSONValue done = current.take();
            open.pop_back();
            if (open.empty())
                return done;
            open.back().add(std::move(done));
            continue;
        }
        const Json& child = current.child();
        if (std::optional<JSONValue> scalar = scalarValue(child, path)) {
            current.add(std::move(*scalar));
            continue;
        }
        if (open.size() == kJSONValueMaximumDepth)
            throw nestedTooDeep(path, open);
        open.emplace_back(child);
    }
}

Json encodeValue(const JSONValue& value) {
    return std::visit(
        [](const auto& payload) -> Json {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, JSONValue::Array>) {
                Json array = Json::array();
                for (const auto& element : payload)
                    array.push_back(encodeValue(element));
                return array;
            } else if constexpr (std::is_same_v<Payload, JSONValue::Object>) {
                Json object = Json::object();
                for (const auto& [key, member] : payload)
                    object[key] = encodeValue(member);
                return object;
            } else {
                return Json(payload);
            }
        },
        value.storage());
}

std::string decodeJSONText(const KeyedDecodingContainer& container, std::string_view key) {
    const Json* member = container.find(key);
    if (member == nullptr)
        throw DecodingError(DecodingError::Kind::keyNotFound, container.codingPath(),
                            "No value associated with key \"" + std::string(key) + "\".");
    const CodingPath path = appendingKey(container.codingPath(), key);
    const JSONValue value = decodeValue(*member, path, DecodeAs<JSONValue>{});
    try {
        return encodeValue(value).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::type_error&) {
        // The writer refuses text that is not valid UTF-8 rather than emit it.
        throw DecodingError(DecodingError::Kind::dataCorrupted, path, "Encoded JSON is not valid UTF-8");
    }
}

}  // namespace tavit::common
