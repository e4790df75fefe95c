// The bounds on what a page's call may carry, through the whole way a page reaches PowerPoint: the sidebar's
// host API reading the body, its production delegate and the native bridge, over a stand-in deck.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "../bridges/BridgeFixture.h"
#include "../webview/FakeWebView.h"
#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"
#include "tavit/addin/models/PageListBounds.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/ChildRun.h"
#include "tavit/testing/PageBodies.h"

namespace tavit::addin::hostapi {
namespace {

using tavit::testing::jsonArray;
using tavit::testing::slideUpdate;

using bridges::NativeBridge;
using platform::log::Level;

// `count` elements made by `element` from their index, joined into a JSON array's text.
std::string tagsObject(std::size_t count) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i)
        text += (i > 0 ? ",\"T" : "\"T") + std::to_string(i) + "\":\"v\"";
    return text + "}";
}

std::string quoted(std::size_t i) {
    return "\"" + std::to_string(100000 + i) + "\"";
}

// A deck of three slides (SlideIDs 256 to 258) and one tag, and the sidebar's host API over its production
// delegate, on a manual main loop.
class SidebarHostApiBoundsTest : public bridges::testing::BridgeDeckTest {
  protected:
    void SetUp() override {
        BridgeDeckTest::SetUp();
        for (int i = 0; i < 3; ++i)
            deck->slides().Append();
        deck->tags().Set("KEPT", "1");
        delegate_ = std::make_shared<SidebarHostApiDelegateReal>(
            platform::log::Logger("SidebarHostApiDelegateReal", delegateLog_), models::PresentationId{id},
            nullptr, SharedHostApiDelegateReal::Controller{},
            SidebarHostApiDelegateReal::Required{loop_, scope_, [] { return nullptr; },
                                                 []() -> std::shared_ptr<imagescache::ImagesCacheInterface> {
                                                     ADD_FAILURE() << "no slide is inserted or redrawn here";
                                                     return nullptr;
                                                 },
                                                 std::make_shared<platform::async::FifoLock>()},
            SidebarHostApiDelegateReal::Desktop{});
        // As in the add-in, a crash reporter is running: the channel reads every body a second time for a
        // trace context.
        platform::crash::Options options;
        options.dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";
        char pattern[] = "/tmp/tavit-hostapi-bounds-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        options.database_path = folder_;
        options.enable_crash_handler = false;
        ASSERT_TRUE(crash_.start(options, {platform::http::Session(io_), &sending_}));
        hostApi_ = webview::SidebarHostApi::make(
            web_, delegate_,
            webview::HostApiEnvironment{loop_, scope_, platform::system::Clocks::real(), decoding_,
                                        webview::HostApiTracing{crash_}});
    }
    void TearDown() override {
        decoding_.close();
        loop_.close();
        scope_.close();
        sending_.close();
        crash_.close(std::chrono::milliseconds(0));
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        hostApi_.reset();
        delegate_.reset();
        BridgeDeckTest::TearDown();
    }

    // Posts as the page does and runs the main loop until the call is answered; `busy` is how long the loop
    // worked on it: this thread's processor time, which a loaded machine does not stretch as it does the
    // time on the clock.
    platform::webview::ScriptReply call(const std::string& name, std::string body, double* busy = nullptr) {
        const std::size_t index = web_.post(name, webview::testing::serviceFrame(), std::move(body));
        // The main loop starts the call, the decoding executor (a pool in the add-in) reads the body, the
        // main loop runs the call, and a long answer's text is made off it; only the main loop's runs count.
        double onLoop = 0;
        for (;;) {
            const double start = threadSeconds();
            const std::size_t ran = loop_.run_until_idle();
            onLoop += threadSeconds() - start;
            if (decoding_.run_until_idle() == 0 && ran == 0)
                break;
        }
        if (busy)
            *busy = onLoop;
        EXPECT_TRUE(web_.reply(index).has_value()) << name << " was not answered";
        return web_.reply(index).value_or(platform::webview::ScriptReply{});
    }
    static double threadSeconds() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    // Nothing of the deck changed and PowerPoint was not asked for a slide or a tag.
    void expectDeckUntouched() {
        EXPECT_EQ(deck->slides().items().size(), 3u);
        ASSERT_EQ(deck->tags().entries().size(), 1u);
        EXPECT_EQ(deck->tags().Get("KEPT"), "1");
        for (const char* member : {"Add", "Delete", "Item"})
            EXPECT_TRUE(deck->tags().CallsTo(member).empty()) << member;
        for (const char* member : {"FindBySlideID", "AddSlide", "Count"})
            EXPECT_TRUE(deck->slides().CallsTo(member).empty()) << member;
    }

    platform::async::ManualMainLoop loop_;
    // Where the host API reads its bodies: run by the cases, so that they see what waits for it.
    platform::async::ManualMainLoop decoding_;
    platform::async::AsyncScope scope_{"host api calls"};
    std::filesystem::path folder_;
    platform::http::IoThread io_;
    platform::async::ManualMainLoop sending_;
    platform::crash::CrashReporter crash_;
    std::shared_ptr<platform::log::CaptureLogHandler> delegateLog_ =
        std::make_shared<platform::log::CaptureLogHandler>(Level::trace);
    webview::testing::FakeUserContentController web_;
    std::shared_ptr<SidebarHostApiDelegateReal> delegate_;
    std::shared_ptr<webview::SidebarHostApi> hostApi_;
};

TEST_F(SidebarHostApiBoundsTest, EveryListArgumentIsBoundedByCountBeforeAnyNativeCallWithOneLine) {
    const std::size_t tags = NativeBridge::kMaximumTagsPerCall + 1;
    const std::size_t slides = NativeBridge::kMaximumSlidesPerCall + 1;
    const std::size_t insertions = NativeBridge::kMaximumInsertionsPerCall + 1;
    // Refused while the body is read, off the main loop, at the first element past the bound: the count of
    // the whole list is never known.
    const auto refusal = [](std::size_t, const char* what, std::size_t maximum) {
        return "Refused a list of more than " + std::to_string(maximum) + " " + what +
               ", the most one call may carry.";
    };
    const std::string steps =
        jsonArray(models::kMaximumTimelineSteps + 1, [](std::size_t) { return std::string("{}"); });
    const std::string insertion =
        R"({"type":"TavitPoll","content":{"placeholderVersion":2,"interactionType":"Quiz"}})";
    const struct {
        const char* method;
        std::string body;
        std::string error;
    } cases[] = {
        {"addPresentationTags", tagsObject(tags), refusal(tags, "tags", NativeBridge::kMaximumTagsPerCall)},
        // An object is read whole whatever its members (4.9 MB): the call's own bound refuses it.
        {"addPresentationTags", tagsObject(300'000),
         refusal(300'000, "tags", NativeBridge::kMaximumTagsPerCall)},
        {"deletePresentationTags", jsonArray(tags, quoted),
         refusal(tags, "tags", NativeBridge::kMaximumTagsPerCall)},
        {"getPresentationTags", jsonArray(tags, quoted),
         refusal(tags, "tags", NativeBridge::kMaximumTagsPerCall)},
        {"updateSlides",
         R"({"updates":)" +
             jsonArray(slides,
                       [](std::size_t i) { return R"({"id":)" + quoted(i) + R"(,"keepPollActive":true})"; }) +
             "}",
         refusal(slides, "slides", NativeBridge::kMaximumSlidesPerCall)},
        // Ids that name no SlideID at all, which the deck's bound does not count.
        {"updateSlides",
         R"({"updates":)" +
             jsonArray(slides,
                       [](std::size_t) { return std::string(R"({"id":"x","keepPollActive":true})"); }) +
             "}",
         refusal(slides, "slides", NativeBridge::kMaximumSlidesPerCall)},
        {"removeSlides", R"({"ids":)" + jsonArray(slides, quoted) + "}",
         refusal(slides, "slides", NativeBridge::kMaximumSlidesPerCall)},
        {"getSlidesContent",
         R"({"withoutControlCharacters":true,"slides":)" +
             jsonArray(slides, [](std::size_t) { return std::string("{}"); }) + "}",
         refusal(slides, "slides", NativeBridge::kMaximumSlidesPerCall)},
        {"updateSlidesContent",
         R"({"updates":)" +
             jsonArray(
                 slides,
                 [](std::size_t i) {
                     return R"({"id":)" + quoted(i) +
                            R"(,"updateFields":["title"],"expectedContent":{"interactionType":"OpenText","title":"T"}})";
                 }) +
             "}",
         refusal(slides, "slides", NativeBridge::kMaximumSlidesPerCall)},
        {"insertSlides",
         R"({"insertions":)" + jsonArray(insertions, [&](std::size_t) { return insertion; }) + "}",
         refusal(insertions, "insertions", NativeBridge::kMaximumInsertionsPerCall)},
        // One slide's timeline of more steps than a slide takes.
        {"updateSlides", R"({"updates":[{"id":"256","timeline":)" + steps + "}]}",
         refusal(0, "timeline steps", models::kMaximumTimelineSteps)},
        // Timelines each within their bound, past the bound of all of them: 101 slides of 1,000 steps.
        {"updateSlides",
         R"({"updates":)" +
             jsonArray(101,
                       [&](std::size_t i) {
                           return R"({"id":)" + quoted(i) + R"(,"timeline":)" +
                                  jsonArray(models::kMaximumTimelineSteps,
                                            [](std::size_t) { return std::string("{}"); }) +
                                  "}";
                       }) +
             "}",
         "Refused a list of more than " + std::to_string(models::kMaximumTimelineStepsPerCall) +
             " timeline steps in all, the most one call may carry."},
        {"insertSlides",
         R"({"insertions":[{"type":"TavitPoll","timeline":)" + steps +
             R"(,"content":{"placeholderVersion":2,"interactionType":"Quiz"}}]})",
         refusal(0, "timeline steps", models::kMaximumTimelineSteps)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        log_.clear();
        deck->tags().ClearCallLog();
        deck->slides().ClearCallLog();
        double busy = 0;
        const platform::webview::ScriptReply reply = call(c.method, c.body, &busy);
        EXPECT_FALSE(reply.value.has_value());
        EXPECT_EQ(reply.error, c.error);
        // The bridge never hears of the call: the host API's one error line is all (its own tests count it).
        EXPECT_TRUE(log_.records().empty());
        expectDeckUntouched();
        std::cout << c.method << " of " << c.body.size() << " bytes kept the main loop busy " << busy
                  << " s\n";
    }

    // At the bound, the call goes ahead: the tags are written.
    log_.clear();
    EXPECT_EQ(call("addPresentationTags", tagsObject(NativeBridge::kMaximumTagsPerCall)).error, std::nullopt);
    EXPECT_EQ(deck->tags().entries().size(), NativeBridge::kMaximumTagsPerCall + 1);
}

TEST_F(SidebarHostApiBoundsTest,
       TagNamesAndValuesUpToTheirBoundsAreWrittenAndALongerOneRefusesTheCallBeforeAnyTag) {
    const std::size_t bound = NativeBridge::kMaximumTagValueBytes;
    const std::size_t nameBound = NativeBridge::kMaximumTagNameBytes;
    const auto tags = [](const std::string& name, std::size_t longest) {
        return R"({"TAVIT_A":"","TAVIT_B":")" + std::string(64, 'v') + R"(",")" + name + R"(":")" +
               std::string(longest, 'w') + "\"}";
    };
    const auto event = [](std::size_t event, std::size_t section) {
        return R"({"update":{"eventUuid":")" + std::string(event, 'e') + R"(","eventSectionUuid":")" +
               std::string(section, 's') + R"("}})";
    };
    const auto valueRefused = [bound](const std::string& tag) {
        return "Refused the value of tag " + tag + ": " + std::to_string(bound + 1) +
               " bytes, more than the " + std::to_string(bound) + " a tag's value may hold.";
    };
    const std::string longName(nameBound, 'N');
    const struct {
        const char* name;
        const char* method;
        std::string body;
        // The tag written and its value, or the refusal.
        std::string tag;
        std::size_t written;
        std::optional<std::string> error;
    } cases[] = {
        {"a value at the bound", "addPresentationTags", tags("TAVIT_C", bound), "TAVIT_C", bound,
         std::nullopt},
        {"a value one past", "addPresentationTags", tags("TAVIT_C", bound + 1), "", 0,
         valueRefused("TAVIT_C")},
        {"a name at the bound", "addPresentationTags", tags(longName, 4), longName, 4, std::nullopt},
        {"a name one past", "addPresentationTags", tags(longName + "N", 4), "", 0,
         "Refused a tag name of " + std::to_string(nameBound + 1) + " bytes, more than the " +
             std::to_string(nameBound) + " a tag's name may hold."},
        {"the event at the bound", "updatePresentation", event(bound, 1), "TAVIT_EVENT_UUID", bound,
         std::nullopt},
        {"the event one past", "updatePresentation", event(bound + 1, 1), "", 0,
         valueRefused("TAVIT_EVENT_UUID")},
        {"the section at the bound", "updatePresentation", event(1, bound), "TAVIT_EVENT_SECTION_UUID", bound,
         std::nullopt},
        {"the section one past", "updatePresentation", event(1, bound + 1), "", 0,
         valueRefused("TAVIT_EVENT_SECTION_UUID")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = deck->tags().entries();
        for (const auto& [name, value] : before)
            deck->tags().Remove(name);
        log_.clear();
        const platform::webview::ScriptReply reply = call(c.method, c.body);
        EXPECT_EQ(reply.error, c.error);
        if (c.error) {
            EXPECT_TRUE(deck->tags().entries().empty()) << "no tag written";
            ASSERT_FALSE(log_.records().empty());
            EXPECT_EQ(log_.records().front().message, *c.error);
            continue;
        }
        // Written whole.
        EXPECT_EQ(deck->tags().Get(c.tag),
                  std::string(c.written, c.tag == "TAVIT_EVENT_UUID"           ? 'e'
                                         : c.tag == "TAVIT_EVENT_SECTION_UUID" ? 's'
                                                                               : 'w'));
        if (std::string(c.method) == "addPresentationTags") {
            EXPECT_EQ(deck->tags().Get("TAVIT_B"), std::string(64, 'v'));
        }
    }
}

// The names of tags to read or delete are bounded as those written are: a name past the bound refuses the
// call before any native call, whatever the list's other names, in one short turn of the main loop; a name at
// the bound is read and deleted.
TEST_F(SidebarHostApiBoundsTest, ATagNamePastItsBoundRefusesAReadOrADeletionBeforeAnyNativeCall) {
    const std::size_t nameBound = NativeBridge::kMaximumTagNameBytes;
    for (const std::string method : {"deletePresentationTags", "getPresentationTags"}) {
        for (const std::size_t bytes : {nameBound + 1, std::size_t{4} << 20}) {
            SCOPED_TRACE(method + " with a name of " + std::to_string(bytes) + " bytes");
            log_.clear();
            deck->tags().ClearCallLog();
            deck->slides().ClearCallLog();
            double busy = 0;
            const platform::webview::ScriptReply reply =
                call(method, R"(["KEPT",")" + std::string(bytes, 'N') + R"("])", &busy);
            const std::string refusal = "Refused a tag name of " + std::to_string(bytes) +
                                        " bytes, more than the " + std::to_string(nameBound) +
                                        " a tag's name may hold.";
            EXPECT_EQ(reply.error, refusal);
            expectDeckUntouched();
            ASSERT_EQ(log_.records().size(), 1u);
            EXPECT_EQ(log_.records().front().message, refusal);
            std::cout << method << " of a name of " << bytes << " bytes kept the main loop busy " << busy
                      << " s\n";
        }
        SCOPED_TRACE(method + " with a name at the bound");
        const std::string name(nameBound, 'N');
        deck->tags().Set(name, "v");
        const platform::webview::ScriptReply reply = call(method, R"([")" + name + R"("])");
        EXPECT_EQ(reply.error, std::nullopt);
        EXPECT_EQ(deck->tags().Get(name).has_value(), method == "getPresentationTags");
        deck->tags().Remove(name);
    }
}

// A slide's texts that become its tags are bounded as a tag's value is: a slide with one past the bound is
// refused whole, and logged, before any of its tags is written; the other slides are written.
TEST_F(SidebarHostApiBoundsTest, ASlideUpdateWithATagTextPastTheBoundWritesNothingOfThatSlide) {
    const std::size_t bound = NativeBridge::kMaximumTagValueBytes;
    const auto update = [](int slideId, const char* field, std::size_t bytes) {
        return R"({"id":")" + std::to_string(slideId) + R"(","keepPollActive":true,")" + field + R"(":")" +
               std::string(bytes, 'p') + "\"}";
    };
    const std::string body = R"({"updates":[)" + update(256, "pollUuid", bound + 1) + "," +
                             update(257, "pollUuid", bound) + "," + update(258, "type", bound + 1) + "]}";
    log_.clear();
    EXPECT_EQ(call("updateSlides", body).error, std::nullopt);
    const auto& slides = deck->slides().items();
    EXPECT_FALSE(slides[0]->tags().Get("TAVIT_KEEP_POLL_ACTIVE").has_value());
    EXPECT_FALSE(slides[0]->tags().Get("TAVIT_POLL_UUID").has_value());
    EXPECT_EQ(slides[1]->tags().Get("TAVIT_POLL_UUID"), std::string(bound, 'p'));
    EXPECT_FALSE(slides[2]->tags().Get("TAVIT_KEEP_POLL_ACTIVE").has_value());
    std::vector<std::string> refusals;
    for (const auto& record : log_.records()) {
        if (record.message.starts_with("updateSlides: Refused"))
            refusals.push_back(record.message);
    }
    const std::string past = " of " + std::to_string(bound + 1) + " bytes is more than the " +
                             std::to_string(bound) + " a tag's value may hold.";
    EXPECT_EQ(refusals, (std::vector<std::string>{"updateSlides: Refused slide 256: its pollUuid" + past,
                                                  "updateSlides: Refused slide 258: its type" + past}));
}

TEST_F(SidebarHostApiBoundsTest, TheLargestSlideUpdatesADeckSendsAreRead) {
    // The deck's bound of 10,000 slides with four-step timelines (some 330,000 values), and 4,000 slides with
    // ten-step ones (6.3 MB, some 280,000 values): both were refused by the bound of 262,144 values before
    // the method's own bound could apply.
    while (deck->slides().items().size() < NativeBridge::kMaximumSlidesPerCall)
        deck->slides().Append();
    const struct {
        std::size_t slides;
        std::size_t steps;
    } cases[] = {{NativeBridge::kMaximumSlidesPerCall, 4}, {4'000, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slides) + " slides of " + std::to_string(c.steps) + " steps");
        const auto& slides = deck->slides().items();
        const std::string body =
            R"({"updates":)" +
            jsonArray(c.slides, [&](std::size_t i) { return slideUpdate(slides[i]->slideId(), c.steps); }) +
            "}";
        log_.clear();
        const platform::webview::ScriptReply reply = call("updateSlides", body);
        EXPECT_EQ(reply.error, std::nullopt) << body.size() << " bytes";
        EXPECT_LT(body.size(), std::size_t{8} << 20);
        EXPECT_TRUE(slides[c.slides - 1]->tags().Get("TAVIT_TIMELINE").has_value());
    }
}

TEST_F(SidebarHostApiBoundsTest, BodiesAreReadOnceOffTheMainLoopAndTheirCallsStartInTheOrderTheyCame) {
    // A traced call with an id of 8 MB, then a short one. The main loop read the long body twice (for the
    // trace context and for the call): 1.6 s of PowerPoint's main loop per post.
    const std::string longBody =
        R"({"traceContext":{"traceId":"0123456789abcdef0123456789abcdef","parentId":"89abcdef01234567"},"id":")" +
        std::string(8'000'000, '7') + "\"}";
    const std::size_t first =
        web_.post("getSlideIndexFromSlideId", webview::testing::serviceFrame(), longBody);
    const std::size_t second =
        web_.post("getSlideIndexFromSlideId", webview::testing::serviceFrame(), R"({"id":"x"})");
    loop_.run_until_idle();
    // The main loop has nothing left to do: the first call waits for its body to be read elsewhere, the
    // second for the deck.
    EXPECT_FALSE(web_.reply(first).has_value());
    EXPECT_FALSE(web_.reply(second).has_value());
    EXPECT_TRUE(log_.records().empty());
    EXPECT_TRUE(deck->slides().CallsTo("FindBySlideID").empty());

    // Both work on the deck: the second's body is read once the first has answered.
    EXPECT_EQ(decoding_.run_until_idle(), 1u);
    while (loop_.run_next() || decoding_.run_next()) {
    }
    ASSERT_TRUE(web_.reply(first).has_value());
    ASSERT_TRUE(web_.reply(second).has_value());
    const auto records = log_.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].message.starts_with("Unable to get slide index for a slide id '7777"));
    EXPECT_TRUE(records[1].message.starts_with("Unable to get slide index for a slide id 'x'"));
}

TEST_F(SidebarHostApiBoundsTest, IdsOfAPageAreQuotedInLogLinesCutToAFewHundredBytes) {
    // Ids as long as a body may be: the id of getSlideIndexFromSlideId was written whole, one error line of
    // 8 MB.
    const std::string id(8'000'000, '7');
    const struct {
        const char* method;
        std::string body;
        std::string line;
    } cases[] = {
        {"getSlideIndexFromSlideId", R"({"id":")" + id + "\"}",
         "Unable to get slide index for a slide id '7777"},
        {"updateSlides", R"({"updates":[{"id":"x)" + id + R"(","keepPollActive":true}]})",
         "Failed to convert slide ID from 'x7777"},
        {"getSlidesContent", R"({"withoutControlCharacters":true,"slides":[{"id":"x)" + id + "\"}]}",
         "Unable to convert HostSlide.Id x7777"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        log_.clear();
        (void)call(c.method, c.body);
        const auto records = log_.records();
        ASSERT_FALSE(records.empty());
        bool found = false;
        for (const auto& record : records) {
            EXPECT_LE(record.message.size(), 512u) << record.message.substr(0, 100);
            found = found || record.message.starts_with(c.line);
        }
        EXPECT_TRUE(found) << records.front().message.substr(0, 100);
    }
}

TEST_F(SidebarHostApiBoundsTest, BodiesTooLongToReadAreRefusedWhileReadAndHoldTheMainLoopBriefly) {
    // As a hostile page sent them: 99,000 updates of ten-step timelines, a million names, more values than a
    // text may hold. Each took the main loop for seconds to minutes when objects and arrays were read in
    // quadratic time.
    const std::string elementBound = "The given data was not valid JSON. An array holds more than " +
                                     std::to_string(common::kJsonMaximumArrayElements) + " elements.";
    const std::string valueBound = "The given data was not valid JSON. The text holds more than " +
                                   std::to_string(common::kJsonMaximumValues) + " values.";
    // "[{},...],[{},...],...": `arrays` arrays of the longest length, of empty objects.
    const auto longestArrays = [](std::size_t arrays) {
        const std::string longest =
            jsonArray(common::kJsonMaximumArrayElements, [](std::size_t) { return std::string("{}"); });
        std::string text = longest;
        for (std::size_t i = 1; i < arrays; ++i)
            text += "," + longest;
        return text;
    };
    // The costliest body a page may post (8 MiB) that every bound lets through: empty objects, near the most
    // values a text may hold, a long text, and an empty list of updates.
    const std::size_t arrays = common::kJsonMaximumValues / (common::kJsonMaximumArrayElements + 1);
    std::string costliest = R"({"updates":[],"filler":[)" + longestArrays(arrays) + R"(],"text":")";
    costliest += std::string((8u << 20) - costliest.size() - 2, 'a') + "\"}";
    const std::string trace =
        R"({"traceContext":{"traceId":"0123456789abcdef0123456789abcdef","parentId":"89abcdef01234567"},"id":)";
    const std::string traced = trace + "\"";
    const std::string& tracedNumber = trace;
    const struct {
        const char* method;
        std::string body;
        std::optional<std::string> error;
    } cases[] = {
        {"updateSlides",
         R"({"updates":)" +
             jsonArray(99'000,
                       [](std::size_t i) {
                           return R"({"id":)" + quoted(i) + R"(,"timeline":[{},{},{},{},{},{},{},{},{},{}]})";
                       }) +
             "}",
         "Refused a list of more than 10000 slides, the most one call may carry."},
        {"getPresentationTags", jsonArray(1'000'000, [](std::size_t) { return std::string(R"("T")"); }),
         "Refused a list of more than 256 tags, the most one call may carry."},
        // Lists at places no call bounds: the text's own bounds.
        {"getPresentation",
         R"({"withoutSlides":true,"x":)" +
             jsonArray(common::kJsonMaximumArrayElements + 1, [](std::size_t) { return std::string("0"); }) +
             "}",
         elementBound},
        {"getPresentation",
         R"({"withoutSlides":true,"x":)" + tagsObject(common::kJsonMaximumObjectMembers + 1) + "}",
         "The given data was not valid JSON. An object holds more than " +
             std::to_string(common::kJsonMaximumObjectMembers) + " members."},
        {"updateSlides", costliest, std::nullopt},
        // Malformed at the longest: an unterminated id and a number of 8 MB, traced. Each was read twice on
        // the main loop and its token copied into the reason: 1.6 s of the loop per post.
        {"getSlideIndexFromSlideId", traced + std::string(8'000'000, '7'),
         "The given data was not valid JSON. Unterminated string at byte " +
             std::to_string(traced.size() - 1) + ": '\"" + std::string(28, '7') + "\xE2\x80\xA6'"},
        {"getSlideIndexFromSlideId", tracedNumber + std::string(8'000'000, '7') + "}",
         "The given data was not valid JSON. A number longer than 1024 characters at byte " +
             std::to_string(tracedNumber.size()) + ": '" + std::string(29, '7') + "\xE2\x80\xA6'"},
        {"updateSlides", R"({"updates":[],"filler":[)" + longestArrays(arrays + 1) + "]}", valueBound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ", " + std::to_string(c.body.size()) + " bytes");
        log_.clear();
        deck->tags().ClearCallLog();
        deck->slides().ClearCallLog();
        double busy = 0;
        const platform::webview::ScriptReply reply = call(c.method, c.body, &busy);
        EXPECT_EQ(reply.error, c.error);
        EXPECT_TRUE(log_.records().empty());
        expectDeckUntouched();
        // The costliest body, read twice (for a trace context and for the call), takes under a second of this
        // program's build (whose tests instantiate the reader's templates unoptimised) and about a tenth of a
        // second of the add-in's; read in quadratic time, it took minutes.
        if (tavit::testing::kTimeIsMeaningful) {
            EXPECT_LT(busy, 5.0);
        }
        std::cout << c.method << " of " << c.body.size() << " bytes kept the main loop busy " << busy
                  << " s\n";
    }
}

}  // namespace
}  // namespace tavit::addin::hostapi
