/*
 * Checks how 32-bit result codes turn into printed names and enum cases. One table of named codes
 * drives both directions: each code must print its name and hex digits, map to a case and come
 * back unchanged from that case. Codes outside the table must print as HR_UNKNOWN and map to no
 * case. The remaining tests cover literals, streams, the sign rule and agreement with the global
 * automation constants.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tavit/addin/models/HresultEnum.h"
#include "tavit/addin/models/HresultValue.h"

namespace tavit::addin::models {
namespace {

// The code is unsigned so that values such as 0x80004005 fit in the braces without narrowing;
// MakeHResult turns them into the signed HRESULT.
struct NamedCode {
    std::uint32_t code;
    const char* description;
};

// Every named code in declaration order, written out independently of the implementation's table.
constexpr NamedCode kNamedCodes[] = {
    {0x00000000, "S_OK (0x00000000)"},
    {0x00000001, "S_FALSE (0x00000001)"},
    {0x80004001, "E_NOTIMPL (0x80004001)"},
    {0x80004002, "E_NOINTERFACE (0x80004002)"},
    {0x80004003, "E_POINTER (0x80004003)"},
    {0x80004004, "E_ABORT (0x80004004)"},
    {0x80004005, "E_FAIL (0x80004005)"},
    {0x8000FFFF, "E_UNEXPECTED (0x8000FFFF)"},
    {0x80070005, "E_ACCESSDENIED (0x80070005)"},
    {0x80070006, "E_HANDLE (0x80070006)"},
    {0x8007000E, "E_OUTOFMEMORY (0x8007000E)"},
    {0x80070057, "E_INVALIDARG (0x80070057)"},
    {0x80020004, "DISP_E_PARAMNOTFOUND (0x80020004)"},
    {0x80020009, "DISP_E_EXCEPTION (0x80020009)"},
    {0x80040200, "E_NOT_FOUND (0x80040200)"},
    {0x80040201, "E_NO_SLIDE_SELECTED (0x80040201)"},
    {0x80040202, "E_MULTIPLE_SLIDES_SELECTED (0x80040202)"},
    {0x80040203, "E_SLIDE_NOT_FOUND (0x80040203)"},
    {0x80040204, "E_PRESENTATION_NOT_FOUND (0x80040204)"},
    {0x80040205, "E_VIEW_NOT_FOUND (0x80040205)"},
    {0x80040209, "E_SLIDESHOW_NO_VIEW (0x80040209)"},
    {0x8004020A, "E_SLIDESHOW_NO_SLIDE (0x8004020A)"},
    {0x8004020B, "E_SLIDESHOW_NO_SLIDEID (0x8004020B)"},
    {0x8004020C, "E_PRESENTATION_TAGS_NOT_FOUND (0x8004020C)"},
    {0x80040300, "DM_E_PRESENTATION_ALREADY_REGISTERED (0x80040300)"},
    {0x80040301, "DM_E_PRESENTATION_NOT_FOUND (0x80040301)"},
    {0x80040302, "DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME (0x80040302)"},
    {0x80040303, "DM_E_PRESENTATION_STORED_HAS_NO_FULLNAME (0x80040303)"},
};

TEST(HresultValue, EveryNamedCodePrintsItsCaseNameAndMapsToItsCase) {
    for (const auto& named : kNamedCodes) {
        const HRESULT code = MakeHResult(named.code);
        EXPECT_EQ(HresultValue(code).description(), named.description);
        const auto value = hresultEnumFromCode(code);
        // ASSERT rather than EXPECT, because the next line dereferences the optional. The first
        // code without a case ends the test.
        ASSERT_TRUE(value.has_value()) << named.description;
        EXPECT_EQ(rawValue(*value), code) << named.description;
    }
}

TEST(HresultValue, CodesWithoutACasePrintAsUnknown) {
    // Some of these lie in gaps between named codes: 0x80040206 and 0x80040208 fall between
    // 0x80040205 and 0x80040209. A lookup by range instead of by exact code would fail here.
    const NamedCode unknown[] = {
        {0x80040206, "HR_UNKNOWN (0x80040206)"},  // adding a blank slide gave no slide
        {0x80040208, "HR_UNKNOWN (0x80040208)"},  // the current slide has no slide id
        {0x80048240, "HR_UNKNOWN (0x80048240)"},
        {0x00000002, "HR_UNKNOWN (0x00000002)"},  // a success without a name
        {0x7FFFFFFF, "HR_UNKNOWN (0x7FFFFFFF)"},
        {0xFFFFFFFF, "HR_UNKNOWN (0xFFFFFFFF)"},
        {0x8000000A, "HR_UNKNOWN (0x8000000A)"},
    };
    for (const auto& code : unknown) {
        EXPECT_EQ(HresultValue(MakeHResult(code.code)).description(), code.description);
        // Printing and mapping must agree: a code that prints as unknown has no enum case either.
        EXPECT_EQ(hresultEnumFromCode(MakeHResult(code.code)), std::nullopt) << code.description;
    }
}

TEST(HresultValue, MadeFromLiteralsAndPrintedOnStreams) {
    // The literal does not fit a signed 32-bit int, so it has an unsigned type. The copy form also
    // needs the conversion to be implicit.
    const HresultValue fromLiteral = 0x8000FFFF;
    std::ostringstream stream;
    stream << "HRESULT=" << fromLiteral;
    EXPECT_EQ(stream.str(), "HRESULT=E_UNEXPECTED (0x8000FFFF)");
}

TEST(HresultEnum, FailuresAreTheNegativeCodes) {
    // Callers test the sign: only S_OK and S_FALSE are successes among the named codes.
    for (const auto& named : kNamedCodes) {
        const auto value = hresultEnumFromCode(MakeHResult(named.code));
        ASSERT_TRUE(value.has_value());
        // The top bit is the sign bit: 0x80004005 is at or above 0x80000000 and negative as an
        // HRESULT, while 0x00000001 is below it and counts as a success.
        EXPECT_EQ(FAILED(rawValue(*value)), named.code >= 0x80000000u) << named.description;
        EXPECT_EQ(rawValue(*value) < 0, named.code >= 0x80000000u) << named.description;
    }
}

// The leading :: picks the global constant over the enum case of the same name, so a wrong number
// in the enum cannot be compared with itself.
TEST(HresultEnum, AgreesWithTheAutomationCodes) {
    EXPECT_EQ(rawValue(HresultEnum::S_OK), ::S_OK);
    EXPECT_EQ(rawValue(HresultEnum::S_FALSE), ::S_FALSE);
    EXPECT_EQ(rawValue(HresultEnum::E_NOTIMPL), ::E_NOTIMPL);
    EXPECT_EQ(rawValue(HresultEnum::E_FAIL), ::E_FAIL);
    EXPECT_EQ(rawValue(HresultEnum::E_UNEXPECTED), ::E_UNEXPECTED);
    EXPECT_EQ(rawValue(HresultEnum::E_INVALIDARG), ::E_INVALIDARG);
    EXPECT_EQ(rawValue(HresultEnum::DISP_E_PARAMNOTFOUND), ::DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(rawValue(HresultEnum::DISP_E_EXCEPTION), ::DISP_E_EXCEPTION);
}

}  // namespace
}  // namespace tavit::addin::models
