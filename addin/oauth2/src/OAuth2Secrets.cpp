#include "tavit/addin/oauth2/OAuth2Secrets.h"

#include <algorithm>
#include <cctype>
#include <queue>

#include "tavit/base64/Base64.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::oauth2 {

namespace {

// A form value as sent: "+" is a blank, then percent-decoded (the text itself when that fails).
std::string formDecoded(std::string_view value) {
    std::string text(value);
    std::replace(text.begin(), text.end(), '+', ' ');
    return platform::url::percent_decode(text).value_or(text);
}

void rememberJson(OAuth2Secrets& secrets, const common::Json& value) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (isSecretField(key) && member.is_string()) {
                secrets.remember(member.get_ref<const std::string&>());
            } else {
                rememberJson(secrets, member);
            }
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            rememberJson(secrets, element);
        }
    }
}

}  // namespace

OAuth2SecretMatcher::OAuth2SecretMatcher(const std::vector<std::string>& values) : nodes_(1) {
    for (const std::string& value : values) {
        int node = 0;
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            int next = child(node, byte);
            if (next == 0) {
                next = static_cast<int>(nodes_.size());
                Node added;
                added.byte = byte;
                added.sibling = nodes_[static_cast<std::size_t>(node)].child;
                nodes_.push_back(added);
                nodes_[static_cast<std::size_t>(node)].child = next;
            }
            node = next;
        }
        Node& end = nodes_[static_cast<std::size_t>(node)];
        end.longest = std::max(end.longest, static_cast<std::uint32_t>(value.size()));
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
    int node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        while (node != 0 && child(node, byte) == 0) {
            node = nodes_[static_cast<std::size_t>(node)].fail;
        }
        node = child(node, byte);
        if (const std::size_t longest = nodes_[static_cast<std::size_t>(node)].longest; longest > 0) {
            found.emplace_back(i + 1 - longest, i + 1);
        }
    }
    return found;
}

void OAuth2Secrets::remember(std::string_view value) {
    if (value.size() < kShortestSecret || value == kRedacted) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (const auto known = std::find(values_.begin(), values_.end(), value); known != values_.end()) {
        // Used again: the last to go. The values are the same, so the matcher stays.
        std::rotate(known, known + 1, values_.end());
        return;
    }
    values_.emplace_back(value);
    if (values_.size() > kRememberedValues) {
        values_.pop_front();
    }
    matcher_.reset();
}

void OAuth2Secrets::rememberSentIn(const platform::http::Request& request) {
    const std::string_view url = request.url;
    if (const std::size_t question = url.find('?'); question != std::string_view::npos) {
        rememberFieldsOf(url.substr(question + 1, url.find('#', question) - question - 1));
    }
    if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) {
        rememberFieldsOf(url.substr(hash + 1));
    }
    rememberFieldsOf(request.body);
    for (const auto& [name, value] : request.headers) {
        if (!isSecretHeader(name)) {
            continue;
        }
        remember(value);
        const std::size_t space = value.find(' ');
        const std::size_t from = value.find_first_not_of(' ', space);
        if (space == std::string::npos || from == std::string::npos) {
            continue;
        }
        const std::string_view scheme = std::string_view(value).substr(0, space);
        const std::string_view credentials = std::string_view(value).substr(from);
        remember(credentials);
        std::string lower(scheme);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "basic") {
            if (const auto bytes = platform::base64::decode(credentials)) {
                const std::string pair(bytes->begin(), bytes->end());
                if (const std::size_t colon = pair.find(':'); colon != std::string::npos) {
                    remember(formDecoded(std::string_view(pair).substr(colon + 1)));
                }
            }
        }
    }
}

void OAuth2Secrets::rememberReceivedIn(std::string_view body) {
    if (body.size() <= kLongestReadAnswer) {
        rememberFieldsOf(body);
    }
}

void OAuth2Secrets::rememberFieldsOf(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && (text[start] == '{' || text[start] == '[')) {
        if (const std::optional<common::Json> parsed = common::readJsonText(text)) {
            rememberJson(*this, *parsed);
            return;
        }
    }
    std::size_t pair = 0;
    while (pair < text.size()) {
        const std::size_t end = std::min(text.find('&', pair), text.size());
        const std::string_view field = text.substr(pair, end - pair);
        if (const std::size_t equals = field.find('='); equals != std::string_view::npos) {
            if (isSecretField(formDecoded(field.substr(0, equals)))) {
                const std::string_view value = field.substr(equals + 1);
                remember(value);
                remember(formDecoded(value));
            }
        }
        pair = end + 1;
    }
}

std::shared_ptr<const OAuth2SecretMatcher> OAuth2Secrets::matcher() const {
    const std::lock_guard lock(mutex_);
    if (!matcher_) {
        matcher_ = std::make_shared<const OAuth2SecretMatcher>(
            std::vector<std::string>(values_.begin(), values_.end()));
    }
    return matcher_;
}

std::string OAuth2Secrets::redact(std::string_view text) const {
    const std::shared_ptr<const OAuth2SecretMatcher> known = matcher();
    return redactedText(text, known.get());
}

}  // namespace tavit::addin::oauth2
