/*
 * Turns bytes in a named encoding into UTF-8, and looks up the name ICU itself uses for an
 * encoding. Both entry points open their own converter behind the same name check, and the smart
 * pointer closes it on every way out. Decoding goes in pieces: ICU fills a fixed buffer with
 * UTF-16 units, the strict utf16_to_utf8 converts them, and the result grows until the input ends
 * or the byte limit would be passed.
 */
#include "tavit/text/Charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "tavit/text/Codec.h"

namespace tavit::platform::text {

namespace {

struct CloseConverter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// A name ICU would look up as one encoding's: ICU opens its default converter for an empty name and reads
// options after a comma, neither of which a caller naming an encoding means.
bool names_one_encoding(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // NUL is refused along with the comma, so the C string made from the name later is never
        // cut short.
        if (!alphanumeric && c != '.' && c != '_' && c != '-' && c != ':') {
            return false;
        }
    }
    return true;
}

Converter open_converter(std::string_view name) {
    if (!names_one_encoding(name)) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(std::string(name).c_str(), &status));
    return U_FAILURE(status) ? nullptr : std::move(converter);
}

}  // namespace

std::optional<std::string> charset_name(std::string_view name) {
    const Converter converter = open_converter(name);
    if (!converter) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const char* known = ucnv_getName(converter.get(), &status);
    if (U_FAILURE(status) || known == nullptr) {
        return std::nullopt;
    }
    return std::string(known);
}

platform::Result<std::string, CharsetError> decode_charset(std::string_view bytes, std::string_view name,
                                                           std::size_t most_bytes) {
    const Converter converter = open_converter(name);
    if (!converter) {
        return fail(CharsetError::unknown);
    }
    UErrorCode status = U_ZERO_ERROR;
    // Unmapped bytes end the decoding instead of becoming U+FFFD.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("Unable to set up the decoder: ") + u_errorName(status));
    }
    std::string decoded;
    decoded.reserve(std::min(bytes.size(), most_bytes));
    std::array<char16_t, 8192> units{};
    const char* source = bytes.data();
    const char* const end = source + bytes.size();
    // A high surrogate that ended the last piece, kept for the low one that starts the next.
    std::size_t carried = 0;
    for (;;) {
        char16_t* target = units.data() + carried;
        // The overflow of the last round must be cleared, because ICU calls do nothing when handed
        // a failed status.
        status = U_ZERO_ERROR;
        // Each call is given all the remaining input, hence the flush flag: a sequence cut off at
        // the end is an error, not something to wait on.
        ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, end, nullptr, true,
                       &status);
        const bool more = status == U_BUFFER_OVERFLOW_ERROR;
        if (U_FAILURE(status) && !more) {
            return fail(CharsetError::undecodable);
        }
        auto count = static_cast<std::size_t>(target - units.data());
        // With 8192 units written and 0xD83D last, carried is 1 and count drops to 8191;
        // converting that half pair would be refused as unpaired.
        carried = more && count > 0 && U16_IS_LEAD(units[count - 1]) ? 1 : 0;
        count -= carried;
        const auto piece = utf16_to_utf8(std::u16string_view(units.data(), count));
        if (!piece) {
            return fail(CharsetError::undecodable);
        }
        // The subtraction cannot wrap, since decoded never grows past most_bytes.
        if (piece->size() > most_bytes - decoded.size()) {
            return fail(CharsetError::too_long);
        }
        decoded.append(*piece);
        if (!more) {
            return decoded;
        }
        // Moved only after the conversion, which still reads units[0]; count is now the index of
        // the held-back surrogate.
        if (carried != 0) {
            units[0] = units[count];
        }
    }
}

}  // namespace tavit::platform::text
