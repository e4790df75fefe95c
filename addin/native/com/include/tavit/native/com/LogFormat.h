// Compile-time check of the native log's printf-style formats. The OS log takes its arguments out of
// "..." by the conversions of the format, so a conversion that meets an argument of another kind or size
// reads garbage or crashes. LogFormat<Args...> is built from the format literal at compile time and stops
// the build when the format does not fit the arguments, reading the format as the OS log does: an
// optional directive ({public}, {private}, {bool}, {BOOL}), flags, width and precision (a '*' takes an
// int), a length (hh h l ll z j t L) and a conversion (d i u x X o c s p f F e E g G a A, or %%).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavit::native {

enum class LogFormatError : unsigned char {
    None,
    TooFewArguments,
    TooManyArguments,
    UnterminatedDirective,
    UnknownDirective,
    BoolNeedsSignedConversion,  // {bool} and {BOOL} print d and i conversions only
    IncompleteConversion,
    UnknownConversion,
    LengthNotAllowed,
    NeedsInteger,  // of the size the conversion's length names (an int without one)
    NeedsCString,
    NeedsPointer,
    NeedsFloatingPoint,
};

struct LogFormatCheck {
    LogFormatError error = LogFormatError::None;
    std::size_t argument = 0;  // the 1-based number of the argument the check stopped at; 0 when it passed

    constexpr bool ok() const { return error == LogFormatError::None; }
    constexpr bool operator==(const LogFormatCheck&) const = default;
};

namespace log_format_detail {

// What an argument is once "..." has promoted it.
enum class ArgKind : unsigned char { Integer, CString, Pointer, Double, LongDouble, Other };

struct ArgInfo {
    ArgKind kind = ArgKind::Other;
    std::size_t size = 0;
};

template <typename T>
constexpr ArgInfo Describe() {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, float> || std::is_same_v<D, double>) {
        return {ArgKind::Double, sizeof(double)};
    } else if constexpr (std::is_same_v<D, long double>) {
        return {ArgKind::LongDouble, sizeof(long double)};
    } else if constexpr (std::is_integral_v<D>) {
        return {ArgKind::Integer, sizeof(decltype(+std::declval<D>()))};
    } else if constexpr (std::is_enum_v<D>) {
        // An unscoped enumeration is promoted like its underlying type; a scoped one is not an integer.
        if constexpr (std::is_convertible_v<D, std::underlying_type_t<D>>)
            return {ArgKind::Integer, sizeof(decltype(+std::declval<D>()))};
        else
            return {ArgKind::Other, sizeof(D)};
    } else if constexpr (std::is_null_pointer_v<D>) {
        return {ArgKind::Pointer, sizeof(void*)};
    } else if constexpr (std::is_pointer_v<D>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_same_v<Pointee, char>)
            return {ArgKind::CString, sizeof(D)};
        else if constexpr (std::is_function_v<Pointee>)
            return {ArgKind::Other, sizeof(D)};
        else
            return {ArgKind::Pointer, sizeof(D)};
    } else {
        return {ArgKind::Other, sizeof(D)};
    }
}

enum class Length : unsigned char { None, HH, H, L, LL, Z, J, T, BigL };

constexpr std::size_t IntegerSize(Length length) {
    switch (length) {
        case Length::L:
            return sizeof(long);
        case Length::LL:
            return sizeof(long long);
        case Length::Z:
            return sizeof(std::size_t);
        case Length::J:
            return sizeof(std::intmax_t);
        case Length::T:
            return sizeof(std::ptrdiff_t);
        default:
            return sizeof(int);  // hh and h are passed as int too
    }
}

constexpr bool IsOneOf(char c, std::string_view set) {
    return c != '\0' && set.find(c) != std::string_view::npos;
}

constexpr LogFormatCheck Check(std::string_view format, const ArgInfo* args, std::size_t count) {
    using E = LogFormatError;
    std::size_t next = 0;  // the argument the next conversion takes
    // Takes the next argument when `fits` says it may; the failure names the argument it stopped at.
    auto take = [&](auto fits, E otherwise) -> E {
        if (next == count)
            return E::TooFewArguments;
        if (!fits(args[next]))
            return otherwise;
        ++next;
        return E::None;
    };
    auto takeInteger = [&](std::size_t size) -> E {
        return take([size](const ArgInfo& a) { return a.kind == ArgKind::Integer && a.size == size; },
                    E::NeedsInteger);
    };
    auto at = [&](std::size_t k) { return k < format.size() ? format[k] : '\0'; };

    std::size_t i = 0;
    // A width or a precision: digits, or '*' taking an int.
    auto skipCount = [&]() -> E {
        if (at(i) == '*') {
            ++i;
            if (const E e = takeInteger(sizeof(int)); e != E::None)
                return e;
        }
        while (at(i) >= '0' && at(i) <= '9')
            ++i;
        return E::None;
    };

    while (i < format.size()) {
        if (format[i++] != '%')
            continue;
        if (at(i) == '%') {
            ++i;
            continue;
        }

        bool isBool = false;
        if (at(i) == '{') {
            const std::size_t close = format.find('}', i);
            if (close == std::string_view::npos)
                return {E::UnterminatedDirective, next + 1};
            const std::string_view directive = format.substr(i + 1, close - i - 1);
            isBool = directive == "bool" || directive == "BOOL";
            if (!isBool && directive != "public" && directive != "private")
                return {E::UnknownDirective, next + 1};
            i = close + 1;
        }

        while (IsOneOf(at(i), "-+ #0"))
            ++i;
        if (const E e = skipCount(); e != E::None)
            return {e, next + 1};
        if (at(i) == '.') {
            ++i;
            if (const E e = skipCount(); e != E::None)
                return {e, next + 1};
        }

        Length length = Length::None;
        switch (at(i)) {
            case 'h':
                length = at(i + 1) == 'h' ? Length::HH : Length::H;
                break;
            case 'l':
                length = at(i + 1) == 'l' ? Length::LL : Length::L;
                break;
            case 'z':
                length = Length::Z;
                break;
            case 'j':
                length = Length::J;
                break;
            case 't':
                length = Length::T;
                break;
            case 'L':
                length = Length::BigL;
                break;
            default:
                break;
        }
        i += length == Length::HH || length == Length::LL ? 2 : length == Length::None ? 0 : 1;

        const char conversion = at(i);
        if (conversion == '\0')
            return {E::IncompleteConversion, next + 1};
        ++i;
        if (isBool && conversion != 'd' && conversion != 'i')
            return {E::BoolNeedsSignedConversion, next + 1};

        E error = E::None;
        if (IsOneOf(conversion, "diuxXo")) {
            error = length == Length::BigL ? E::LengthNotAllowed : takeInteger(IntegerSize(length));
        } else if (conversion == 'c') {
            error = length != Length::None ? E::LengthNotAllowed : takeInteger(sizeof(int));
        } else if (conversion == 's') {
            error = length != Length::None
                        ? E::LengthNotAllowed
                        : take([](const ArgInfo& a) { return a.kind == ArgKind::CString; }, E::NeedsCString);
        } else if (conversion == 'p') {
            auto isPointer = [](const ArgInfo& a) {
                return a.kind == ArgKind::Pointer || a.kind == ArgKind::CString;
            };
            error = length != Length::None ? E::LengthNotAllowed : take(isPointer, E::NeedsPointer);
        } else if (IsOneOf(conversion, "fFeEgGaA")) {
            // 'l' changes nothing for these; 'L' takes a long double.
            const ArgKind wanted = length == Length::BigL ? ArgKind::LongDouble : ArgKind::Double;
            auto isFloating = [wanted](const ArgInfo& a) { return a.kind == wanted; };
            error = length != Length::None && length != Length::L && length != Length::BigL
                        ? E::LengthNotAllowed
                        : take(isFloating, E::NeedsFloatingPoint);
        } else {
            error = E::UnknownConversion;
        }
        if (error != E::None)
            return {error, next + 1};
    }
    if (next != count)
        return {E::TooManyArguments, next + 1};
    return {};
}

// Never defined: reaching it while a format is checked at compile time stops the build, and the
// diagnostic quotes the line naming the problem.
void LogFormatDoesNotFitItsArguments(const char* problem);

consteval void Report(const LogFormatCheck& check) {
    using E = LogFormatError;
    switch (check.error) {
        case E::None:
            return;
        case E::TooFewArguments:
            return LogFormatDoesNotFitItsArguments("a conversion has no argument left");
        case E::TooManyArguments:
            return LogFormatDoesNotFitItsArguments("more arguments than conversions");
        case E::UnterminatedDirective:
            return LogFormatDoesNotFitItsArguments("a %{ directive has no closing brace");
        case E::UnknownDirective:
            return LogFormatDoesNotFitItsArguments("directive is not public, private, bool or BOOL");
        case E::BoolNeedsSignedConversion:
            return LogFormatDoesNotFitItsArguments("%{bool} and %{BOOL} take d or i only");
        case E::IncompleteConversion:
            return LogFormatDoesNotFitItsArguments("the format ends inside a conversion");
        case E::UnknownConversion:
            return LogFormatDoesNotFitItsArguments("unknown conversion character");
        case E::LengthNotAllowed:
            return LogFormatDoesNotFitItsArguments("length modifier not allowed on this conversion");
        case E::NeedsInteger:
            return LogFormatDoesNotFitItsArguments("argument is not an integer of the conversion's size");
        case E::NeedsCString:
            return LogFormatDoesNotFitItsArguments("%s argument is not a C string");
        case E::NeedsPointer:
            return LogFormatDoesNotFitItsArguments("%p argument is not an object pointer");
        case E::NeedsFloatingPoint:
            return LogFormatDoesNotFitItsArguments("argument is not a floating-point value of that size");
    }
}

}  // namespace log_format_detail

// Checks `format` against arguments of the given types as they reach "...".
template <typename... Args>
constexpr LogFormatCheck CheckLogFormat(std::string_view format) {
    constexpr log_format_detail::ArgInfo args[sizeof...(Args) + 1] = {log_format_detail::Describe<Args>()...};
    return log_format_detail::Check(format, args, sizeof...(Args));
}

// A format literal checked against Args. Taken as LogFormat<std::type_identity_t<Args>...> by a function
// that deduces Args from its other parameters, so the literal converts at compile time or not at all.
template <typename... Args>
class LogFormat {
  public:
    template <std::size_t N>
    consteval LogFormat(const char (&format)[N]) : format_(format) {  // NOLINT(google-explicit-constructor)
        log_format_detail::Report(CheckLogFormat<Args...>(format));
    }

    constexpr const char* c_str() const { return format_; }

  private:
    const char* format_;
};

}  // namespace tavit::native
