// The name of an Automation member as the dispatch routine takes it: a NUL-terminated UTF-8 text and its
// length. Made implicitly where the name is given, which for a literal is where its length is known
// already: the call works it out at compile time, not by a scan of the text on every call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavit::native {

class MemberName {
  public:
    // NOLINTNEXTLINE(google-explicit-constructor): every call operation takes a literal or a C string
    constexpr MemberName(const char* text) : text_(text), size_(std::char_traits<char>::length(text)) {}

    constexpr const char* c_str() const { return text_; }
    constexpr std::size_t size() const { return size_; }
    constexpr std::string_view view() const { return {text_, size_}; }

  private:
    const char* text_;
    std::size_t size_;
};

}  // namespace tavit::native
