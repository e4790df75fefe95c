// The form parameters of a token-side request. A key with several values holds them as one text, joined
// by line feeds; reading splits them again and drops empty pieces.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::addin::oauth2 {

class OAuth2RequestParams {
  public:
    using Map = std::map<std::string, std::string>;

    // The first value of the key; none when the key holds no non-empty piece.
    std::optional<std::string> operator[](const std::string& key) const;
    // None removes the key; a value replaces every earlier value of the key.
    void set(const std::string& key, std::optional<std::string> value);

    // Keys, counted also when they hold no value.
    std::size_t count() const { return params ? params->size() : 0; }

    std::vector<std::string> getMultiple(const std::string& key) const;
    // Stores the values sorted in code-point order; an empty list stores an empty text (sent as nothing).
    void setMultiple(const std::string& key, std::vector<std::string> values);
    // Removes the key; its values as getMultiple would have given them.
    std::vector<std::string> removeValues(const std::string& key);

    // "" without parameters; the form encoding of the map otherwise.
    std::string percentEncodedQueryString() const;
    // None without parameters; the UTF-8 bytes of percentEncodedQueryString otherwise.
    std::optional<std::string> utf8EncodedData() const;

    // "key=value" pairs joined by "&", one pair per value, in map order; keys as they are, values
    // percent-escaped outside the form-value set (letters, marks and numbers of any script, "-", ".",
    // "_", "*" and the blank) and blanks written "+". Keys without a value are left out.
    static std::string formEncodedQueryStringFor(const Map& params);

    // Absent until the first write.
    std::optional<Map> params;
};

// Letters, marks and numbers of any script, and "-", ".", "_", "*" and the blank.
bool isFormValueAllowed(char32_t character);

// One value escaped as formEncodedQueryStringFor escapes it; "" when the text is not UTF-8.
std::string formEncodedValue(std::string_view value);

// The non-empty pieces of a stored value.
std::vector<std::string> splitValues(std::string_view stored);

}  // namespace tavit::addin::oauth2
