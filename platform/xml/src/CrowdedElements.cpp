// The scan behind has_crowded_element(): the markup of a document read only as far as telling where its
// tags, their attributes and its declarations begin and end.
#include <string_view>
#include <vector>

#include "tavit/xml/XmlDocument.h"

namespace tavit::platform::xml {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class CrowdScan {
  public:
    CrowdScan(std::string_view bytes, std::size_t most) : bytes_(bytes), most_(most) {}

    bool crowded() {
        while (at_ < bytes_.size()) {
            const std::size_t open = bytes_.find('<', at_);
            if (open == std::string_view::npos) {
                return false;
            }
            at_ = open;
            if (starts("<!--")) {
                skip_past("-->");
            } else if (starts("<![CDATA[")) {
                skip_past("]]>");
            } else if (starts("<?")) {
                skip_past("?>");
            } else if (starts("<!DOCTYPE")) {
                if (doctype_crowded()) {
                    return true;
                }
            } else if (starts("</")) {
                if (!declaring_.empty() && declaring_.back().depth == depth_) {
                    declared_ -= declaring_.back().declarations;
                    declaring_.pop_back();
                }
                if (depth_ > 0) {
                    --depth_;
                }
                skip_past(">");
            } else if (start_tag_crowded()) {
                return true;
            }
        }
        return false;
    }

  private:
    bool starts(std::string_view text) const { return bytes_.substr(at_).starts_with(text); }

    void skip_past(std::string_view end) {
        const std::size_t found = bytes_.find(end, at_);
        at_ = found == std::string_view::npos ? bytes_.size() : found + end.size();
    }

    // Past a quoted literal that starts at the scan's place.
    void skip_literal() {
        const std::size_t close = bytes_.find(bytes_[at_], at_ + 1);
        at_ = close == std::string_view::npos ? bytes_.size() : close + 1;
    }

    // A start tag: its name, then attributes up to '>' or "/>". Each attribute is counted as soon as its
    // name begins, so that a tag cut short counts what it wrote before.
    bool start_tag_crowded() {
        ++at_;
        while (at_ < bytes_.size() && !is_space(bytes_[at_]) && bytes_[at_] != '>' && bytes_[at_] != '/') {
            ++at_;
        }
        std::size_t attributes = 0;
        std::size_t declarations = 0;
        while (at_ < bytes_.size()) {
            const char c = bytes_[at_];
            if (is_space(c) || c == '=') {
                ++at_;
            } else if (c == '>' || c == '/') {
                const bool empty = c == '/';
                skip_past(">");
                if (!empty) {
                    ++depth_;
                    if (declarations > 0) {
                        declaring_.push_back({depth_, declarations});
                        declared_ += declarations;
                    }
                }
                return false;
            } else if (c == '"' || c == '\'') {
                skip_literal();
            } else {
                const std::size_t name = at_;
                while (at_ < bytes_.size() && !is_space(bytes_[at_]) && bytes_[at_] != '=' &&
                       bytes_[at_] != '>' && bytes_[at_] != '/' && bytes_[at_] != '"' &&
                       bytes_[at_] != '\'') {
                    ++at_;
                }
                const std::string_view written = bytes_.substr(name, at_ - name);
                if (written == "xmlns" || written.starts_with("xmlns:")) {
                    ++declarations;
                }
                if (++attributes > most_ || declared_ + declarations > most_) {
                    return true;
                }
            }
        }
        return false;
    }

    // A document type declaration, with the defaults its attribute-list declarations give: each default
    // value is one quoted literal, and all of them together may land on one element.
    bool doctype_crowded() {
        at_ += 9;
        std::size_t defaults = 0;
        bool subset = false;
        while (at_ < bytes_.size()) {
            const char c = bytes_[at_];
            if (c == '"' || c == '\'') {
                skip_literal();
            } else if (subset && starts("<!--")) {
                skip_past("-->");
            } else if (subset && starts("<?")) {
                skip_past("?>");
            } else if (subset && starts("<!ATTLIST")) {
                at_ += 9;
                while (at_ < bytes_.size() && bytes_[at_] != '>') {
                    if (bytes_[at_] == '"' || bytes_[at_] == '\'') {
                        if (++defaults > most_) {
                            return true;
                        }
                        skip_literal();
                    } else {
                        ++at_;
                    }
                }
            } else if (c == '[') {
                subset = true;
                ++at_;
            } else if (c == ']') {
                subset = false;
                ++at_;
            } else if (c == '>' && !subset) {
                ++at_;
                return false;
            } else {
                ++at_;
            }
        }
        return false;
    }

    std::string_view bytes_;
    std::size_t most_;
    std::size_t at_ = 0;
    // How many elements are open; those of them that declare namespaces (at most `most_`: past that the
    // scan has ended), with how many each declares; their sum.
    struct Declaring {
        std::size_t depth;
        std::size_t declarations;
    };
    std::size_t depth_ = 0;
    std::vector<Declaring> declaring_;
    std::size_t declared_ = 0;
};

}  // namespace

bool has_crowded_element(std::string_view bytes, std::size_t most) {
    return CrowdScan(bytes, most).crowded();
}

}  // namespace tavit::platform::xml
