#include <gmock/gmock.h>

#include "NativeFixture.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"

namespace tavit::native::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

struct Info : HostInfoResult {
    Info() : HostInfoResult{nullptr, nullptr, nullptr} {}
    ~Info() {
        std::free(name);
        std::free(version);
        std::free(build);
    }
};

using ConnectionTest = NativeTest;

TEST_F(ConnectionTest, ConnectsReadsTheHostAndReleasesOnDisconnection) {
    auto app = ppt::Make<ppt::Application>("Microsoft PowerPoint", "16.0", "16.89.24091630");
    auto ribbon = ppt::Make<ppt::DispatchObject>("RibbonUI");
    Info info;
    ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
    EXPECT_STREQ(info.name, "Microsoft PowerPoint");
    EXPECT_STREQ(info.version, "16.0");
    EXPECT_STREQ(info.build, "16.89.24091630");
    EXPECT_THAT(Log("native_code"), ElementsAre("TavitAddin native code will initialize..."));
    EXPECT_THAT(Log("application"), Contains("Running in Microsoft PowerPoint version 16.0"));
    EXPECT_EQ(app->RefCount(), 2u);

    EXPECT_EQ(Bridge_Ribbon_OnLoadNative(nullptr), E_POINTER);
    ASSERT_EQ(Bridge_Ribbon_OnLoadNative(ribbon->unknown()), S_OK);
    EXPECT_TRUE(ribbon->calls().empty()) << "the ribbon is only held";
    EXPECT_EQ(ribbon->RefCount(), 2u);

    ASSERT_EQ(Bridge_OnDisconnectionNative(), S_OK);
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(app->RefCount(), 1u);
    EXPECT_EQ(ribbon->RefCount(), 1u);
}

TEST_F(ConnectionTest, BadArgumentsAreRefusedBeforeAnythingIsWrapped) {
    auto app = ppt::Make<ppt::Application>();
    Info info;
    EXPECT_EQ(Bridge_OnConnectionNative(nullptr, &info), E_POINTER);
    EXPECT_EQ(Bridge_OnConnectionNative(app->unknown(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Bridge_OnConnectionNative(nullptr, nullptr), E_INVALIDARG)
        << "the out pointer is checked first";
    EXPECT_EQ(app->RefCount(), 1u);
    EXPECT_EQ(info.name, nullptr);
}

// A failed connection changes nothing: no reference is kept, and a connection made before stays.
TEST_F(ConnectionTest, AFailingHostCallBecomesAFailureCodeAndChangesNothing) {
    auto app = ppt::Make<ppt::Application>();
    app->InjectFault("Version", ppt::Fault::Fails(E_FAIL));
    Info info;
    EXPECT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), E_FAIL);
    EXPECT_STREQ(info.name, nullptr);  // nothing written: the texts are stored after all three are read
    EXPECT_THAT(
        Log("native_code"),
        Contains("Bridge_OnConnectionNative failed with an exception: Variant must be of type VT_BSTR and "
                 "hold BSTR value."));
    EXPECT_EQ(g_application, nullptr);
    EXPECT_EQ(app->RefCount(), 1u);

    auto connected = ppt::Make<ppt::Application>();
    Info first;
    ASSERT_EQ(Bridge_OnConnectionNative(connected->unknown(), &first), S_OK);
    EXPECT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), E_FAIL);
    ASSERT_NE(g_application, nullptr);
    EXPECT_EQ(g_application->dispatch(), connected->dispatch());
    EXPECT_EQ(connected->RefCount(), 2u);
    EXPECT_EQ(app->RefCount(), 1u);
    ASSERT_EQ(Bridge_OnDisconnectionNative(), S_OK);
}

}  // namespace
}  // namespace tavit::native::testing
