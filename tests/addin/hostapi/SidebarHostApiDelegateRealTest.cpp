#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"

#include <gmock/gmock.h>
#include <atomic>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../bridges/BridgeFixture.h"
#include "tavit/addin/bridges/NativeBridgeErrors.h"
#include "tavit/addin/core/PresentationContextManager.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/http/IoThread.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/Wait.h"
#include "tavit/view/Pasteboard.h"

namespace tavit::addin::hostapi {
namespace {

namespace ppt = tavit::standins::powerpoint;
using bridges::NativeBridgeErrors;
using platform::log::CaptureLogHandler;
using platform::log::Level;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace args = webview::HostApiArgs;

class FixedScreens final : public webview::ScreenCounter {
  public:
    std::int32_t screenCount() const override { return count; }
    // Read at each screenCount call, so a test can change it after the delegate was made and the
    // next call sees the new number.
    std::int32_t count = 1;
};

class KnownTypes final : public webview::ContentTypes {
  public:
    // One known type is enough for both branches of saveFile: application/pdf reaches the panel as
    // its allowed type, while application/x-unknown leaves the request without one.
    bool hasDataType(const std::string& mimeType) const override { return mimeType == "application/pdf"; }
};

// Answers every panel at once with `answer` and keeps what it was asked.
class ScriptedSavePanel final : public platform::webview::SavePanel {
  public:
    void run(const platform::webview::SavePanelRequest& request,
             std::function<void(std::optional<std::filesystem::path>)> completion) override {
        // Recorded before completion is called, because completion runs inside this function and
        // can let the waiting call go on before run returns.
        requests.push_back(request);
        completion(answer);
    }
    // Empty until a test sets it, and an empty answer is what the delegate takes for a cancelled
    // dialog.
    std::optional<std::filesystem::path> answer;
    std::vector<platform::webview::SavePanelRequest> requests;
};

// `ended`, when given, is set once the outcome is stored: a task run on another thread tells the test's
// loop through it alone.
template <class T>
platform::async::Task<void> store(platform::async::Task<T> task, std::optional<T>* out,
                                  std::exception_ptr* error, std::atomic<bool>* ended = nullptr) {
    // The exception is kept instead of leaving the spawned coroutine, so that the test can rethrow
    // it from its own frame, where EXPECT_THROW sees it.
    try {
        *out = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    // The release store pairs with the acquire load in the waiting test, which makes out and error
    // readable there. It has to stay the last statement: once it is seen, the waiting function may
    // return, and out, error and ended are locals of that function.
    if (ended != nullptr)
        ended->store(true, std::memory_order_release);
}

// Counterpart of store for tasks without a value. done becomes true only after the awaited task
// returned normally, so a task that threw leaves it false with error set, and one still suspended
// leaves both untouched.
platform::async::Task<void> finish(platform::async::Task<void> task, bool* done, std::exception_ptr* error,
                                   std::atomic<bool>* ended = nullptr) {
    try {
        co_await std::move(task);
        *done = true;
    } catch (...) {
        *error = std::current_exception();
    }
    if (ended != nullptr)
        ended->store(true, std::memory_order_release);
}

// A registered deck of three slides (SlideIDs 256 to 258) and a delegate for it on a manual main loop.
class SidebarHostApiDelegateRealTest : public bridges::testing::BridgeDeckTest {
  protected:
    void SetUp() override {
        // The base goes first because deck and id, used below, come from it.
        BridgeDeckTest::SetUp();
        for (int i = 0; i < 3; ++i)
            deck->slides().Append();
        // Puts the deck's window on its first slide, which is why getCurrentSlideId is expected to
        // answer 256.
        deck->windows().items().at(0)->view().GotoSlide(1);
        delegate_ = makeDelegate(id);
    }
    void TearDown() override {
        // The delegate is destroyed before the base takes its deck down, and before the loop and
        // scope it was made with.
        delegate_.reset();
        BridgeDeckTest::TearDown();
    }

    // Takes the id as a parameter so that a test can also build a delegate for a presentation that
    // was not registered, such as id + 1000. Each delegate gets a lock of its own, so two made
    // here do not share an order.
    std::unique_ptr<SidebarHostApiDelegateReal> makeDelegate(std::uint64_t presentation) {
        // The manager is handed over as a function that reads manager_ when called. A test can
        // therefore install a manager after SetUp has built the delegate.
        return std::make_unique<SidebarHostApiDelegateReal>(
            platform::log::Logger("SidebarHostApiDelegateReal", log_), models::PresentationId{presentation},
            nullptr, SharedHostApiDelegateReal::Controller{},
            SidebarHostApiDelegateReal::Required{loop_, scope_, [this] { return manager_.get(); },
                                                 []() -> std::shared_ptr<imagescache::ImagesCacheInterface> {
                                                     // Fails the test if a call asks for the images
                                                     // cache, since nothing tested here should need a
                                                     // picture.
                                                     ADD_FAILURE() << "no slide is inserted or redrawn here";
                                                     return nullptr;
                                                 },
                                                 std::make_shared<platform::async::FifoLock>()},
            SidebarHostApiDelegateReal::Desktop{pasteboard_, screens_, std::make_shared<KnownTypes>(),
                                                savePanel_});
    }

    // Runs the call on the loop to its end; a failure is rethrown.
    template <class T>
    T run(platform::async::Task<T> task) {
        std::optional<T> out;
        std::exception_ptr error;
        scope_.spawn(loop_, store(std::move(task), &out, &error));
        // Turns the loop on the test's own thread until nothing is queued. That completes calls
        // needing neither another thread nor the passing of time; calls started on a pool need the
        // waiting helpers of the thread test instead.
        loop_.run_until_idle();
        if (error)
            std::rethrow_exception(error);
        EXPECT_TRUE(out.has_value());
        // After a failed expectation the test still gets a default value, so an unfinished call is
        // reported without reading an empty optional. T must therefore be default constructible.
        return std::move(out).value_or(T{});
    }
    // Overload for tasks without a value, where done takes the place of the optional in telling a
    // finished call from one still waiting.
    void run(platform::async::Task<void> task) {
        bool done = false;
        std::exception_ptr error;
        scope_.spawn(loop_, finish(std::move(task), &done, &error));
        loop_.run_until_idle();
        if (error)
            std::rethrow_exception(error);
        EXPECT_TRUE(done);
    }

    // Messages of exactly this level, in the order they were logged; more severe records are not
    // included. Only the delegate's logger writes to the log read here.
    std::vector<std::string> lines(Level level) const {
        std::vector<std::string> found;
        for (const auto& record : log_->records())
            if (record.level == level)
                found.push_back(record.message);
        return found;
    }
    std::string noContextLine() const {
        return "Unable to find presentation context for presentation with ID " +
               models::PresentationId{id}.description() + ".";
    }

    // Members are destroyed in reverse order, so the declaration order matters: delegate_ goes
    // first, then manager_, and only later the loop, scope, actor and notification centre that
    // manager_ is built from. Keep new members below whatever they use.
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"test"};
    platform::http::IoThread io_;
    oauth2::OAuth2Actor actor_;
    platform::notifications::NotificationCenter notifications_;
    const platform::system::Clocks clocks_;
    // Hides the base fixture's log_, which receives the bridge's lines. Tests that check those
    // write BridgeDeckTest::log_ explicitly. The level is trace, so an expectation on the whole
    // log also covers minor records.
    std::shared_ptr<CaptureLogHandler> log_ = std::make_shared<CaptureLogHandler>(Level::trace);
    platform::view::FakeWindowSource windows_;
    views::NoAlertPresenter alerts_;
    const views::PowerPointViewUtils viewUtils_{windows_, alerts_};
    std::unique_ptr<core::PresentationContextManager> manager_;
    std::shared_ptr<platform::view::RecordingPasteboard> pasteboard_ =
        std::make_shared<platform::view::RecordingPasteboard>();
    std::shared_ptr<FixedScreens> screens_ = std::make_shared<FixedScreens>();
    std::shared_ptr<ScriptedSavePanel> savePanel_ = std::make_shared<ScriptedSavePanel>();
    std::unique_ptr<SidebarHostApiDelegateReal> delegate_;
};

TEST_F(SidebarHostApiDelegateRealTest, AFailingTagStopsTheWritesKeepsTheEarlierOnesAndReachesThePage) {
    // PowerPoint refuses one name; the tags are written in name order.
    deck->tags().AddMethod("Add", [this](const ppt::Invocation& call) -> HRESULT {
        HRESULT error = S_OK;
        const std::string name = ppt::ToU8(call.StringParam(0, &error).value_or(u""));
        const std::string value = ppt::ToU8(call.StringParam(1, &error).value_or(u""));
        if (name == "B_REFUSED")
            return call.RaiseException(E_INVALIDARG, u"refused");
        // The replacement handler has to store the tag itself, otherwise the accepted names would
        // be missing from the deck as well.
        deck->tags().Set(name, value);
        return S_OK;
    });
    EXPECT_THROW(run(delegate_->addPresentationTags({{"A_FIRST", "1"}, {"B_REFUSED", "2"}, {"C_LAST", "3"}})),
                 NativeBridgeErrors);
    EXPECT_EQ(deck->tags().Get("A_FIRST"), "1");
    EXPECT_EQ(deck->tags().Get("B_REFUSED"), std::nullopt);
    EXPECT_EQ(deck->tags().Get("C_LAST"), std::nullopt);

    // Reading fails as a whole at the first failing name, with the bridge's error.
    EXPECT_EQ(run(delegate_->getPresentationTags({"A_FIRST", "NEVER_SET", "A_FIRST"})),
              (SidebarHostApiDelegateReal::Tags{{"A_FIRST", "1"}, {"NEVER_SET", std::nullopt}}));
    EXPECT_EQ(run(delegate_->getPresentationTags({})), SidebarHostApiDelegateReal::Tags{});
    // From here on the deck hands out a null Tags object, so even A_FIRST, which was read a moment
    // ago, can no longer be read.
    deck->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
    EXPECT_THROW(run(delegate_->getPresentationTags({"A_FIRST"})), NativeBridgeErrors);
    // Writing tags never refreshes the presentation's context.
    EXPECT_THAT(lines(Level::error), IsEmpty());
}

// A refresh is observed through its error line: with no manager, or a manager without a context
// for the deck, it logs noContextLine. Counting the error lines therefore counts the refreshes.
TEST_F(SidebarHostApiDelegateRealTest, DeletingTagsRefreshesTheContextEvenForNoTags) {
    // manager_ is still null here, so a refresh would have logged an error; the empty list below
    // shows that adding tags tried none.
    run(delegate_->addPresentationTags({}));
    EXPECT_THAT(lines(Level::error), IsEmpty());

    // Without a context manager, and with one that holds no context for the deck.
    run(delegate_->deletePresentationTags({}));
    // The delegate built in SetUp picks this manager up at its next call. No context is added to
    // it, so the lookup fails just as it did without a manager.
    manager_ = std::make_unique<core::PresentationContextManager>(
        nullptr, std::map<std::string, std::string>{},
        core::PresentationContext::Services{
            .main = loop_,
            .scope = scope_,
            .actor = actor_,
            .io = io_,
            .api = {},
            .oauth2 = {.main = loop_, .notifications = notifications_, .clocks = {clocks_, actor_.clock()}},
            .notifications = notifications_,
            .presentationData = {},
            .logHandler = {}},
        viewUtils_);
    // Set directly on the deck, so that the deletion has a real tag to remove and its effect can
    // be told from that of an empty list.
    deck->tags().Set("TAVIT_EVENT_UUID", "e1");
    run(delegate_->deletePresentationTags({"TAVIT_EVENT_UUID"}));
    EXPECT_EQ(deck->tags().Get("TAVIT_EVENT_UUID"), std::nullopt);
    // Two equal lines: one from the empty deletion made without a manager, one from the deletion
    // just above.
    EXPECT_THAT(lines(Level::error), ElementsAre(noContextLine(), noContextLine()));

    // A failed deletion is thrown and refreshes nothing.
    deck->InjectFault("Tags", ppt::Fault::ReturnNullDispatch());
    EXPECT_THROW(run(delegate_->deletePresentationTags({"X"})), NativeBridgeErrors);
    // Still the two lines from before, so the deletion that threw did not reach the refresh.
    EXPECT_EQ(lines(Level::error).size(), 2u);
}

TEST_F(SidebarHostApiDelegateRealTest, ThePresentationWithAndWithoutSlidesAndNoneWhenTheNativeFails) {
    // An absent withoutSlides has to act like false: both answer the three slides, and only true
    // answers none.
    const struct {
        std::optional<bool> withoutSlides;
        std::size_t slides;
    } cases[] = {{std::nullopt, 3}, {false, 3}, {true, 0}};
    for (const auto& c : cases) {
        const auto presentation = run(delegate_->getPresentation({c.withoutSlides}));
        ASSERT_TRUE(presentation.has_value());
        EXPECT_EQ(presentation->slides.size(), c.slides);
    }
    // An unknown presentation: the bridge logs, and the page gets no presentation rather than an error.
    const auto unknown = makeDelegate(id + 1000);
    // run rethrows whatever a call throws, so getting an empty value here also shows that the
    // bridge's failure was turned into an answer.
    EXPECT_EQ(run(unknown->getPresentation({})), std::nullopt);
    EXPECT_EQ(run(unknown->getCurrentSlideId()), std::nullopt);
    EXPECT_EQ(run(delegate_->getCurrentSlideId()), "256");
}

// The page's calls arrive from the web view's handlers, which need not run on the main thread: every method
// that reaches PowerPoint moves there first. Each call here starts on a pool thread while the test's thread
// turns the main loop; a method that did not switch would reach the deck from the pool (and stop the process
// at its check).
TEST_F(SidebarHostApiDelegateRealTest, CallsStartedOffTheMainThreadReachPowerPointOnIt) {
    // A single worker thread is enough, because each call is waited for before the next one is
    // started.
    platform::async::ThreadPool pool("page handlers", 1);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> tagWriters;
    deck->tags().AddMethod("Add", [&](const ppt::Invocation& call) -> HRESULT {
        // Written from inside the deck's Add handler, so it records the thread that really reached
        // the deck and not the one that started the call.
        tagWriters.push_back(std::this_thread::get_id());
        HRESULT error = S_OK;
        deck->tags().Set(ppt::ToU8(call.StringParam(0, &error).value_or(u"")),
                         ppt::ToU8(call.StringParam(1, &error).value_or(u"")));
        return S_OK;
    });
    // The result has an outer optional for whether the task finished. For a method that itself
    // answers an optional this gives two layers, as in the expectations on getCurrentSlideId and
    // getSlideIndexFromSlideId below.
    const auto fromPool = [&](auto task) {
        std::optional<typename decltype(task)::value_type> out;
        std::exception_ptr error;
        std::atomic<bool> ended{false};
        scope_.spawn(pool, store(std::move(task), &out, &error, &ended));
        // Turning the loop until idle once would not do: the loop can be empty before the pool
        // thread has posted its part of the call. The wait also keeps the locals alive while the
        // task still holds pointers to them.
        tavit::testing::waitUntil(loop_, [&] { return ended.load(std::memory_order_acquire); });
        if (error)
            std::rethrow_exception(error);
        return out;
    };
    // A separate helper because there is no optional of void. It rethrows errors but does not
    // check done; the deck's state after each call shows that the work was carried out.
    const auto voidFromPool = [&](platform::async::Task<void> task) {
        bool done = false;
        std::exception_ptr error;
        std::atomic<bool> ended{false};
        scope_.spawn(pool, finish(std::move(task), &done, &error, &ended));
        tavit::testing::waitUntil(loop_, [&] { return ended.load(std::memory_order_acquire); });
        if (error)
            std::rethrow_exception(error);
    };

    voidFromPool(delegate_->addPresentationTags({{"A_FIRST", "1"}}));
    // Compares the whole list, so it demands exactly one write as well as the right thread.
    EXPECT_EQ(tagWriters, std::vector<std::thread::id>{mainThread});
    EXPECT_EQ(fromPool(delegate_->getPresentationTags({"A_FIRST"})),
              (SidebarHostApiDelegateReal::Tags{{"A_FIRST", "1"}}));
    voidFromPool(delegate_->deletePresentationTags({"A_FIRST"}));
    EXPECT_EQ(deck->tags().Get("A_FIRST"), std::nullopt);
    EXPECT_EQ(fromPool(delegate_->getCurrentSlideId()), std::optional<std::optional<std::string>>("256"));
    // Slide indexes count from 1: among 256, 257 and 258, the id 257 is at index 2.
    EXPECT_EQ(fromPool(delegate_->getSlideIndexFromSlideId("257")),
              std::optional<std::optional<std::int64_t>>(2));
    const auto presentation = fromPool(delegate_->getPresentation({}));
    // Checks both layers, that the call finished and that it found a presentation, before either
    // is dereferenced.
    ASSERT_TRUE(presentation && *presentation);
    EXPECT_EQ((*presentation)->slides.size(), 3u);
    // The answer is not looked at; the call is made only to take this method through the switch of
    // threads.
    fromPool(delegate_->getPresentationAiModelData());
    EXPECT_EQ(fromPool(delegate_->removeSlides({{"258"}})), std::optional<std::int64_t>(1));
    EXPECT_EQ(deck->slides().items().size(), 2u);
    pool.close();
}

// The first list has four ids for three slides and still goes through, because the id that is no
// number does not count against the deck's size. 256, 257 and 999 remain, 999 matches no slide,
// and two are removed.
TEST_F(SidebarHostApiDelegateRealTest, SlidesAreRemovedByIdAndFoundByTheirPlainId) {
    // Two existing slides (one named with its timestamp part), one id that is no number and one gone.
    EXPECT_EQ(run(delegate_->removeSlides({{"256", "257@1700000000", "first", "999"}})), 2);
    EXPECT_EQ(deck->slides().items().size(), 1u);

    deck->slides().Append();
    deck->slides().Append();
    const std::string third = std::to_string(deck->slides().items().at(2)->slideId());
    EXPECT_EQ(run(delegate_->getSlideIndexFromSlideId(third)), 3);
    // The timestamp suffix that removeSlides accepted above is an error here: this method takes
    // the plain id only.
    EXPECT_THROW(run(delegate_->getSlideIndexFromSlideId(third + "@1700000000")), NativeBridgeErrors);
}

TEST_F(SidebarHostApiDelegateRealTest, ListsNamingMoreSlidesThanTheDeckHasAreRefusedBeforeAnySlideIsSought) {
    // 5,000 ids that name no slide, as a hostile service page sends them (longer lists meet the bound of
    // every call, SidebarHostApiBoundsTest); four for three slides.
    std::vector<std::string> many;
    // Ids 100000 to 104999 are all distinct, so dropping repeats cannot shorten the list, and none
    // matches the three slides.
    for (int i = 0; i < 5000; ++i)
        many.push_back(std::to_string(100000 + i));
    // The refusal names the length of the list and the number of slides in the deck, so both are
    // part of the expected text.
    const std::string tooMany = "Refused a list of 5000 slides for a presentation of 3 slides.";
    const std::string fourForThree = "Refused a list of 4 slides for a presentation of 3 slides.";
    const struct {
        const char* name;
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {"removeSlides", [&] { run(delegate_->removeSlides({many})); }, tooMany},
        {"removeSlides, four distinct",
         [&] {
             // One id more than the deck has slides is the smallest list that must be refused.
             // Three of the four exist, so this also shows that none is removed before the
             // refusal.
             run(delegate_->removeSlides({{"256", "257", "258", "259"}}));
         },
         fourForThree},
        {"getSlidesContent",
         [&] {
             webview::SidebarHostApi::GetSlidesContentArgs request;
             for (const char* slide : {"256", "257", "258", "259"})
                 request.slides.push_back(models::HostSlideId{slide});
             run(delegate_->getSlidesContent(request));
         },
         fourForThree},
        {"updateSlides",
         [&] {
             args::UpdateSlides request;
             for (const char* slide : {"256", "257", "258", "259"}) {
                 models::HostSlide update;
                 update.id = slide;
                 update.keepPollActive = true;
                 request.updates.push_back(update);
             }
             run(delegate_->updateSlides(request));
         },
         fourForThree},
    };
    ppt::Slides& slides = deck->slides();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the bridge's log and the deck's call log are emptied for each case, so the counts
        // below belong to this call alone.
        BridgeDeckTest::log_.clear();
        slides.ClearCallLog();
        // Caught by hand instead of with EXPECT_THROW, because the text of the exception is
        // compared with the logged line as well.
        try {
            c.call();
            ADD_FAILURE() << "not refused";
        } catch (const std::length_error& error) {
            EXPECT_EQ(error.what(), c.error);
        }
        // One summary line, no slide sought, none removed or changed.
        const auto records = BridgeDeckTest::log_.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.error);
        EXPECT_EQ(records[0].level, Level::error);
        // The list is measured before any id is looked up, so an oversized one costs no search of
        // the deck.
        EXPECT_TRUE(slides.CallsTo("FindBySlideID").empty());
        EXPECT_EQ(slides.items().size(), 3u);
    }

    // Repeated ids are dropped, and what is left goes ahead.
    BridgeDeckTest::log_.clear();
    // Repeats are dropped before the list is measured: five entries would be too many for three
    // slides, but only 256 and 257 remain. Both are removed and one slide is left.
    EXPECT_EQ(run(delegate_->removeSlides({{"256", "256", "257", "256", "257"}})), 2);
    EXPECT_EQ(slides.items().size(), 1u);
    const auto records = BridgeDeckTest::log_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "Dropped 3 repeated slide ids of 5.");
}

TEST_F(SidebarHostApiDelegateRealTest, TheDeckTextIsHandedOverAsTextAndNoneForAnUnknownPresentation) {
    // The native's copy is freed with the native layer's deallocator; a sanitizer build checks the pairing.
    const auto text = run(delegate_->getPresentationAiModelData());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->front(), '{');
    EXPECT_EQ(run(makeDelegate(id + 1000)->getPresentationAiModelData()), std::nullopt);
}

// Both methods are called directly, without run, so their effects must be there on return, before
// the loop is turned.
TEST_F(SidebarHostApiDelegateRealTest, TheClipboardAndTheUserChangeAreHandledAtOnce) {
    delegate_->copyToClipboard({"Grüße"});
    EXPECT_THAT(pasteboard_->writes(), ElementsAre("Grüße"));
    delegate_->tavitUserUpdated(std::nullopt);
    models::UserDataModel user;
    user.displayName = "Ada";
    delegate_->tavitUserUpdated(user);
    EXPECT_THAT(lines(Level::debug), ElementsAre("Tavit user updated to NIL", "Tavit user updated to Ada"));
}

class SaveFileTest : public SidebarHostApiDelegateRealTest {
  protected:
    void SetUp() override {
        SidebarHostApiDelegateRealTest::SetUp();
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal. Each test gets a fresh folder.
        char folder[] = "/tmp/save-file-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
    }
    void TearDown() override {
        std::filesystem::remove_all(root_);
        SidebarHostApiDelegateRealTest::TearDown();
    }
    // Reads in binary, so that zero bytes are compared too. A file that cannot be opened gives an
    // empty string.
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::filesystem::path root_;
};

TEST_F(SaveFileTest, ContentThatIsNotStrictBase64ShowsNoPanel) {
    // Each entry breaks strict base64 in its own way: a trailing newline, missing padding, a space
    // inside, and a character outside the alphabet.
    for (const char* content : {"aGVsbG8=\n", "aGVsbG8", "aGV sbG8=", "aGVsbG8*"}) {
        run(delegate_->saveFile({"a.txt", "base64", "txt", content, "text/plain"}));
    }
    // The content is decoded before the panel is shown, so the user is not asked for a place for a
    // file that cannot be written.
    EXPECT_THAT(savePanel_->requests, IsEmpty());
    // One warning for each of the four contents; the calls themselves return without an error.
    EXPECT_EQ(lines(Level::warning),
              std::vector<std::string>(4, "Unable to decode file content using base64 encoding."));
}

TEST_F(SaveFileTest, CancelLogsAtInfoAndOkWritesTheFile) {
    // The panel's answer is still empty, so this call takes the cancel path, but the request it
    // recorded can be checked in full.
    run(delegate_->saveFile({"report.pdf", "base64", "pdf", "aGVsbG8=", "application/pdf"}));
    ASSERT_EQ(savePanel_->requests.size(), 1u);
    EXPECT_EQ(savePanel_->requests[0].suggested_filename, "report.pdf");
    EXPECT_TRUE(savePanel_->requests[0].can_create_directories);
    EXPECT_EQ(savePanel_->requests[0].allowed_mime_type, "application/pdf");
    EXPECT_THAT(lines(Level::info), ElementsAre("User canceled the save file dialog."));

    // A MIME type without a content type leaves the panel open to any type; an existing file is replaced.
    const std::filesystem::path chosen = root_ / "chosen name.bin";
    // Longer than the four bytes written next, so leftovers would show if the file were not
    // truncated. The stream is a temporary and is closed at the end of this statement, before
    // saveFile opens the path.
    std::ofstream(chosen) << "old content that is longer";
    savePanel_->answer = chosen;
    // The encoding is given as utf8, yet the content is still decoded as base64: the file receives
    // four bytes, not the eight characters.
    run(delegate_->saveFile({"x.bin", "utf8", "txt", "AAECAw==", "application/x-unknown"}));
    EXPECT_EQ(savePanel_->requests.at(1).allowed_mime_type, std::nullopt);
    // The length is passed explicitly because the literal begins with a zero byte and would
    // otherwise become an empty string.
    EXPECT_EQ(contents(chosen), std::string("\x00\x01\x02\x03", 4));
    EXPECT_EQ(lines(Level::info).back(), "Download finished: " + chosen.string());

    // The parent folder does not exist, so the write fails after the user has chosen. The failure
    // is logged as a warning and not thrown.
    savePanel_->answer = root_ / "missing-folder" / "f.bin";
    run(delegate_->saveFile({"f.bin", "base64", "bin", "AAECAw==", "application/pdf"}));
    EXPECT_THAT(lines(Level::warning),
                ElementsAre("Unable to save file to path '" + savePanel_->answer->string() + "'"));
}

// PowerPoint connected, so that the slide show starts on its active presentation.
class PresentModeTest : public SidebarHostApiDelegateRealTest {
  protected:
    void SetUp() override {
        SidebarHostApiDelegateRealTest::SetUp();
        HostInfoResult info{};
        ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
        // The three strings filled in by the connection belong to the caller and are released with
        // free.
        for (char* text : {info.name, info.version, info.build})
            std::free(text);
    }
    void TearDown() override {
        // Disconnects while the application and deck are still there; the base's TearDown comes
        // after.
        Bridge_OnDisconnectionNative();
        SidebarHostApiDelegateRealTest::TearDown();
    }
};

TEST_F(PresentModeTest, TheScreenCountChoosesThePresenterViewUnlessFromTheCurrentSlide) {
    auto* settings = &deck->slideShowSettings();
    for (const auto& [screens, presenter] : {std::pair{1, false}, std::pair{2, true}}) {
        screens_->count = screens;
        run(delegate_->openPresentMode({false}));
        EXPECT_EQ(settings->lastRunWithPresenterView(), presenter) << screens << " screens";
        // Ends the running show before the next round, so that the count of show windows further
        // down sees only the one opened from the current slide.
        app->EndSlideShowsOf(deck.get());
    }
    // Two screens are still set at this point, so the unchanged call count below shows that a
    // start from the current slide leaves the settings alone even when a presenter view would be
    // possible.
    const std::size_t settingsCalls = settings->calls().size();
    run(delegate_->openPresentMode({true}));
    EXPECT_EQ(app->slideShowWindows().items().size(), 1u);
    EXPECT_EQ(settings->calls().size(), settingsCalls);
    app->EndSlideShowsOf(deck.get());
    EXPECT_THAT(lines(Level::error), IsEmpty());

    settings->InjectFault("RunSlideShow", ppt::Fault::Fails(E_FAIL));
    screens_->count = 1;
    run(delegate_->openPresentMode({false}));
    const auto records = log_->records();
    // Looks at the whole log and not at one level: the earlier successful starts must have logged
    // nothing, and this failed one exactly one record. run did not throw, so the failure reaches
    // the log only.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::error);
    EXPECT_EQ(records[0].message, "Unable to start the slideshow. HRESULT=E_FAIL (0x80004005)");
    EXPECT_EQ(records[0].metadata, (platform::log::Metadata{{"HResult", "E_FAIL (0x80004005)"}}));
}

// Two panes of one presentation share its order; another presentation has its own; an order nobody holds
// any more is let go.
TEST(DeckOrdersTest, OnePresentationHasOneOrderAnotherItsOwnAndAnOrderGoesWithItsLastHolder) {
    DeckOrders orders;
    // first and second are not const because they are let go below, while other keeps presentation
    // 2's lock alive to the end.
    std::shared_ptr<platform::async::FifoLock> first = orders.of(models::PresentationId{1});
    std::shared_ptr<platform::async::FifoLock> second = orders.of(models::PresentationId{1});
    const std::shared_ptr<platform::async::FifoLock> other = orders.of(models::PresentationId{2});
    ASSERT_TRUE(first && other);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_EQ(orders.size(), 2u);
    first.reset();
    second.reset();
    // The lock still held by other is found again and not replaced, even after presentation 1's
    // holders are gone.
    EXPECT_EQ(orders.of(models::PresentationId{2}), other);
    // Down from two: the entry for presentation 1 went with its last holder, so the registry
    // itself does not keep a lock alive.
    EXPECT_EQ(orders.size(), 1u);
}

}  // namespace
}  // namespace tavit::addin::hostapi
