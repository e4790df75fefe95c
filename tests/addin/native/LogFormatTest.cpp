/*
 * Checks the two halves of the log's format handling: that accepted formats produce the expected
 * text, and that CheckLogFormat refuses those whose arguments don't fit. The first test sends
 * messages through NATIVE_LOG_ERROR and reads them back from the capture held by the fixture. The
 * second calls the check directly with argument types alone, since a mismatch in the macro would
 * stop the build. Each refusal is compared by its kind and by the argument it blames.
 */
#include "tavit/native/com/LogFormat.h"

#include <gmock/gmock.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "NativeFixture.h"
#include "tavit/automation/Automation.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native::testing {
namespace {

using ::testing::ElementsAre;
using E = LogFormatError;

using LogFormatTest = NativeTest;

// Every form the OS log reads, through the checked macro, writes what the log makes of it.
TEST_F(LogFormatTest, AcceptedFormsWriteAsTheOsLogReadsThem) {
    const std::string text = "text";
    char buffer[] = "buffer";
    int object = 0;
    const HRESULT hr = E_FAIL;
    const std::size_t size = 7;
    // 2 to the power 40 needs more than 32 bits, so a reader that took only half of the argument
    // would not print 1099511627776.
    const std::uint64_t id = 1ull << 40;
    const long double quarter = 0.25L;

    // Only the argument marked private is replaced by <private>; a plain %s prints its text here
    // just as a public one does.
    NATIVE_LOG_ERROR(g_log_app, "%{public}s|%{private}s|%s|%s", text.c_str(), "secret", buffer, "literal");
    // The two boolean directives print different words: bool gives true or false, while BOOL gives
    // NO for false. The character 'A' is promoted to int and prints as 65.
    NATIVE_LOG_ERROR(g_log_app, "%{bool}d %{BOOL}d %{bool}i %d %i 0x%X %{private}d", true, false, 1, hr, 'A',
                     static_cast<unsigned>(hr), 5);
    // Values are chosen to show the conversion at work: 255 in %x gives ff and 8 in %o gives 10.
    // The short and the unsigned char arrive promoted to int, and the h and hh lengths narrow them
    // again.
    NATIVE_LOG_ERROR(g_log_app, "%u %x %o %hd %hhu %lu %llu %zu %ld %lld %jd %td", 1u, 255, 8,
                     static_cast<short>(-2), static_cast<unsigned char>(3), id, 2ull, size, -4l, -5ll,
                     static_cast<std::intmax_t>(6), static_cast<std::ptrdiff_t>(-7));
    // A bare nullptr is accepted like a typed null pointer, and both print 0x0. The address of
    // object changes between runs, so its expected text is made with Fmt.
    NATIVE_LOG_ERROR(g_log_app, "%p|%p|%p", static_cast<void*>(nullptr), nullptr, &object);
    NATIVE_LOG_ERROR(g_log_app, "%.1f %lf %e %g %Lf", 1.5f, 2.5, 300.0, 0.5, quarter);
    // Each * takes an int argument of its own before the value: 4 and 42 give "  42", while 5, 3
    // and "abcdef" give three letters padded on the right to width five. %% takes no argument. The
    // unscoped enum value passes as an integer.
    NATIVE_LOG_ERROR(g_log_app, "[%*d] [%-*.*s] %c 100%% %d", 4, 42, 5, 3, "abcdef", 'x', ppLayoutBlank);

    EXPECT_THAT(
        Log("application"),
        ElementsAre("text|<private>|buffer|literal",
                    "true NO true " + std::to_string(hr) + " 65 0x80004005 <private>",
                    "1 ff 10 -2 3 1099511627776 2 7 -4 -5 6 -7",
                    Fmt("0x0|0x0|%p", static_cast<void*>(&object)), "1.5 2.500000 3.000000e+02 0.5 0.250000",
                    "[  42] [abc  ] x 100% " + std::to_string(ppLayoutBlank)));
}

// A format and argument types that must be refused, with the error and the argument number
// expected.
struct Rejected {
    const char* what;
    LogFormatCheck check;
    LogFormatCheck expected;
};

// A scoped enum doesn't convert to int by itself, so %d refuses it although it accepts
// ppLayoutBlank above.
enum class Scoped { Value };
using FunctionPointer = void (*)();

TEST(LogFormatCheck, RejectsWhatTheLogWouldMisread) {
    // Argument numbers start at 1 and count arguments, not characters. A * counts too: in "%*d" it
    // takes the first argument, so text there is blamed as argument 1. With too few arguments the
    // number is that of the missing one ("%d of %d" with one int gives 2); with too many it is the
    // first left over.
    const Rejected cases[] = {
        {"64-bit count for %d", CheckLogFormat<std::size_t>("%d"), {E::NeedsInteger, 1}},
        {"int for %ld", CheckLogFormat<int>("n=%ld"), {E::NeedsInteger, 1}},
        {"double for %u", CheckLogFormat<double>("%u"), {E::NeedsInteger, 1}},
        {"scoped enum for %d", CheckLogFormat<Scoped>("%d"), {E::NeedsInteger, 1}},
        {"text for a * width", CheckLogFormat<const char*, int>("%*d"), {E::NeedsInteger, 1}},
        {"int for %s", CheckLogFormat<int>("%s"), {E::NeedsCString, 1}},
        {"string object for %{public}s",
         CheckLogFormat<const char*, std::string>("%{public}s and %{public}s"),
         {E::NeedsCString, 2}},
        {"unsigned char pointer for %s", CheckLogFormat<const unsigned char*>("%s"), {E::NeedsCString, 1}},
        {"int for %p", CheckLogFormat<int>("%p"), {E::NeedsPointer, 1}},
        {"function pointer for %p", CheckLogFormat<FunctionPointer>("%p"), {E::NeedsPointer, 1}},
        {"int for %f", CheckLogFormat<int>("%f"), {E::NeedsFloatingPoint, 1}},
        {"double for %Lf", CheckLogFormat<double>("%Lf"), {E::NeedsFloatingPoint, 1}},
        {"no argument left", CheckLogFormat<int>("%d of %d"), {E::TooFewArguments, 2}},
        {"argument left over", CheckLogFormat<int, int>("%d"), {E::TooManyArguments, 2}},
        {"argument without conversion", CheckLogFormat<int>("100%%"), {E::TooManyArguments, 1}},
        {"misspelt directive", CheckLogFormat<const char*>("%{pubic}s"), {E::UnknownDirective, 1}},
        {"directive never closed", CheckLogFormat<const char*>("%{public s"), {E::UnterminatedDirective, 1}},
        {"bool on %s", CheckLogFormat<const char*>("%{bool}s"), {E::BoolNeedsSignedConversion, 1}},
        {"bool on %u", CheckLogFormat<unsigned>("%{BOOL}u"), {E::BoolNeedsSignedConversion, 1}},
        {"format ends in a conversion", CheckLogFormat<int>("%l"), {E::IncompleteConversion, 1}},
        {"unknown conversion", CheckLogFormat<int*>("%n"), {E::UnknownConversion, 1}},
        {"wide text", CheckLogFormat<const char*>("%ls"), {E::LengthNotAllowed, 1}},
        {"long double length on %d", CheckLogFormat<long long>("%Ld"), {E::LengthNotAllowed, 1}},
        {"length on %p", CheckLogFormat<void*>("%lp"), {E::LengthNotAllowed, 1}},
    };
    for (const Rejected& c : cases) {
        EXPECT_EQ(c.check.error, c.expected.error) << c.what;
        EXPECT_EQ(c.check.argument, c.expected.argument) << c.what;
    }
    // The same checks hold at compile time, where the macro makes them.
    static_assert(CheckLogFormat<std::size_t>("%d").error == E::NeedsInteger);
    // The accepted case is needed beside the refusal, or a check that refused everything would
    // satisfy this test.
    static_assert(CheckLogFormat<HRESULT, unsigned, const char*>("hr=%d 0x%X %{public}s").ok());
}

}  // namespace
}  // namespace tavit::native::testing
