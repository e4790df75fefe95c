/*
 * Holds request parameters as a map from key to one string and writes them out as a form-encoded
 * query or body. Several values under one key are joined with line feeds, and every read goes
 * through splitValues, which takes them apart again and drops empty pieces. The map itself is
 * optional: it comes into being at the first value set, and erasing the last key leaves it empty,
 * not absent.
 */
#include "tavit/addin/oauth2/OAuth2RequestParams.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tavit::addin::oauth2 {

bool isFormValueAllowed(char32_t character) {
    switch (character) {
        case U'-':
        case U'.':
        case U'_':
        case U'*':
        case U' ':
            return true;
        default:
            // Letters, marks and numbers of any script pass, so "é" is written as its raw UTF-8
            // bytes, not escaped.
            return (U_GET_GC_MASK(static_cast<UChar32>(character)) &
                    (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    }
}

// For example, "a b/c" becomes "a+b%2Fc".
std::string formEncodedValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<std::int32_t>(value.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        // U8_NEXT yields a negative value for ill-formed UTF-8; one such sequence empties the
        // whole result, not just its own place.
        if (character < 0) {
            return {};
        }
        if (character == U' ') {
            encoded += '+';
        } else if (isFormValueAllowed(static_cast<char32_t>(character))) {
            encoded.append(
                value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        } else {
            // Escapes go byte by byte: "€" is a currency symbol, so its three bytes become
            // "%E2%82%AC".
            for (std::int32_t i = start; i < offset; ++i) {
                encoded += '%';
                encoded += kHex[bytes[i] >> 4];
                encoded += kHex[bytes[i] & 0xF];
            }
        }
    }
    return encoded;
}

std::vector<std::string> splitValues(std::string_view stored) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= stored.size()) {
        const std::size_t end = std::min(stored.find('\n', start), stored.size());
        if (end > start) {
            pieces.emplace_back(stored.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Gives the first non-empty piece, so a key stored with an empty string reads as none.
std::optional<std::string> OAuth2RequestParams::operator[](const std::string& key) const {
    std::vector<std::string> values = getMultiple(key);
    if (values.empty()) {
        return std::nullopt;
    }
    return std::move(values.front());
}

void OAuth2RequestParams::set(const std::string& key, std::optional<std::string> value) {
    if (!value) {
        if (params) {
            params->erase(key);
        }
        return;
    }
    if (!params) {
        params.emplace();
    }
    (*params)[key] = std::move(*value);
}

std::vector<std::string> OAuth2RequestParams::getMultiple(const std::string& key) const {
    if (!params) {
        return {};
    }
    const auto found = params->find(key);
    return found == params->end() ? std::vector<std::string>{} : splitValues(found->second);
}

// Sorting makes the stored string independent of the order given. An empty list still stores the
// key, with an empty string.
void OAuth2RequestParams::setMultiple(const std::string& key, std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    std::string joined;
    for (const std::string& value : values) {
        // The address test keeps the separator after an empty first value, when joined is still
        // empty: {"", "a"} is stored as "\na".
        if (!joined.empty() || &value != &values.front()) {
            joined += '\n';
        }
        joined += value;
    }
    set(key, std::move(joined));
}

std::vector<std::string> OAuth2RequestParams::removeValues(const std::string& key) {
    std::vector<std::string> values = getMultiple(key);
    if (params) {
        params->erase(key);
    }
    return values;
}

std::string OAuth2RequestParams::percentEncodedQueryString() const {
    return params ? formEncodedQueryStringFor(*params) : std::string();
}

// None means no map was ever made; an emptied map gives an empty string.
std::optional<std::string> OAuth2RequestParams::utf8EncodedData() const {
    if (!params) {
        return std::nullopt;
    }
    return percentEncodedQueryString();
}

std::string OAuth2RequestParams::formEncodedQueryStringFor(const Map& params) {
    std::string query;
    for (const auto& [key, stored] : params) {
        // Each piece gets its own pair: "a\nb" under k gives "k=a&k=b", and an empty string gives
        // no pair.
        for (const std::string& piece : splitValues(stored)) {
            if (!query.empty()) {
                query += '&';
            }
            query += key;
            query += '=';
            query += formEncodedValue(piece);
        }
    }
    return query;
}

}  // namespace tavit::addin::oauth2
