// The OS log's printf-style messages with the log's privacy directives.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tavit/oslog/OsLog.h"

namespace tavit::platform::oslog {

namespace {

// Appends one conversion, formatted by snprintf with the given (directive-free) specification.
template <typename T>
void AppendFormatted(std::string& out, const std::string& spec, T value) {
    // snprintf returns the length the whole text needs, without the terminator. Up to 127 the
    // stack buffer holds all of it; 128 already means the copy was cut to make room for the
    // terminator.
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    // A negative return is a formatting error: nothing is appended, and the caller goes on with
    // the next conversion.
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof buffer) {
        // Appending by length keeps a zero byte that `%c` may have written; appending as a C
        // string would stop there.
        out.append(buffer, static_cast<size_t>(n));
        return;
    }
    // Second pass for long text: a length of 200 takes a buffer of 201, and the terminator is left
    // out of the append.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

}  // namespace

// Walks the format by hand, since snprintf does not know `%{...}`. Each conversion is rebuilt in
// `spec` without its directive, its argument is read with the type the length modifier asks for,
// and AppendFormatted prints it: `%{public}08x` with 255 becomes `%08llx` and gives `000000ff`. A
// null format gives an empty string.
std::string FormatOsLogMessage(const char* format, va_list args) {
    std::string out;
    if (!format)
        return out;
    // The form loggers use for a line they have formatted themselves: the text as it is.
    if (std::strcmp(format, "%{public}s") == 0) {
        va_list ap;
        // Reading from a copy leaves the caller's list where it was; each va_copy needs its own
        // va_end.
        va_copy(ap, args);
        const char* text = va_arg(ap, const char*);
        va_end(ap);
        out.assign(text ? text : "(null)");
        return out;
    }
    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            // Literal text is copied as one run up to the next `%`, or to the end, and never goes
            // through snprintf.
            const char* next = std::strchr(p, '%');
            size_t len = next ? static_cast<size_t>(next - p) : std::strlen(p);
            out.append(p, len);
            p += len;
            continue;
        }
        ++p;  // past '%'
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        std::string directive;
        if (*p == '{') {
            const char* close = std::strchr(p, '}');
            if (!close)
                break;  // malformed: stop formatting
            // The braces are left out: `{private}` gives `private`.
            directive.assign(p + 1, close);
            p = close + 1;
        }
        std::string spec = "%";
        // The test of `*p` must come first: strchr also finds the terminator of its set, so
        // without it a format ending in flags would be read past its end.
        while (*p && std::strchr("-+ #0", *p))
            spec.push_back(*p++);
        if (*p == '*') {
            // A `*` width is an argument that stands before the value, so it has to be taken here
            // to keep the list in step. 8 gives `%8`; -8 gives `%-8`, which is left alignment, as
            // in printf.
            spec += std::to_string(va_arg(ap, int));
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            spec.push_back(*p++);
        if (*p == '.') {
            spec.push_back(*p++);
            if (*p == '*') {
                // Taken after the width and before the value: `%*.*f` with 8, 2 and 3.14159 builds
                // `%8.2f`.
                spec += std::to_string(va_arg(ap, int));
                ++p;
            }
            while (*p >= '0' && *p <= '9')
                spec.push_back(*p++);
        }
        // The length modifier is not copied into `spec`. It picks the type for va_arg; integers
        // are then widened to 64 bits or more and printed with `ll`.
        enum class Length { None, H, HH, L, LL, Z, J, T, BigL } length = Length::None;
        if (*p == 'h') {
            ++p;
            length = Length::H;
            if (*p == 'h') {
                ++p;
                length = Length::HH;
            }
        } else if (*p == 'l') {
            ++p;
            length = Length::L;
            if (*p == 'l') {
                ++p;
                length = Length::LL;
            }
        } else if (*p == 'z') {
            ++p;
            length = Length::Z;
        } else if (*p == 'j') {
            ++p;
            length = Length::J;
        } else if (*p == 't') {
            ++p;
            length = Length::T;
        } else if (*p == 'L') {
            ++p;
            length = Length::BigL;
        }
        const char conv = *p;
        // The format ends inside a conversion: `100%` gives `100`. The break leaves the loop, so
        // va_end still runs.
        if (!conv)
            break;
        ++p;
        const bool isPrivate = directive == "private";
        const bool isBool = directive == "bool" || directive == "BOOL";
        switch (conv) {
            case 'd':
            case 'i': {
                long long v;
                switch (length) {
                    case Length::L:
                        v = va_arg(ap, long);
                        break;
                    case Length::LL:
                        v = va_arg(ap, long long);
                        break;
                    case Length::Z:
                        // A signed value passed for `%zd` survives the round trip: -1 is read as
                        // the largest size_t and converts back to -1.
                        v = static_cast<long long>(va_arg(ap, size_t));
                        break;
                    case Length::J:
                        v = static_cast<long long>(va_arg(ap, intmax_t));
                        break;
                    case Length::T:
                        v = static_cast<long long>(va_arg(ap, ptrdiff_t));
                        break;
                    default:
                        // Variadic calls promote char and short to int, so the `h` and `hh` forms
                        // are read as int too and narrowed below.
                        v = va_arg(ap, int);
                        break;
                }
                // Narrowing as printf does: `%hhd` with 300 prints 44.
                if (length == Length::H)
                    v = static_cast<short>(v);
                if (length == Length::HH)
                    v = static_cast<signed char>(v);
                if (isBool) {
                    out += (directive == "BOOL") ? (v ? "YES" : "NO") : (v ? "true" : "false");
                } else if (isPrivate) {
                    // The argument has already been read, so hiding a value does not shift the
                    // ones after it.
                    out += "<private>";
                } else {
                    AppendFormatted(out, spec + "lld", v);
                }
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                unsigned long long v;
                switch (length) {
                    case Length::L:
                        v = va_arg(ap, unsigned long);
                        break;
                    case Length::LL:
                        v = va_arg(ap, unsigned long long);
                        break;
                    case Length::Z:
                        v = va_arg(ap, size_t);
                        break;
                    case Length::J:
                        v = va_arg(ap, uintmax_t);
                        break;
                    case Length::T:
                        v = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t));
                        break;
                    default:
                        // Read as unsigned int before widening, so -1 under `%x` prints eight f
                        // digits and not sixteen.
                        v = va_arg(ap, unsigned int);
                        break;
                }
                if (length == Length::H)
                    v = static_cast<unsigned short>(v);
                if (length == Length::HH)
                    v = static_cast<unsigned char>(v);
                if (isPrivate) {
                    out += "<private>";
                } else {
                    AppendFormatted(out, spec + "ll" + conv, v);
                }
                break;
            }
            case 'c': {
                int v = va_arg(ap, int);
                if (isPrivate) {
                    out += "<private>";
                } else {
                    AppendFormatted(out, spec + "c", v);
                }
                break;
            }
            case 's': {
                const char* v = va_arg(ap, const char*);
                if (isPrivate) {
                    out += "<private>";
                } else {
                    // A null pointer under `%s` is undefined for snprintf, hence the substitute,
                    // which still obeys the width and precision in `spec`.
                    AppendFormatted(out, spec + "s", v ? v : "(null)");
                }
                break;
            }
            case 'p': {
                void* v = va_arg(ap, void*);
                if (isPrivate) {
                    out += "<private>";
                } else if (!v) {
                    AppendFormatted(out, spec + "s", "0x0");  // as the platform prints a null pointer
                } else {
                    AppendFormatted(out, spec + "p", v);
                }
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                if (length == Length::BigL) {
                    long double v = va_arg(ap, long double);
                    if (isPrivate) {
                        out += "<private>";
                    } else {
                        AppendFormatted(out, spec + "L" + conv, v);
                    }
                } else {
                    // Float arguments are promoted to double, and `l` changes nothing here; only
                    // `L` reads a long double.
                    double v = va_arg(ap, double);
                    if (isPrivate) {
                        out += "<private>";
                    } else {
                        AppendFormatted(out, spec + conv, v);
                    }
                }
                break;
            }
            default:
                // Unknown conversion: keep it as written; no argument is consumed.
                out += spec;
                out.push_back(conv);
                break;
        }
    }
    va_end(ap);
    return out;
}

std::string FormatOsLogMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // `args` is a va_list, so this picks the overload above and not this variadic one again.
    std::string s = FormatOsLogMessage(format, args);
    va_end(args);
    return s;
}

}  // namespace tavit::platform::oslog
