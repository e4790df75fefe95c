// Shared fixture of the native-layer tests: host routines bound, the OS log captured at debug level,
// the native log handles created, and a leak check at the end of every test (the stand-in objects a test
// makes must all be gone, and every BSTR freed; a BSTR freed twice aborts the test at the second free).
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/com/NativeLog.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

namespace tavit::native::testing {

namespace ppt = tavit::standins::powerpoint;

// The text the OS log makes of a format and its arguments (pointers print as the log prints them).
inline std::string Fmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = platform::oslog::FormatOsLogMessage(format, args);
    va_end(args);
    return s;
}

class NativeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeRuntime(), S_OK);
        CreateNativeLogHandles();
        bstrsAtStart_ = ppt::LiveBstrCount();
        objectsAtStart_ = ppt::DispatchObject::LiveObjectCount();
    }

    void TearDown() override {
        EXPECT_EQ(ppt::LiveBstrCount(), bstrsAtStart_) << "a BSTR leaked";
        // The test's own references are gone by now: a reference the code under test kept would keep its
        // object alive.
        EXPECT_EQ(ppt::DispatchObject::LiveObjectCount(), objectsAtStart_) << "a reference leaked";
    }

    std::vector<std::string> Log(const char* category) const { return capture_.sink().Messages(category); }
    std::size_t LogCount() const { return capture_.sink().Records().size(); }
    void ClearLog() { capture_.sink().Clear(); }

    mutable platform::oslog::ScopedOsLogCapture capture_{platform::oslog::OsLogType::Debug};

  private:
    std::size_t bstrsAtStart_ = 0;
    std::size_t objectsAtStart_ = 0;
};

}  // namespace tavit::native::testing
