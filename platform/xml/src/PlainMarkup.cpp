// The scan behind plain_markup_fault(): the document's markup read only as far as telling where its tags,
// their attributes and its declarations begin and end.
#include <array>
#include <string_view>
#include <vector>

#include "tavit/xml/XmlDocument.h"

namespace tavit::platform::xml {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes that end an element's name in a tag, and those that end an attribute's name.
constexpr std::array<bool, 256> ending(std::string_view ends) {
    std::array<bool, 256> table{};
    for (const char c : ends) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}
constexpr std::array<bool, 256> kEndsElementName = ending(" \t\n\r>/");
constexpr std::array<bool, 256> kEndsAttributeName = ending(" \t\n\r=>/\"'");

class MarkupScan {
  public:
    MarkupScan(std::string_view bytes, const MarkupBounds& bounds) : bytes_(bytes), bounds_(bounds) {}

    std::optional<MarkupFault> fault() {
        while (at_ < bytes_.size()) {
            const std::size_t open = bytes_.find('<', at_);
            if (open == std::string_view::npos) {
                return std::nullopt;
            }
            at_ = open;
            // Told apart by the byte after '<', which most tags settle.
            const char next = open + 1 < bytes_.size() ? bytes_[open + 1] : '\0';
            if (next == '!' && starts("<!--")) {
                skip_past("-->");
            } else if (next == '!' && starts("<![CDATA[")) {
                skip_past("]]>");
            } else if (next == '?') {
                skip_past("?>");
            } else if (next == '!' && starts("<!DOCTYPE")) {
                return MarkupFault::document_type;
            } else if (next == '/') {
                if (!declaring_.empty() && declaring_.back().depth == depth_) {
                    declared_ -= declaring_.back().declarations;
                    declaring_.pop_back();
                }
                if (depth_ > 0) {
                    --depth_;
                }
                skip_past('>');
            } else if (const auto found = start_tag_fault()) {
                return found;
            }
        }
        return std::nullopt;
    }

  private:
    bool starts(std::string_view text) const { return bytes_.substr(at_).starts_with(text); }

    void skip_past(std::string_view end) {
        const std::size_t found = bytes_.find(end, at_);
        at_ = found == std::string_view::npos ? bytes_.size() : found + end.size();
    }
    void skip_past(char end) {
        const std::size_t found = bytes_.find(end, at_);
        at_ = found == std::string_view::npos ? bytes_.size() : found + 1;
    }

    // Past the bytes from the scan's place that `ends` does not mark.
    void skip_name(const std::array<bool, 256>& ends) {
        while (at_ < bytes_.size() && !ends[static_cast<unsigned char>(bytes_[at_])]) {
            ++at_;
        }
    }

    // Past a quoted literal that starts at the scan's place.
    void skip_literal() {
        const std::size_t close = bytes_.find(bytes_[at_], at_ + 1);
        at_ = close == std::string_view::npos ? bytes_.size() : close + 1;
    }

    // A start tag: its name, then attributes up to '>' or "/>". The element, and each attribute as soon as
    // its name begins, are counted, so that a tag cut short counts what it wrote before.
    std::optional<MarkupFault> start_tag_fault() {
        if (++elements_ > bounds_.elements) {
            return MarkupFault::elements;
        }
        if (depth_ == bounds_.part_depth) {
            part_elements_ = 0;
        } else if (depth_ > bounds_.part_depth && ++part_elements_ > bounds_.part_elements) {
            return MarkupFault::crowded_part;
        }
        ++at_;
        skip_name(kEndsElementName);
        std::size_t attributes = 0;
        std::size_t declarations = 0;
        while (at_ < bytes_.size()) {
            const char c = bytes_[at_];
            if (is_space(c) || c == '=') {
                ++at_;
            } else if (c == '>' || c == '/') {
                const bool empty = c == '/';
                skip_past('>');
                if (!empty) {
                    ++depth_;
                    if (declarations > 0) {
                        declaring_.push_back({depth_, declarations});
                        declared_ += declarations;
                    }
                }
                return std::nullopt;
            } else if (c == '"' || c == '\'') {
                skip_literal();
            } else {
                const std::size_t name = at_;
                skip_name(kEndsAttributeName);
                const std::string_view written = bytes_.substr(name, at_ - name);
                if (written == "xmlns" || written.starts_with("xmlns:")) {
                    ++declarations;
                }
                if (++attributes > bounds_.element_attributes ||
                    declared_ + declarations > bounds_.element_attributes) {
                    return MarkupFault::crowded_element;
                }
                if (++attributes_ > bounds_.attributes) {
                    return MarkupFault::attributes;
                }
            }
        }
        return std::nullopt;
    }

    std::string_view bytes_;
    MarkupBounds bounds_;
    std::size_t at_ = 0;
    // How many elements and attributes the scan has met, and how many elements the element open at the
    // bounds' part depth holds.
    std::size_t elements_ = 0;
    std::size_t attributes_ = 0;
    std::size_t part_elements_ = 0;
    // How many elements are open; those of them that declare namespaces (at most the bound on an element's
    // attributes: past that the scan has ended), with how many each declares; their sum.
    struct Declaring {
        std::size_t depth;
        std::size_t declarations;
    };
    std::size_t depth_ = 0;
    std::vector<Declaring> declaring_;
    std::size_t declared_ = 0;
};

}  // namespace

std::optional<MarkupFault> plain_markup_fault(const XmlText& text, const MarkupBounds& bounds) {
    return MarkupScan(text.utf8(), bounds).fault();
}

}  // namespace tavit::platform::xml
