/*
 * Checks that a null function pointer and an empty std::function are refused at construction with
 * std::invalid_argument, and that an accepted function can be called, copied and used as a
 * std::function.
 */
#include "tavit/functional/RequiredFunction.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tavit::platform {
namespace {

int twice(int value) {
    return 2 * value;
}

TEST(RequiredFunction, AnEmptyFunctionIsRefusedWhereItIsHandedOver) {
    using Doubling = RequiredFunction<int(int)>;
    int (*none)(int) = nullptr;
    EXPECT_THROW(Doubling{none}, std::invalid_argument);
    EXPECT_THROW(Doubling{std::function<int(int)>()}, std::invalid_argument);

    const Doubling fromPointer = &twice;
    const Doubling fromLambda = [](int value) { return value + value; };
    const Doubling copied = fromLambda;
    EXPECT_EQ(fromPointer(21), 42);
    EXPECT_EQ(copied(4), 8);
    // Should the conversion make a temporary, the const reference keeps it alive for the call.
    const std::function<int(int)>& plain = fromPointer;
    EXPECT_EQ(plain(5), 10);
}

}  // namespace
}  // namespace tavit::platform
