/*
 * Loads the string table of the user's preferred language from the app bundle and answers lookups
 * from it. Loading picks a localisation folder, reads its file whole, decodes the bytes to UTF-16
 * and parses the entries into a map of UTF-8 texts. A table is taken whole or not at all: one
 * malformed entry makes parsing fail, and loading then returns null.
 */
#include "tavit/app/ui/BundleStringTable.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "tavit/text/Codec.h"

namespace tavit::app::ui {

namespace fs = std::filesystem;

namespace {

// Real tables are tens of kilobytes; a larger file is not read.
constexpr std::uintmax_t kMaximumTableSize = 4 << 20;

// Reads entries of the form "key" = "value"; from front to back. It holds a view, so the decoded
// text must outlive it, and the position is not rewound after a failure, so one parser serves for
// one call of entries().
class Parser {
  public:
    explicit Parser(std::u16string_view text) : text_(text) {}

    std::optional<std::map<std::string, std::string>> entries() {
        std::map<std::string, std::string> result;
        while (true) {
            if (!skipSpace()) {
                return std::nullopt;
            }
            // The end of the text is accepted only here, between entries. A last entry without its
            // semicolon therefore fails the whole table, while an empty file gives an empty map.
            if (at_ == text_.size()) {
                return result;
            }
            auto key = quoted();
            // The order of these tests is the grammar: each one moves the position on for the
            // next, and the first failure stops the rest.
            if (!key || !skipSpace() || !take(u'=') || !skipSpace()) {
                return std::nullopt;
            }
            auto value = quoted();
            if (!value || !skipSpace() || !take(u';')) {
                return std::nullopt;
            }
            auto keyText = platform::text::utf16_to_utf8(*key);
            auto valueText = platform::text::utf16_to_utf8(*value);
            // Units are gathered without checking how they pair up, so a text that does not
            // convert is found only here.
            if (!keyText || !valueText) {
                return std::nullopt;
            }
            // When a key occurs twice, the later value replaces the earlier one.
            result[*std::move(keyText)] = *std::move(valueText);
        }
    }

  private:
    // Skips blanks and comments; false for a comment that never ends.
    bool skipSpace() {
        while (at_ < text_.size()) {
            const char16_t c = text_[at_];
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
                ++at_;
            } else if (text_.substr(at_, 2) == u"/*") {
                const auto end = text_.find(u"*/", at_ + 2);
                if (end == std::u16string_view::npos) {
                    return false;
                }
                at_ = end + 2;
            } else if (text_.substr(at_, 2) == u"//") {
                const auto end = text_.find(u'\n', at_);
                // A line comment may end the file without a newline.
                at_ = end == std::u16string_view::npos ? text_.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    bool take(char16_t c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    static int hexDigit(char16_t c) {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    // Reads one quoted text and resolves its escapes. Returns nullopt when the opening or closing
    // quote is missing or an escape is unknown; a raw line break inside the quotes is kept as it
    // is.
    std::optional<std::u16string> quoted() {
        if (!take(u'"')) {
            return std::nullopt;
        }
        std::u16string out;
        while (at_ < text_.size()) {
            const char16_t c = text_[at_++];
            if (c == u'"') {
                return out;
            }
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (at_ == text_.size()) {
                return std::nullopt;
            }
            const char16_t e = text_[at_++];
            switch (e) {
                case u'n':
                    out += u'\n';
                    break;
                case u't':
                    out += u'\t';
                    break;
                case u'r':
                    out += u'\r';
                    break;
                case u'"':
                case u'\\':
                case u'\'':
                    out += e;
                    break;
                case u'U':
                case u'u': {
                    // Four hexadecimal digits: one UTF-16 unit, so that a pair of them writes one character
                    // beyond the basic plane.
                    if (at_ + 4 > text_.size()) {
                        return std::nullopt;
                    }
                    char16_t unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = hexDigit(text_[at_++]);
                        if (digit < 0) {
                            return std::nullopt;
                        }
                        // Each digit shifts the earlier ones up by four bits: for 00e9 the unit
                        // goes 0, 0, 14, then 14 * 16 + 9 = 233. Four digits reach at most 65535,
                        // which just fits.
                        unit = static_cast<char16_t>(unit * 16 + digit);
                    }
                    out += unit;
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::u16string_view text_;
    std::size_t at_ = 0;
};

// Chooses the encoding by the byte order mark: UTF-16 in either order, or UTF-8 with or without a
// mark.
std::optional<std::u16string> decode(std::string_view bytes) {
    const auto utf16 = [&](bool big) {
        std::u16string units;
        // Starts at 2 to pass over the mark. After FF FE, the bytes 41 00 give (0x00 << 8) | 0x41,
        // the letter A.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            // Through unsigned char, because a signed char of 0x80 or above would widen to a
            // negative number and spoil the other half of the unit.
            const auto a = static_cast<unsigned char>(bytes[i]);
            const auto b = static_cast<unsigned char>(bytes[i + 1]);
            units += static_cast<char16_t>(big ? (a << 8) | b : (b << 8) | a);
        }
        return units;
    };
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        // An odd size means that the last unit is cut in half.
        if (bytes.size() % 2 != 0) {
            return std::nullopt;
        }
        return utf16(bytes[0] == '\xFE');
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        // The mark must go, since the parser does not treat it as a blank and would refuse the
        // first key.
        bytes.remove_prefix(3);
    }
    auto text = platform::text::utf8_to_utf16(bytes);
    if (!text) {
        return std::nullopt;
    }
    return *std::move(text);
}

}  // namespace

std::optional<std::map<std::string, std::string>> BundleStringTable::parse(std::string_view bytes) {
    // Kept in a local variable because the parser only views it.
    const std::optional<std::u16string> text = decode(bytes);
    if (!text) {
        return std::nullopt;
    }
    return Parser(*text).entries();
}

std::shared_ptr<const BundleStringTable> BundleStringTable::load(
    const fs::path& bundle, const platform::system::PreferredLanguages& languages) {
    const fs::path resources = bundle / "Contents" / "Resources";
    std::vector<std::string> available;
    std::error_code error;
    // A folder that cannot be opened leaves the list empty, and an error midway ends the scan with
    // the names found so far.
    for (fs::directory_iterator it(resources, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".lproj") {
            available.push_back(it->path().stem().string());
        }
    }
    const std::vector<std::string> preferred = languages.preferredLocalizations(available);
    if (preferred.empty()) {
        return nullptr;
    }
    // Only the first choice is tried: if its file is missing or malformed, the next language is
    // not used instead.
    const fs::path file = resources / (preferred.front() + ".lproj") / "Localizable.strings";
    // Also resets the error code when it succeeds, so an error left by the folder scan does not
    // count against the file. A file of exactly 4 MiB still passes.
    const auto size = fs::file_size(file, error);
    if (error || size > kMaximumTableSize) {
        return nullptr;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Catches a file that could not be opened: the failed open leaves the stream neither good nor
    // at its end.
    if (!in.good() && !in.eof()) {
        return nullptr;
    }
    auto entries = parse(bytes);
    if (!entries) {
        return nullptr;
    }
    return std::make_shared<const BundleStringTable>(*entries);
}

// Finds the text by key alone and ignores the translator's comment. An entry with an empty value
// is returned as an empty text, not as a missing one.
std::optional<std::string> BundleStringTable::lookup(std::string_view key, std::string_view) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace tavit::app::ui
