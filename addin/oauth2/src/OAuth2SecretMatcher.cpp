#include "tavit/addin/oauth2/OAuth2SecretMatcher.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <queue>

#include "OAuth2Escapes.h"
#include "tavit/base64/Base64.h"

namespace tavit::addin::oauth2 {

namespace {

// How many times escapes are decoded: once more for one escape inside another ("%5Cu0041").
constexpr int kNormalizingPasses = 2;
// The most bytes of an escape that a text may end inside of: a JSON surrogate pair's first eleven, an HTML
// reference's name.
constexpr std::size_t kLongestCutEscape = 12;

// A normalized view of a text: each of its bytes came from text[from[i], to[i]). Places are 32 bits: no
// text the library redacts nears 4 GiB, and the view of a large body takes half the memory.
struct View {
    std::string text;
    std::vector<std::uint32_t> from;
    std::vector<std::uint32_t> to;
};

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text with its escapes decoded once (or, with `decode` false, as it stands), letters folded to lower
// case, and with `dropBlanks` its blanks dropped.
View normalizedOnce(std::string_view text, bool decode, bool dropBlanks) {
    View view;
    view.text.reserve(text.size());
    view.from.reserve(text.size());
    view.to.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        Unescaped escape;
        if (decode) {
            switch (text[i]) {
                case '\\':
                    escape = jsonEscapeAt(text, i);
                    break;
                case '%':
                    escape = percentEscapeAt(text, i);
                    break;
                case '&':
                    escape = htmlReferenceAt(text, i);
                    break;
                default:
                    break;
            }
        }
        const std::string meant = escape ? std::move(escape->first) : std::string(1, text[i]);
        const std::size_t length = escape ? escape->second : 1;
        for (const char c : meant) {
            const auto byte = static_cast<unsigned char>(c);
            if (dropBlanks && isBlank(byte)) {
                continue;
            }
            view.text += static_cast<char>(std::tolower(byte));
            view.from.push_back(static_cast<std::uint32_t>(i));
            view.to.push_back(static_cast<std::uint32_t>(i + length));
        }
        i += length;
    }
    return view;
}

// `view` read again (decoded once more, or its blanks dropped), each byte's stretch still one of the text's.
View renormalized(const View& view, bool decode, bool dropBlanks) {
    View again = normalizedOnce(view.text, decode, dropBlanks);
    for (std::size_t i = 0; i < again.text.size(); ++i) {
        again.from[i] = view.from[again.from[i]];
        again.to[i] = view.to[again.to[i] - 1];
    }
    return again;
}

// Calls `scan` with the views of a text at each depth of decoding: as it stands, decoded once, decoded
// twice; blanks dropped and letters folded in each. Every depth is read, not only the deepest: a decoding
// may take a value's own first bytes into an escape that stands before it (an escaped backslash before
// "Fz...": once decoded, a backslash and "Fz..."; twice, a form feed and "z..."), and the value stays whole
// at the depth it was written in.
// Blanks are dropped after the decodings: dropped first, they could join what stood apart into an escape.
template <typename Scan>
void forEachView(std::string_view text, Scan&& scan) {
    scan(normalizedOnce(text, false, true));
    View decoded = normalizedOnce(text, true, false);
    for (int pass = 1;; ++pass) {
        scan(renormalized(decoded, false, true));
        if (pass == kNormalizingPasses) {
            break;
        }
        decoded = renormalized(decoded, true, false);
    }
}

// The text as it stands and decoded once and twice, blanks dropped and letters folded: the forms of a
// known value (a value that holds what reads as an escape is also found where a server decoded it).
std::vector<std::string> normalizedForms(std::string_view value) {
    std::vector<std::string> forms;
    forEachView(value, [&](View&& view) {
        if (std::find(forms.begin(), forms.end(), view.text) == forms.end()) {
            forms.push_back(std::move(view.text));
        }
    });
    return forms;
}

// The base64 characters that depend on the value's bytes alone when it stands `offset` bytes into a group
// (offset 0 also as the whole encoding of the value alone, without padding), in both alphabets.
std::vector<std::string> base64Forms(std::string_view value) {
    std::vector<std::string> forms;
    const std::size_t bits = value.size() * 8;
    for (std::size_t offset = 0; offset < 3; ++offset) {
        std::vector<std::uint8_t> bytes(offset, 0);
        bytes.insert(bytes.end(), value.begin(), value.end());
        const std::string encoded = platform::base64::encode(bytes);
        const std::size_t first = (offset * 8 + 5) / 6;
        const std::size_t last = (offset * 8 + bits) / 6;
        forms.push_back(encoded.substr(first, last - first));
        if (offset == 0) {
            forms.push_back(encoded.substr(0, encoded.find('=')));
        }
    }
    const std::size_t standard = forms.size();
    for (std::size_t i = 0; i < standard; ++i) {
        std::string url = forms[i];
        std::replace(url.begin(), url.end(), '+', '-');
        std::replace(url.begin(), url.end(), '/', '_');
        if (url != forms[i]) {
            forms.push_back(std::move(url));
        }
    }
    for (std::string& form : forms) {
        std::transform(form.begin(), form.end(), form.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return forms;
}

}  // namespace

OAuth2SecretMatcher::OAuth2SecretMatcher(const std::vector<std::string>& values) : nodes_(1) {
    for (const std::string& value : values) {
        for (const std::string& form : normalizedForms(value)) {
            add(form);
        }
        for (const std::string& form : base64Forms(value)) {
            add(form);
        }
    }
    // Breadth first: a node's fail link is the longest proper suffix of its path that is a path too.
    std::queue<int> pending;
    for (int next = nodes_[0].child; next != -1; next = nodes_[static_cast<std::size_t>(next)].sibling) {
        pending.push(next);
    }
    while (!pending.empty()) {
        const int node = pending.front();
        pending.pop();
        for (int next = nodes_[static_cast<std::size_t>(node)].child; next != -1;
             next = nodes_[static_cast<std::size_t>(next)].sibling) {
            const unsigned char byte = nodes_[static_cast<std::size_t>(next)].byte;
            int fail = nodes_[static_cast<std::size_t>(node)].fail;
            while (fail != 0 && child(fail, byte) == 0) {
                fail = nodes_[static_cast<std::size_t>(fail)].fail;
            }
            Node& entry = nodes_[static_cast<std::size_t>(next)];
            entry.fail = child(fail, byte);
            entry.longest = std::max(entry.longest, nodes_[static_cast<std::size_t>(entry.fail)].longest);
            pending.push(next);
        }
    }
}

void OAuth2SecretMatcher::add(std::string_view form) {
    if (form.empty()) {
        return;
    }
    int node = 0;
    for (const char c : form) {
        const auto byte = static_cast<unsigned char>(c);
        int next = child(node, byte);
        if (next == 0) {
            next = static_cast<int>(nodes_.size());
            Node added;
            added.byte = byte;
            added.depth = nodes_[static_cast<std::size_t>(node)].depth + 1;
            added.sibling = nodes_[static_cast<std::size_t>(node)].child;
            nodes_.push_back(added);
            nodes_[static_cast<std::size_t>(node)].child = next;
        }
        node = next;
    }
    Node& end = nodes_[static_cast<std::size_t>(node)];
    end.longest = std::max(end.longest, static_cast<std::uint32_t>(form.size()));
}

int OAuth2SecretMatcher::child(int node, unsigned char c) const {
    for (int next = nodes_[static_cast<std::size_t>(node)].child; next != -1;
         next = nodes_[static_cast<std::size_t>(next)].sibling) {
        if (nodes_[static_cast<std::size_t>(next)].byte == c) {
            return next;
        }
    }
    return 0;
}

std::vector<std::pair<std::size_t, std::size_t>> OAuth2SecretMatcher::find(std::string_view text) const {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    if (nodes_.size() == 1) {
        return found;
    }
    forEachView(text, [&](const View& view) {
        // How many bytes of a form lead to the state after each of the view's last bytes (and before them).
        std::array<std::uint32_t, kLongestCutEscape + 1> depths{};
        int node = 0;
        for (std::size_t i = 0; i < view.text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(view.text[i]);
            while (node != 0 && child(node, byte) == 0) {
                node = nodes_[static_cast<std::size_t>(node)].fail;
            }
            node = child(node, byte);
            if (const std::size_t longest = nodes_[static_cast<std::size_t>(node)].longest; longest > 0) {
                found.emplace_back(view.from[i + 1 - longest], view.to[i]);
            }
            depths[(i + 1) % depths.size()] = nodes_[static_cast<std::size_t>(node)].depth;
        }
        // The view's end: the longest start of a form that ends the text, or that the first bytes of an
        // escape follow at the text's end ("...%4", an HTML reference's "&#x4"), when it is long enough.
        const std::size_t size = view.text.size();
        for (std::size_t back = 0; back < depths.size() && back <= size; ++back) {
            const std::size_t at = size - back;
            const std::size_t cut = depths[at % depths.size()];
            if (back > 0 && std::string_view("%\\&").find(view.text[at]) == std::string_view::npos) {
                continue;
            }
            if (cut >= kShortestCutStart) {
                found.emplace_back(view.from[at - cut], text.size());
                break;
            }
        }
    });
    return found;
}

}  // namespace tavit::addin::oauth2
