// PowerPoint calls every native on its main thread; the natives and the registry keep their globals
// without locks on that promise. The connection records the thread, and with the sequence checks on, a
// native or a registry call on another thread stops the process, naming where it was entered.
#include "tavit/native/com/MainThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "NativeFixture.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"

namespace tavit::native::testing {
namespace {

// Joins before returning, so callables may capture the caller's locals by reference, and the
// caller can read what they wrote without a lock.
template <typename Run>
void OnAnotherThread(Run run) {
    std::thread thread(run);
    thread.join();
}

bool RunsHere(const PowerPointMainThread& thread) {
    return thread.running_in_this_thread();
}

// Until Record is called each thread counts as the main one, so code that runs before the
// connection isn't stopped. Afterwards only the recording thread does.
TEST(MainThreadTest, OnlyTheRecordedThreadIsPowerPointsMainThread) {
    PowerPointMainThread mainThread;
    bool elsewhere = false;
    OnAnotherThread([&] { elsewhere = RunsHere(mainThread); });
    EXPECT_TRUE(RunsHere(mainThread) && elsewhere) << "before the connection no thread can be told apart";

    mainThread.Record();
    OnAnotherThread([&] { elsewhere = RunsHere(mainThread); });
    EXPECT_TRUE(RunsHere(mainThread));
    EXPECT_FALSE(elsewhere);
}

TEST(MainThreadDeathTest, TheCheckStopsTheProcessOffTheRecordedThread) {
    // The threadsafe style runs the test binary afresh for the death check instead of continuing
    // in a forked copy, which is unreliable once threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PowerPointMainThread mainThread;
    mainThread.Record();
    // Passing here on the recorded thread shows that the death below comes from the change of
    // thread and not from the check as such.
    platform::async::check_on(mainThread);
    EXPECT_DEATH(OnAnotherThread([&] { platform::async::check_on(mainThread); }),
                 "Sequence check failed: expected to run on 'PowerPoint main thread'");
}

class MainThreadNativesDeathTest : public NativeTest {
  protected:
    void SetUp() override {
#if TAVIT_SEQUENCE_CHECKS == 0
        // GTEST_SKIP returns from SetUp at once, so app stays null and the base fixture is never
        // set up.
        GTEST_SKIP() << "the natives check their thread only in builds with the sequence checks compiled in";
#endif
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The base takes its object and BSTR counts here, before the application exists, so the
        // application counts as a leak unless TearDown releases it.
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
        HostInfoResult info{};
        ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
        for (char* text : {info.name, info.version, info.build})
            std::free(text);
    }
    void TearDown() override {
        // TearDown runs even after a skip. A null app tells it that there is no connection to undo
        // and no starting count to compare with.
        if (!app)
            return;
        // The order matters: disconnect first, then drop the test's own reference, and only then
        // let the base count what is still alive.
        Bridge_OnDisconnectionNative();
        app.reset();
        NativeTest::TearDown();
    }
    ppt::Ref<ppt::Application> app;
};

TEST_F(MainThreadNativesDeathTest, ANativeOrTheRegistryEnteredOffTheMainThreadStops) {
    char* paths = nullptr;
    ASSERT_EQ(Bridge_GetOpenPresentationPathsNative(&paths), S_OK);
    std::free(paths);
    // The same call has just succeeded on this thread. The pattern also demands the source file
    // and function, so a stop raised deeper inside, in the registry for instance, would not match.
    EXPECT_DEATH(OnAnotherThread([&] { Bridge_GetOpenPresentationPathsNative(&paths); }),
                 "expected to run on 'PowerPoint main thread' at .*NativeEntryPoints\\.cpp:[0-9]+ in "
                 ".*Bridge_GetOpenPresentationPathsNative");
    // Calling the registry directly shows that it checks the thread itself and doesn't depend on a
    // native having done so.
    EXPECT_DEATH(OnAnotherThread([] { g_documents.GetPresentation(1); }),
                 "expected to run on 'PowerPoint main thread' at .*CDocumentsManager\\.cpp:[0-9]+ in "
                 ".*GetPresentation");
}

}  // namespace
}  // namespace tavit::native::testing
