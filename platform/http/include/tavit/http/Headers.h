// HTTP header fields in the order they were set. Names compare without regard to case; a name may occur
// more than once.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavit::platform::http {

class Headers {
  public:
    using Field = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Field> fields);

    // Replaces every field of that name by one, where the first one was (or at the end).
    void set(std::string_view name, std::string value);
    void add(std::string name, std::string value);
    void remove(std::string_view name);

    bool contains(std::string_view name) const;
    // The first value of the name.
    std::optional<std::string> get(std::string_view name) const;

    const std::vector<Field>& fields() const { return fields_; }
    std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
    std::vector<Field>::const_iterator end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    friend bool operator==(const Headers&, const Headers&) = default;

    static bool same_name(std::string_view a, std::string_view b);
    // A field name is a token: letters, digits and !#$%&'*+-.^_`|~, at least one.
    static bool valid_name(std::string_view name);
    // A field value holds no CR, LF or NUL, so that it can never end its line or begin another field.
    static bool valid_value(std::string_view value);
    // Every field has a valid name and value.
    bool valid() const;

  private:
    std::vector<Field> fields_;
};

}  // namespace tavit::platform::http
