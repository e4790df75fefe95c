// How a document's bytes become its text: the encoding found as XML finds it (a byte-order mark, the form
// of "<?xml" in the first bytes, then the declaration read in that form), the bytes decoded in it, and the
// line ends made those XML reads.
#include <algorithm>
#include <cstdint>

#include "tavit/text/Charset.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"
#include "tavit/xml/XmlDocument.h"

namespace tavit::platform::xml {

namespace {

using namespace std::string_view_literals;

// The forms a document's first bytes take, with the converter each is read in when the declaration names
// the encoding only by its family ("UTF-16") or not at all.
enum class Form { utf8, utf16le, utf16be, utf32le, utf32be, ebcdic };

struct Start {
    Form form;
    // The length of the byte-order mark; 0 without one.
    std::size_t mark;
};

Start start_of(std::string_view bytes) {
    constexpr struct {
        std::string_view first;
        Start start;
    } kStarts[] = {
        {"\xEF\xBB\xBF"sv, {Form::utf8, 3}},
        {"\x00\x00\xFE\xFF"sv, {Form::utf32be, 4}},
        {"\xFF\xFE\x00\x00"sv, {Form::utf32le, 4}},
        {"\xFE\xFF"sv, {Form::utf16be, 2}},
        {"\xFF\xFE"sv, {Form::utf16le, 2}},
        // "<" or "<?" without a mark.
        {"\x00\x00\x00\x3C"sv, {Form::utf32be, 0}},
        {"\x3C\x00\x00\x00"sv, {Form::utf32le, 0}},
        {"\x00\x3C\x00\x3F"sv, {Form::utf16be, 0}},
        {"\x3C\x00\x3F\x00"sv, {Form::utf16le, 0}},
        {"\x4C\x6F\xA7\x94"sv, {Form::ebcdic, 0}},
    };
    for (const auto& known : kStarts) {
        if (bytes.starts_with(known.first)) {
            return known.start;
        }
    }
    return {Form::utf8, 0};
}

std::string_view name_of(Form form) {
    switch (form) {
        case Form::utf8:
            return "UTF-8";
        case Form::utf16le:
            return "UTF-16LE";
        case Form::utf16be:
            return "UTF-16BE";
        case Form::utf32le:
            return "UTF-32LE";
        case Form::utf32be:
            return "UTF-32BE";
        case Form::ebcdic:
            return "IBM037";  // its characters of a declaration are those of every EBCDIC page
    }
    return "UTF-8";
}

// The family a declared encoding must belong to in each form, as ICU names its members.
bool belongs_to(Form form, std::string_view known) {
    switch (form) {
        case Form::utf8:
            return known == "UTF-8";
        case Form::utf16le:
        case Form::utf16be:
            return known.starts_with("UTF-16");
        case Form::utf32le:
        case Form::utf32be:
            return known.starts_with("UTF-32");
        case Form::ebcdic:
            return true;
    }
    return false;
}

// As many characters as any declaration the documents here begin with takes.
constexpr std::size_t kDeclarationWindow = 1024;

// The bytes of one character of a declaration in each form.
std::size_t unit_width(Form form) {
    switch (form) {
        case Form::utf16le:
        case Form::utf16be:
            return 2;
        case Form::utf32le:
        case Form::utf32be:
            return 4;
        default:
            return 1;
    }
}

// The first characters of the document read in its form's converter, enough to read its declaration: ASCII
// as ASCII, anything past it as a character no declaration holds.
std::string declaration_window(std::string_view body, Form form) {
    const std::size_t width = unit_width(form);
    if (form == Form::utf8) {
        return std::string(body.substr(0, kDeclarationWindow));
    }
    if (form == Form::ebcdic) {
        return text::decode_charset(body.substr(0, kDeclarationWindow), name_of(form), 4 * kDeclarationWindow)
            .value_or(std::string());
    }
    const bool big_endian = form == Form::utf16be || form == Form::utf32be;
    std::string window;
    for (std::size_t at = 0; at + width <= body.size() && window.size() < kDeclarationWindow; at += width) {
        std::uint32_t unit = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const auto byte = static_cast<unsigned char>(body[at + (big_endian ? k : width - 1 - k)]);
            unit = unit << 8 | byte;
        }
        window.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x7F');
    }
    return window;
}

bool is_xml_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Declaration {
    // Through its "?>"; 0 when the text begins with no complete declaration.
    std::size_t length = 0;
    std::optional<std::string_view> encoding;
};

// The XML declaration at the start of `text`, its pseudo-attributes read as the parser reads them (a name,
// blanks, '=', blanks, a quoted value). One that breaks off is none: the parser refuses it.
Declaration declaration_of(std::string_view text) {
    if (!text.starts_with("<?xml") || text.size() < 6 || !is_xml_blank(text[5])) {
        return {};
    }
    std::size_t at = 5;
    const auto skip_blanks = [&] {
        while (at < text.size() && is_xml_blank(text[at])) {
            ++at;
        }
    };
    std::optional<std::string_view> encoding;
    for (;;) {
        skip_blanks();
        if (text.substr(at).starts_with("?>")) {
            return {at + 2, encoding};
        }
        const std::size_t name = at;
        while (at < text.size() && is_letter(text[at])) {
            ++at;
        }
        const std::string_view written = text.substr(name, at - name);
        skip_blanks();
        if (written.empty() || at >= text.size() || text[at] != '=') {
            return {};
        }
        ++at;
        skip_blanks();
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
            return {};
        }
        const std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) {
            return {};
        }
        if (written == "encoding") {
            encoding = text.substr(at + 1, close - at - 1);
        }
        at = close + 1;
    }
}

bool is_utf8_name(std::string_view name) {
    return name.size() == 5 && std::equal(name.begin(), name.end(), "utf-8", [](char c, char lower) {
               return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
           });
}

// The text with each CR LF pair and each lone CR as LF.
std::string with_xml_line_ends(std::string_view text) {
    std::string ends;
    ends.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t cr = text.find('\r', at);
        if (cr == std::string_view::npos) {
            ends.append(text.substr(at));
            return ends;
        }
        ends.append(text.substr(at, cr - at)).push_back('\n');
        at = cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }
}

// A name from the document as an error shows it: UTF-8, not too long.
std::string shown(std::string_view name) {
    return text::quote(text::utf8_lenient(name), 64);
}

std::string message_of(XmlEncodingError::Kind kind, const std::string& encoding, std::size_t most_bytes) {
    switch (kind) {
        case XmlEncodingError::Kind::unknown:
            return "The document declares the encoding " + encoding + ", which this system cannot decode.";
        case XmlEncodingError::Kind::undecodable:
            return "The document's bytes do not decode as " + encoding + ".";
        case XmlEncodingError::Kind::too_long:
            return "The document is longer than " + std::to_string(most_bytes) + " bytes once decoded from " +
                   encoding + ".";
    }
    return "The document's bytes are not text.";
}

}  // namespace

XmlEncodingError::XmlEncodingError(Kind kind, std::string encoding, std::size_t most_bytes)
    : XmlError(message_of(kind, shown(encoding), most_bytes)), kind_(kind), encoding_(shown(encoding)) {}

XmlText XmlText::decode(std::string_view bytes, std::size_t most_bytes) {
    using Kind = XmlEncodingError::Kind;
    const Start start = start_of(bytes);
    const std::string_view body = bytes.substr(start.mark);
    const std::string window = declaration_window(body, start.form);
    const Declaration declaration = declaration_of(window);
    if (start.form == Form::ebcdic && !declaration.encoding) {
        throw XmlEncodingError(Kind::unknown, "EBCDIC");
    }
    const std::string encoding(declaration.encoding.value_or(name_of(start.form)));

    // ICU's name of the declared encoding, looked up only for names other than "utf-8".
    std::optional<std::string> known;
    if (declaration.encoding) {
        known = is_utf8_name(encoding) ? std::optional<std::string>("UTF-8") : text::charset_name(encoding);
        if (!known) {
            throw XmlEncodingError(Kind::unknown, encoding);
        }
    }
    XmlText text;
    if (start.form == Form::utf8 && (!known || *known == "UTF-8")) {
        // UTF-8, the text of nearly every document: checked, and copied only to change its line ends. It is
        // never longer than the bytes, which whoever read them has bounded.
        if (!text::is_valid_utf8(body)) {
            throw XmlEncodingError(Kind::undecodable, encoding);
        }
        text.view_ = body;
    } else {
        if (!known) {
            known = name_of(start.form);
        }
        if ((start.form != Form::utf8 || start.mark > 0) && !belongs_to(start.form, *known)) {
            throw XmlEncodingError(Kind::undecodable, encoding);
        }
        // In UTF-16 and UTF-32 the family's own name leaves the byte order to the form of the first bytes.
        const bool by_family = start.form != Form::utf8 && (*known == "UTF-16" || *known == "UTF-32");
        const std::string converter(by_family ? name_of(start.form) : *known);
        // An encoding that reads the declaration otherwise is not the one it is written in: found from the
        // declaration's bytes alone, before the whole is decoded into text it does not hold.
        if (declaration.length > 0) {
            const auto declared =
                text::decode_charset(body.substr(0, declaration.length * unit_width(start.form)), converter,
                                     4 * kDeclarationWindow);
            if (!declared || *declared != std::string_view(window).substr(0, declaration.length)) {
                throw XmlEncodingError(Kind::undecodable, encoding);
            }
        }
        auto decoded = text::decode_charset(body, converter, most_bytes);
        if (!decoded) {
            throw XmlEncodingError(
                decoded.error() == text::CharsetError::too_long ? Kind::too_long : Kind::undecodable,
                encoding, most_bytes);
        }
        text.owned_ = std::move(*decoded);
    }
    if (text.utf8().find('\0') != std::string_view::npos) {
        throw XmlEncodingError(Kind::undecodable, encoding);
    }
    if (text.utf8().find('\r') != std::string_view::npos) {
        text.owned_ = with_xml_line_ends(text.utf8());
    }
    return text;
}

}  // namespace tavit::platform::xml
