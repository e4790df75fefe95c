#include "tavit/common/records/JSONValue.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "tavit/text/Codec.h"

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

const JSONValue* findMember(const JSONValue::Object& object, const std::string& key) {
    if (const auto exact = object.find(key); exact != object.end())
        return &exact->second;
    for (const auto& [otherKey, value] : object)
        if (canonicallyEqual(otherKey, key))
            return &value;
    return nullptr;
}

bool objectsEqual(const JSONValue::Object& lhs, const JSONValue::Object& rhs) {
    if (lhs.size() != rhs.size())
        return false;
    for (const auto& [key, value] : lhs) {
        const JSONValue* other = findMember(rhs, key);
        if (other == nullptr || !(value == *other))
            return false;
    }
    return true;
}

DecodingError valueNotDecodable(const CodingPath& path) {
    return DecodingError(DecodingError::Kind::dataCorrupted, path, "Value cannot be decoded as JSON");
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
        case Json::value_t::array: {
            JSONValue::Array elements;
            elements.reserve(value.size());
            try {
                for (std::size_t index = 0; index < value.size(); ++index)
                    elements.push_back(
                        decodeValue(value[index], appendingIndex(path, index), DecodeAs<JSONValue>{}));
            } catch (const DecodingError&) {
                // A bad element fails the array as a whole, and with it every kind: the error is this
                // value's.
                throw valueNotDecodable(path);
            }
            return JSONValue::array(std::move(elements));
        }
        case Json::value_t::object: {
            JSONValue::Object members;
            try {
                for (const auto& [key, member] : value.items())
                    members.insert_or_assign(
                        key, decodeValue(member, appendingKey(path, key), DecodeAs<JSONValue>{}));
            } catch (const DecodingError&) {
                throw valueNotDecodable(path);
            }
            return JSONValue::object(std::move(members));
        }
        default:
            throw valueNotDecodable(path);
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
