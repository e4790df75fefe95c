/*
 * Drives the add-in's entry points (connection, ribbon load, control action, disconnection)
 * through a PowerPointBridge built from test parts. Its callbacks count their calls or hand out
 * the harness's controller, and its natives note each call before passing it on to the real ones.
 * Tasks the bridge starts go to the harness's scope and advance as a test runs the loop, so the
 * scope's size tells how many are pending. The recorders are plain functions and share their notes
 * through globals, which the fixture resets for each test.
 */
#include "tavit/addin/bridges/PowerPointBridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../core/AddinTestSupport.h"
#include "../native/NativeFixture.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

namespace tavit::addin::bridges {
namespace {

namespace ppt = tavit::standins::powerpoint;
using common::environment::Environment;
using platform::log::CaptureLogHandler;
using platform::log::Level;

// What reached the native layer, in order; the natives are the real ones behind a recorder.
std::vector<std::string> g_nativeCalls;
// Set at the moment the native disconnection is called. It starts false, so a release without an
// earlier cancellation leaves it false.
bool g_checksCancelledAtRelease = false;
// Set when a bridge asks the fixture's controller function, so null also means that no controller
// was asked for. It points into the fixture's harness and must not be used after it.
core::Addin* g_addin = nullptr;
// The scheduled checks as they ran before the disconnection, which clears the controller's handle.
std::optional<platform::async::TaskHandle<void>> g_checks;

HRESULT recordConnection(IUnknown* application, HostInfoResult* info) {
    g_nativeCalls.push_back("connect");
    return Bridge_OnConnectionNative(application, info);
}
// Notes the attempt but leaves `info` untouched, so there are no host texts to read or free after
// it.
HRESULT failConnection(IUnknown*, HostInfoResult*) {
    g_nativeCalls.push_back("connect");
    return E_FAIL;
}
HRESULT recordDisconnection() {
    g_nativeCalls.push_back("disconnect");
    // True needs a known controller that no longer holds the checks' task, and an earlier copied
    // handle that has been asked to cancel. Reading this before the real disconnection is what
    // proves the order of the two steps.
    g_checksCancelledAtRelease =
        g_addin && !g_addin->scheduledUpdateCheckTask() && g_checks && g_checks->cancel_requested();
    return Bridge_OnDisconnectionNative();
}
HRESULT recordRibbon(IUnknown* ribbon) {
    g_nativeCalls.push_back("ribbon");
    return Bridge_Ribbon_OnLoadNative(ribbon);
}
HRESULT recordControlAction(IUnknown* presentation, uint64_t* id) {
    g_nativeCalls.push_back("action");
    return Bridge_Control_OnActionNative(presentation, id);
}

class PowerPointBridgeTest : public native::testing::NativeTest {
  protected:
    // The globals outlive each test object, so what an earlier test left is cleared here, before
    // SetUp; `g_checks` is cleared in TearDown.
    PowerPointBridgeTest() : harness_(Environment::test) {
        g_nativeCalls.clear();
        g_checksCancelledAtRelease = false;
        g_addin = nullptr;
    }
    void SetUp() override {
        NativeTest::SetUp();
        app_ = ppt::Make<ppt::Application>();
    }
    // The handle and the application are given up before the base class's TearDown, so that it
    // runs with nothing held here.
    void TearDown() override {
        g_addin = nullptr;
        g_checks.reset();
        app_.reset();
        NativeTest::TearDown();
    }

    // The controller of `harness`, handed out by the bridge's `addin` function.
    PowerPointBridge::Required required(core::testing::AddinHarness& harness,
                                        std::function<core::Addin&()> addin) {
        // The callbacks capture `this`, so a bridge must not outlive the fixture. The counters
        // tell how far a connection got: logging is set up first, then crash reporting starts,
        // then the native layer connects, and the controller is asked for after that.
        return {.initializer = [this]() -> const config::AddinInitializer& { return initializer_; },
                .setUpLogging = [this](const config::AddinInitializer&) { ++loggingSetUps_; },
                .startCrashReporting = [this](const config::AddinInitializer&) { ++crashStarts_; },
                .addin = std::move(addin),
                .main = harness.loop,
                .scope = harness.scope};
    }
    PowerPointBridge::Required required() {
        return required(harness_, [this]() -> core::Addin& {
            g_addin = &harness_.addin();
            return *g_addin;
        });
    }
    PowerPointBridge::Optional optional() {
        // The logger function reads `capture_` when it is called, so a test that replaces the
        // handler before making a bridge gets that bridge's records alone.
        return {.natives = {&recordConnection, &recordDisconnection, &recordRibbon, &recordControlAction},
                .makeLogger = [this] { return platform::log::Logger("PowerPointBridge", capture_); }};
    }
    PowerPointBridge makeBridge() { return PowerPointBridge(required(), optional()); }

    std::vector<std::string> messages(Level level) const {
        std::vector<std::string> out;
        for (const auto& record : capture_->records())
            if (record.level == level)
                out.push_back(record.message);
        return out;
    }

    core::testing::AddinHarness harness_;
    config::AddinInitializer initializer_ = core::testing::testInitializer(Environment::test);
    std::shared_ptr<CaptureLogHandler> capture_ = std::make_shared<CaptureLogHandler>(Level::trace);
    int loggingSetUps_ = 0;
    int crashStarts_ = 0;
    ppt::Ref<ppt::Application> app_;
};

TEST_F(PowerPointBridgeTest, TheFourRuntimeContextsConnectAndOthersStartNothing) {
    for (std::int32_t context : {0x1001, 0x1002, 0x2001, 0x2002}) {
        // A new harness gives each context its own controller. The bridge is declared after it and
        // so is destroyed first. This controller function leaves `g_addin` null, which the check
        // in the refused cases below relies on.
        core::testing::AddinHarness harness;
        PowerPointBridge bridge(required(harness, [&]() -> core::Addin& { return harness.addin(); }),
                                optional());
        bridge.onConnection(app_->unknown(), context);
        harness.loop.run_until_idle();
        EXPECT_TRUE(harness.addin().addinConnection().isConnected()) << context;
        EXPECT_EQ(core::rawValue(*harness.addin().runtimeContext()), context);
        bridge.onDisconnection();
    }
    EXPECT_EQ(crashStarts_, 4);
    // The one reference is `app_` itself; a connection that kept its own would leave at least 2.
    EXPECT_EQ(app_->RefCount(), 1) << "every connection's reference was given back";

    struct Refused {
        std::int32_t value;
        const char* message;
    };
    // The value is written as signed hexadecimal, so -1 gives 0x-1 and not 0xffffffff.
    const Refused refused[] = {{0, "Unsupported add-in runtime context 0x0."},
                               {0x1000, "Unsupported add-in runtime context 0x1000."},
                               {0x2003, "Unsupported add-in runtime context 0x2003."},
                               {-1, "Unsupported add-in runtime context 0x-1."}};
    for (const Refused& r : refused) {
        g_nativeCalls.clear();
        capture_ = std::make_shared<CaptureLogHandler>(Level::trace);
        PowerPointBridge bridge = makeBridge();
        bridge.onConnection(app_->unknown(), r.value);
        harness_.loop.run_until_idle();
        EXPECT_EQ(messages(Level::info), std::vector<std::string>{"Tavit Add-in will initialize..."});
        EXPECT_EQ(messages(Level::error), std::vector<std::string>{r.message});
        EXPECT_TRUE(g_nativeCalls.empty()) << r.value;
        EXPECT_EQ(harness_.scope.size(), 0u);
        EXPECT_EQ(g_addin, nullptr) << "no controller";
    }
    EXPECT_EQ(crashStarts_, 4) << "crash reporting never started for a refused context";
    // Four accepted and four refused contexts each set up logging, which makes 8, while crash
    // reporting stays at 4: the context is judged between those two steps.
    EXPECT_EQ(loggingSetUps_, 8);
}

TEST_F(PowerPointBridgeTest, AFailingNativeSetUpLogsTheHresultAndStartsNoTask) {
    PowerPointBridge::Optional failing = optional();
    // Only the connection is replaced; the other natives stay as they are. Its failure comes after
    // crash reporting has started and before the controller is asked for.
    failing.natives.onConnection = &failConnection;
    PowerPointBridge bridge(required(), failing);
    bridge.onConnection(app_->unknown(), 0x1001);
    harness_.loop.run_until_idle();

    const auto records = capture_->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].level, Level::error);
    EXPECT_EQ(records[1].message, "Failed to initialize addin native code. HRESULT=E_FAIL (0x80004005)");
    ASSERT_TRUE(records[1].metadata.count("HResult"));
    EXPECT_EQ(crashStarts_, 1) << "crash reporting stays started";
    EXPECT_EQ(harness_.scope.size(), 0u);
    EXPECT_EQ(g_addin, nullptr);
}

TEST_F(PowerPointBridgeTest, ControlIdsThatAreNotTextNeverReachTheNativeLayer) {
    PowerPointBridge bridge = makeBridge();
    bridge.onControlAction(app_->unknown(), nullptr, "ignored");
    // In the first text 0xC3 opens a two-byte UTF-8 sequence that 0x28 does not continue. The
    // second ends in an encoded surrogate, which UTF-8 forbids, so a valid beginning does not save
    // it.
    bridge.onControlAction(app_->unknown(), "\xC3\x28", "ignored");
    bridge.onControlAction(app_->unknown(), "Tavit\xED\xA0\x80", nullptr);
    harness_.loop.run_until_idle();
    EXPECT_EQ(messages(Level::error), (std::vector<std::string>{"Button handler is missing control ID.",
                                                                "Failed to convert control ID value.",
                                                                "Failed to convert control ID value."}));
    EXPECT_TRUE(g_nativeCalls.empty());
    EXPECT_EQ(harness_.scope.size(), 0u);
}

TEST_F(PowerPointBridgeTest, ARibbonActionWaitsForTheConnection) {
    // Scheduled checks on, so that their loop stays after the connection.
    harness_.defaults().set("TavitSUEnableAutomaticChecks", true);
    PowerPointBridge bridge = makeBridge();
    ppt::Ref<ppt::Presentation> unknown = app_->presentations().Add("/Users/p/Unregistered.pptx");
    bridge.onControlAction(unknown->unknown(), "TavitSidebarButton", nullptr);
    ASSERT_EQ(messages(Level::warning).size(), 1u);
    // The text has "0x", 16 digits padded with zeros and the closing null, 19 characters in all,
    // so it fits in 24.
    char pointer[24];
    std::snprintf(pointer, sizeof pointer, "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(unknown->unknown())));
    EXPECT_EQ(messages(Level::warning)[0], std::string("Unable to find presentation ") + pointer +
                                               " in handler for action TavitSidebarButton. "
                                               "HRESULT=DM_E_PRESENTATION_NOT_FOUND (0x80040301)");
    EXPECT_EQ(harness_.scope.size(), 0u);

    uint64_t id = 0;
    ASSERT_EQ(Bridge_OnPresentationOpenNative(unknown->unknown(), &id), S_OK);
    bridge.onControlAction(unknown->unknown(), "TavitSidebarButton", nullptr);
    harness_.loop.run_until_idle();
    // The count is 1 here and again after the connection, but for different tasks: first the
    // waiting action, then the scheduled checks.
    EXPECT_EQ(harness_.scope.size(), 1u) << "the action waits at the gate";

    bridge.onConnection(app_->unknown(), 0x1001);
    harness_.loop.run_until_idle();
    EXPECT_TRUE(harness_.addin().addinConnection().isConnected());
    EXPECT_EQ(harness_.scope.size(), 1u) << "the action has run; the scheduled checks remain";

    // This test registered the deck, so it takes it out again; the fixture's TearDown closes no
    // decks.
    ASSERT_EQ(Bridge_OnPresentationCloseNative(unknown->unknown(), false), S_OK);
    bridge.onDisconnection();
}

TEST_F(PowerPointBridgeTest, DisconnectionEndsTheUpdateChecksBeforeReleasingTheNativeObjects) {
    PowerPointBridge bridge = makeBridge();
    ppt::Ref<ppt::DispatchObject> ribbon = ppt::Make<ppt::DispatchObject>("RibbonUI");
    bridge.onConnection(app_->unknown(), 0x2002);
    bridge.onRibbonLoad(ribbon->unknown());
    harness_.loop.run_until_idle();
    // Two references each: the test's own and one held by the native layer, which the
    // disconnection must give back.
    EXPECT_EQ(app_->RefCount(), 2);
    EXPECT_EQ(ribbon->RefCount(), 2);
    ASSERT_TRUE(g_addin && g_addin->scheduledUpdateCheckTask());
    g_checks = *g_addin->scheduledUpdateCheckTask();

    bridge.onDisconnection();
    EXPECT_EQ(g_nativeCalls, (std::vector<std::string>{"connect", "ribbon", "disconnect"}));
    EXPECT_TRUE(g_checksCancelledAtRelease) << "the controller's shutdown step ran first";
    EXPECT_EQ(app_->RefCount(), 1);
    EXPECT_EQ(ribbon->RefCount(), 1);
    EXPECT_EQ(messages(Level::info).back(), "TavitAddin will shutdown...");
}

TEST_F(PowerPointBridgeTest, ANullRibbonLogsThePointerError) {
    PowerPointBridge bridge = makeBridge();
    bridge.onRibbonLoad(nullptr);
    EXPECT_EQ(
        messages(Level::error),
        std::vector<std::string>{"Failed to initialize ribbon controls. HRESULT=E_POINTER (0x80004003)"});
}

TEST_F(PowerPointBridgeTest, NoExceptionLeavesAnEntryPoint) {
    PowerPointBridge::Required throwing = required();
    // Two separate steps fail. The throw in the logging set-up ends the connection before the
    // native layer is called, and the throwing controller function then upsets the disconnection.
    // Hence the native calls hold "disconnect" but no "connect".
    throwing.setUpLogging = [](const config::AddinInitializer&) { throw std::runtime_error("disk full"); };
    throwing.addin = []() -> core::Addin& { throw std::runtime_error("no controller"); };
    PowerPointBridge bridge(std::move(throwing), optional());
    bridge.onConnection(app_->unknown(), 0x1001);
    bridge.onDisconnection();
    EXPECT_EQ(messages(Level::error),
              (std::vector<std::string>{"Unexpected failure in Bridge_OnConnection.",
                                        "Unexpected failure in Bridge_OnDisconnection."}));
    EXPECT_EQ(g_nativeCalls, std::vector<std::string>{"disconnect"})
        << "the native objects are still released";
    // Each record carries what was thrown.
    std::vector<std::string> errors;
    // `at` throws when a record has no "Error" entry, so a missing entry fails the test too.
    for (const auto& record : capture_->records())
        if (record.level == Level::error)
            errors.push_back(record.metadata.at("Error").string());
    EXPECT_EQ(errors, (std::vector<std::string>{"disk full", "no controller"}));
}

TEST_F(PowerPointBridgeTest, ABridgeMissingARequiredPartIsRefusedWhenMade) {
    using Blank = void (*)(PowerPointBridge::Required&, PowerPointBridge::Optional&);
    // The lambdas capture nothing, so they convert to plain function pointers. Each blanks one
    // part of an otherwise complete pair, so the refusal can come from that part alone.
    const Blank blanks[] = {
        [](PowerPointBridge::Required& r, PowerPointBridge::Optional&) { r.initializer = nullptr; },
        [](PowerPointBridge::Required& r, PowerPointBridge::Optional&) { r.setUpLogging = nullptr; },
        [](PowerPointBridge::Required& r, PowerPointBridge::Optional&) { r.startCrashReporting = nullptr; },
        [](PowerPointBridge::Required& r, PowerPointBridge::Optional&) { r.addin = nullptr; },
        [](PowerPointBridge::Required&, PowerPointBridge::Optional& o) { o.natives.onRibbonLoad = nullptr; },
    };
    // An empty function is refused as it is handed over, a missing native when the bridge is made.
    for (const Blank blank : blanks) {
        // Both are made anew in each pass, because the previous pair was blanked and may have been
        // moved from.
        PowerPointBridge::Required r = required();
        PowerPointBridge::Optional o = optional();
        EXPECT_THROW(
            {
                blank(r, o);
                PowerPointBridge bridge(std::move(r), std::move(o));
            },
            std::invalid_argument);
    }
    // Without the optional part: the library's natives and the logging system's logger.
    EXPECT_NO_THROW(PowerPointBridge{required()});
}

}  // namespace
}  // namespace tavit::addin::bridges
