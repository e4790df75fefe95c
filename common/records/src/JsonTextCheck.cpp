/*
 * Checks a JSON text in one forward pass and stops at the first fault, which leaves as an
 * exception. The nesting is kept in a stack of open brackets instead of in recursive calls:
 * reading a value pushes brackets until it meets a scalar or an empty container, and the main loop
 * then handles what may follow a value, namely a comma, a closing bracket or the end. The token
 * readers share one position; each starts on its token's first byte and leaves the position just
 * after its last.
 */
#include "JsonTextCheck.h"

#include <optional>
#include <string>
#include <vector>

#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JSONValue.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/crypto/Hex.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"

namespace tavit::common::detail {

namespace {

// The bytes a fault's reason quotes from where the fault lies.
constexpr std::size_t kQuotedBytes = 32;

// Good for one run over one text: the position and the bracket stack are not reset, and the text
// is a view, so its bytes must outlive the object.
class TextCheck {
  public:
    explicit TextCheck(std::string_view text) : text_(text) {}

    // Each turn of the loop starts just after a complete value. For [1,{"a":2}] value() opens '['
    // and reads 1; the comma leads to value() again, which opens '{', takes the name and reads 2;
    // then '}' and ']' are popped in two turns and 11 is returned.
    std::size_t run() {
        // The parser passes over a byte order mark at the start.
        if (text_.starts_with("\xEF\xBB\xBF")) {
            // Positions keep counting from the start of the text, so a fault right after the mark
            // is told at byte 3.
            at_ = 3;
        }
        value();
        while (true) {
            blanks();
            if (atEnd()) {
                if (!open_.empty()) {
                    fault(at_, "Unexpected end of the text");
                }
                return at_;
            }
            // With nothing open the outermost value is complete, so only blanks may remain. This
            // test also guards the calls of back() below, which need a non-empty stack.
            if (open_.empty()) {
                fault(at_, "Text after the value");
            }
            const char close = open_.back() == '[' ? ']' : '}';
            if (text_[at_] == close) {
                ++at_;
                open_.pop_back();
                continue;
            }
            if (text_[at_] != ',') {
                fault(at_, open_.back() == '[' ? "Expected ',' or ']'" : "Expected ',' or '}'");
            }
            // A comma commits to another element: in "[1,]" value() meets ']' and faults, and in
            // an object member() faults on '}' because it wants a name.
            ++at_;
            if (open_.back() == '{') {
                member();
            }
            value();
        }
    }

  private:
    [[noreturn]] void fault(std::size_t start, std::string_view reason) const {
        std::string text = "The given data was not valid JSON. ";
        text += reason;
        text += " at byte ";
        text += std::to_string(start);
        text += ": '";
        // The start is clamped because substr throws beyond the size; a fault at the end of the
        // text quotes nothing.
        text += platform::text::quote(text_.substr(std::min(start, text_.size())), kQuotedBytes);
        text += "'";
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, std::move(text));
    }

    // The end of the text, or a NUL byte, which the parser takes for it.
    bool atEnd() const { return at_ >= text_.size() || text_[at_] == '\0'; }

    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // A member's name and its colon, after the blanks before them.
    void member() {
        blanks();
        if (atEnd()) {
            fault(at_, "Unexpected end of the text");
        }
        if (text_[at_] != '"') {
            fault(at_, "Expected a member's name");
        }
        string();
        blanks();
        if (atEnd() || text_[at_] != ':') {
            fault(at_, "Expected ':'");
        }
        ++at_;
    }

    // One value, after the blanks before it; an array or an object is opened, and an empty one closed.
    void value() {
        // Loops once per container opened, so deep nesting grows open_ and not the call stack.
        while (true) {
            blanks();
            if (atEnd()) {
                fault(at_, "Unexpected end of the text");
            }
            const char c = text_[at_];
            if (c == '[' || c == '{') {
                // Tested before the push, so exactly kJSONValueMaximumDepth levels may be open and
                // the next one is refused.
                if (open_.size() >= kJSONValueMaximumDepth) {
                    fault(at_, "Nested more than " + std::to_string(kJSONValueMaximumDepth) +
                                   " arrays or objects deep");
                }
                open_.push_back(c);
                ++at_;
                blanks();
                const char close = c == '[' ? ']' : '}';
                // An empty container has to be closed here: past this point a value or a name is
                // required, so "[]" would fault at its ']'.
                if (!atEnd() && text_[at_] == close) {
                    ++at_;
                    open_.pop_back();
                    return;
                }
                if (c == '[') {
                    continue;
                }
                member();
                continue;
            }
            if (c == '"') {
                string();
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                number();
            } else if (c == 't' || c == 'f' || c == 'n') {
                literal();
            } else {
                fault(at_, "Unexpected character");
            }
            return;
        }
    }

    // Matches only the word's own letters. In "truex" it passes over "true", and run() then faults
    // at the 'x' as something that cannot follow a value.
    void literal() {
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return;
            }
        }
        fault(at_, "An invalid literal");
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

    // Faults are told at the opening quote, not at the offending byte. The UTF-8 check runs on the
    // stretches between escapes; cutting there cannot split a character, since a quote or a
    // backslash is never part of a multi-byte sequence.
    void string() {
        const std::size_t start = at_++;
        std::size_t run = at_;  // the start of the bytes since the last escape
        while (true) {
            if (at_ >= text_.size()) {
                fault(start, "Unterminated string");
            }
            // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed and
            // pass for control characters below.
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

    // Starts on the backslash and moves past the whole escape; `start` is the string's opening
    // quote, used for the faults.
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

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // A number's characters: a token longer than any writer makes is refused by its length, and one that
    // is not a JSON number as a whole (whatever may follow a number is none of its characters) by its form.
    void number() {
        const std::size_t start = at_;
        std::size_t end = at_;
        // Takes every byte that could occur in a number before judging the form, so "1-2" is one
        // bad token and not a 1 with something after it.
        while (end < text_.size() &&
               std::string_view("0123456789+-.eE").find(text_[end]) != std::string_view::npos) {
            ++end;
        }
        if (end - start > kJsonLongestNumber) {
            fault(start, "A number longer than " + std::to_string(kJsonLongestNumber) + " characters");
        }
        const std::string_view token = text_.substr(start, end - start);
        std::size_t i = 0;
        // Passes over a run of digits and tells whether there was at least one, which is what
        // refuses "-", "1." and "1e".
        const auto digits = [&] {
            const std::size_t first = i;
            while (i < token.size() && digit(token[i])) {
                ++i;
            }
            return i > first;
        };
        bool valid = true;
        if (i < token.size() && token[i] == '-') {
            ++i;
        }
        // A leading zero stands alone as the integer part: in "01" the walk stops after the 0,
        // short of the token's end, and the number is refused.
        if (i < token.size() && token[i] == '0') {
            ++i;
        } else {
            valid = digits();
        }
        if (valid && i < token.size() && token[i] == '.') {
            ++i;
            valid = digits();
        }
        if (valid && i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
            ++i;
            if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
                ++i;
            }
            valid = digits();
        }
        if (!valid || i != token.size()) {
            fault(start, "An invalid number");
        }
        at_ = end;
    }

    std::string_view text_;
    // The next byte to look at.
    std::size_t at_ = 0;
    // The arrays ('[') and objects ('{') open, innermost last.
    std::vector<char> open_;
};

}  // namespace

std::size_t checkJsonText(std::string_view text) {
    return TextCheck(text).run();
}

}  // namespace tavit::common::detail
