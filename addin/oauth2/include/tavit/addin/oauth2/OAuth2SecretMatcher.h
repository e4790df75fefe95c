// Finds known secret values in a text however a server echoed them: in any letter case, percent-encoded,
// JSON- or HTML-escaped (also one of these inside another), broken by blanks or line breaks, and in base64
// or base64url, padded or not, standing alone or inside a longer encoded text at any of the three places a
// byte can take in a base64 group.
//
// Each text is read in three normalized views: as it stands, its escapes decoded once, and decoded twice
// (for one escape inside another); in each, blanks and line breaks dropped, ASCII letters folded to lower
// case, each byte of the view remembering the stretch of the text it came from. Each depth is read because a
// decoding can take a value's first bytes into an escape written before it. The values are normalized
// alike; their base64 forms (the characters that depend on the value's bytes alone, at each of the three
// alignments) are folded too. One Aho-Corasick pass over each view finds them all: time linear in the text
// and in the values' length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavit::addin::oauth2 {

class OAuth2SecretMatcher {
  public:
    explicit OAuth2SecretMatcher(const std::vector<std::string>& values);

    // A text that ends inside a value (an answer cut short) holds its start: from this many bytes of a form
    // on, a start that ends the text is found too, as far as the text's end. Shorter starts cannot be told
    // from ordinary text (OAuth2Secrets::kShortestSecret alike).
    static constexpr std::size_t kShortestCutStart = 8;

    // [first, last) in `text` of every occurrence, in any of the forms above (the longest form that ends at
    // each place of the view), and of a start of one that ends the text; overlapping occurrences are each
    // reported.
    std::vector<std::pair<std::size_t, std::size_t>> find(std::string_view text) const;

  private:
    // A node of the forms' trie, its children a list (first child, next sibling): a few bytes per byte of
    // the forms, whose tails rarely branch.
    struct Node {
        int child = -1;
        int sibling = -1;
        int fail = 0;
        std::uint32_t longest = 0;
        // How many bytes of a form lead here.
        std::uint32_t depth = 0;
        unsigned char byte = 0;
    };
    void add(std::string_view form);
    // The child of `node` by `c`, or 0 (the root) when there is none.
    int child(int node, unsigned char c) const;

    std::vector<Node> nodes_;
};

}  // namespace tavit::addin::oauth2
