/*
 * Checks Result, which holds either a value or an error, through a small digit parser and a few
 * directly built results. Successes come from returning a plain value and failures from fail, and
 * the tests then read both sides, including by moving. They also cover what value() throws on a
 * failure, which depends on the error type.
 */
#include "tavit/result/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavit::platform {
namespace {

enum class ParseError { empty, not_a_number };

struct DiskFull {
    std::string path;
};

// This overload decides what value() throws for a DiskFull failure. ParseError has no such
// overload here, so its failures throw BadResultAccess instead.
[[noreturn]] void throw_error(const DiskFull& error) {
    throw std::runtime_error("disk full: " + error.path);
}

Result<int, ParseError> parse(const std::string& text) {
    // The empty text needs its own check first: the digit search finds nothing wrong in it, and
    // std::stoi would then throw instead of returning an error.
    if (text.empty())
        return fail(ParseError::empty);
    if (text.find_first_not_of("0123456789") != std::string::npos)
        return fail(ParseError::not_a_number);
    return std::stoi(text);
}

TEST(ResultTest, HoldsEitherTheValueOrTheError) {
    struct Case {
        const char* text;
        bool ok;
        int value;
        ParseError error;
    } cases[] = {
        {"42", true, 42, {}}, {"", false, 0, ParseError::empty}, {"4x", false, 0, ParseError::not_a_number}};
    // For "42" the error field is only a filler and is not compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parse(c.text);
        ASSERT_EQ(result.has_value(), c.ok);
        EXPECT_EQ(static_cast<bool>(result), c.ok);
        if (c.ok) {
            EXPECT_EQ(*result, c.value);
            EXPECT_EQ(result.value(), c.value);
        } else {
            EXPECT_EQ(result.error(), c.error);
            EXPECT_THROW((void)result.value(), BadResultAccess);
        }
        EXPECT_EQ(result.value_or(-1), c.ok ? c.value : -1);
    }
}

TEST(ResultTest, ValueOfAFailureThrowsWhatItsErrorTypeThrows) {
    const Result<std::string, DiskFull> full = fail(DiskFull{"/tmp/a"});
    try {
        (void)full.value();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full: /tmp/a");
    }
    const Result<void, DiskFull> failedStep = fail(DiskFull{"/tmp/b"});
    EXPECT_THROW(failedStep.value(), std::runtime_error);
    // A Result<void> built without arguments is a success, since there is no value to supply.
    const Result<void, DiskFull> step;
    EXPECT_TRUE(step.has_value());
    EXPECT_NO_THROW(step.value());
}

TEST(ResultTest, MovesValuesAndErrorsOut) {
    Result<std::unique_ptr<int>, std::string> owned = std::make_unique<int>(7);
    // A unique_ptr cannot be copied, so the result must be moved from to give up its value.
    std::unique_ptr<int> taken = std::move(owned).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 7);

    // Value and error of one type stay apart: only `fail` makes a failure.
    Result<std::string, std::string> failed = fail(std::string("no route"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(std::move(failed).error(), "no route");
    const Result<std::string, std::string> message = std::string("hello");
    EXPECT_EQ(*message, "hello");
    EXPECT_EQ(message->size(), 5u);
}

}  // namespace
}  // namespace tavit::platform
