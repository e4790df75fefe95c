/*
 * Tests the channel between a page and the host API. A message posted to the fake content
 * controller has to pass the checks on its origin and body, then runs as a coroutine in execute()
 * and is answered through the reply callback. ProbeHostApi does the work: the method name decides
 * whether it answers, returns an error, throws, waits or encodes records, and it keeps the
 * arguments and the active span of each call. Work advances only while a loop runs, so a test
 * posts, drains the loop and then looks at the reply, the log and the probe.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "HostApiFixture.h"
#include "tavit/addin/webview/HostApi.h"
#include "tavit/addin/webview/HostApiError.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/OneShot.h"
#include "tavit/config/Deployment.h"

namespace tavit::addin::webview::testing {
namespace {

namespace async = platform::async;
namespace crash = platform::crash;
using platform::webview::ScriptValue;

enum class ProbeMethod { answer, answerError, fail, hold, badText, records };
// The type_identity parameter selects the overload by type, without needing a value. A new method
// has to be added to the enum, here and in rawValue(), and the order here is the one the
// registration test expects.
const std::array<ProbeMethod, 6>& allCases(std::type_identity<ProbeMethod>) {
    static const std::array<ProbeMethod, 6> all{ProbeMethod::answer,  ProbeMethod::answerError,
                                                ProbeMethod::fail,    ProbeMethod::hold,
                                                ProbeMethod::badText, ProbeMethod::records};
    return all;
}
std::string_view rawValue(ProbeMethod method) {
    constexpr std::array<std::string_view, 6> names{"answer", "answerError", "fail",
                                                    "hold",   "badText",     "records"};
    // The enum value is the index, so the names have to stand in declaration order: answer is 0
    // and records is 5.
    return names[static_cast<std::size_t>(method)];
}

struct Bad {
    std::string text;
};
// Only builds the JSON value and does not look at the text's encoding, so invalid text gets as far
// as encodeResult() before it fails.
common::Json encodeValue(const Bad& bad) {
    return common::Json{{"text", bad.text}};
}

// An answer's record that notes, as it goes, whether the main loop let go of it.
struct Witnessed {
    Witnessed(std::string text, const async::Executor& main, std::shared_ptr<std::vector<bool>> onTheMainLoop)
        : text(std::move(text)), main(&main), onTheMainLoop(std::move(onTheMainLoop)) {}
    // A moved-from shared_ptr is null, so a record that has been moved away notes nothing when it
    // is destroyed. However often a record is moved, it leaves one entry, made where its last
    // holder let go of it. Declaring the moves also rules out copies, which would add entries of
    // their own.
    Witnessed(Witnessed&&) noexcept = default;
    Witnessed& operator=(Witnessed&&) noexcept = default;
    ~Witnessed() {
        if (onTheMainLoop) {
            onTheMainLoop->push_back(main->running_in_this_thread());
        }
    }
    std::string text;
    // Borrowed, so the executor has to outlive the record: the destructor still asks it which loop
    // is running.
    const async::Executor* main;
    std::shared_ptr<std::vector<bool>> onTheMainLoop;
};
common::Json encodeValue(const Witnessed& record) {
    return common::Json{{"text", record.text}};
}

// A host API whose execute() does what the method name says, and records what it saw.
class ProbeHostApi final : public HostApi {
  public:
    // Registration is a separate step after construction, because the controller holds its
    // handlers by shared_ptr and the object needs such an owner first.
    static std::shared_ptr<ProbeHostApi> make(platform::webview::UserContentController& controller,
                                              HostApiEnvironment environment) {
        std::shared_ptr<ProbeHostApi> probe(new ProbeHostApi(controller, environment));
        probe->attach<ProbeMethod>("ProbeHostApi");
        return probe;
    }

    // The parameters are taken by value, so they live in the coroutine's frame and survive a
    // suspension. The call and its span are recorded before any branch can throw or wait, so
    // failed and held calls are counted too. A name without a branch of its own ends at the
    // echoing answer.
    async::Task<HostApiReply> execute(std::string methodName, HostApiArguments args) override {
        const std::string argsData = args.bytes();
        calls.push_back({methodName, argsData});
        // Read while the call runs, since the channel binds the transaction only for that time.
        // Without a transaction this is a default-made Span. The tracing option is dereferenced,
        // so the probe needs an environment that has it.
        spans.push_back(environment().tracing->crashReporter.active_span());
        if (methodName == "answerError") {
            // Returns the error as an ordinary result, unlike the throw below; the tests tell the
            // two apart by the transaction's status and by the log.
            co_return HostApiReply{std::nullopt, "Unknown method answerError."};
        }
        if (methodName == "fail") {
            throw std::runtime_error("the delegate broke");
        }
        if (methodName == "hold") {
            // Suspends this call until the test resumes release, leaving the loop free for other
            // calls.
            co_await release;
            co_return textReply("held");
        }
        if (methodName == "badText") {
            // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the
            // text cannot be valid UTF-8.
            co_return textReply(encodeResult(Bad{"\xC3\x28"}));
        }
        if (methodName == "records") {
            Witnessed record(argsData, environment().main, recordsLetGo);
            // The move matters: this frame's own record is left empty and notes nothing when the
            // coroutine ends on the main loop. Only the copy handed over is witnessed.
            co_return textReply(co_await encodeResultOffTheMainLoop(std::move(record)));
        }
        co_return textReply("answered " + argsData);
    }

    struct Call {
        std::string name;
        std::string args;
    };
    std::vector<Call> calls;
    // Filled together with calls, so the same index belongs to the same call. The spans stay
    // readable after their transactions have ended.
    std::vector<crash::Span> spans;
    async::OneShot<void> release;
    // For each record of an answer let go of, whether on the main loop.
    std::shared_ptr<std::vector<bool>> recordsLetGo = std::make_shared<std::vector<bool>>();

  private:
    using HostApi::HostApi;
};

constexpr const char* kTraced =
    R"({"traceContext":{"traceId":"0123456789abcdef0123456789abcdef","parentId":"89abcdef01234567"}})";

class HostApiChannelTest : public HostApiTest {
  protected:
    // Made before each test body runs, so the handlers are registered and the attachment is logged
    // by then.
    std::shared_ptr<ProbeHostApi> probe_ = ProbeHostApi::make(web_, environment());
};

TEST_F(HostApiChannelTest, RegistersEveryNameInThePageWorldAndLogsTheAttachment) {
    EXPECT_EQ(web_.names(),
              (std::vector<std::string>{"answer", "answerError", "fail", "hold", "badText", "records"}));
    for (const auto& registration : web_.registrations()) {
        EXPECT_EQ(registration.world, platform::webview::ContentWorld::page);
    }
    const auto log = logOf("HostApi");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, "ProbeHostApi has been attached in standard mode.");
    EXPECT_EQ(log.back().level, Level::debug);
}

TEST(HostApiOriginTest, OnlyHttpsPagesOfTheServiceDomainsAndTheirSubdomainsMayCall) {
    const std::string own(config::kServiceDomainProduction);
    const std::string staging(config::kServiceDomainStaging);
    const std::string shortDomain(config::kServiceDomainShort);
    struct Case {
        platform::webview::SecurityOrigin origin;
        bool allowed;
        std::string printed;
    };
    // Scheme and host are compared and printed in lower case. The port has no say in whether a
    // service domain may call, and it is printed only when it is neither absent (0 or -1) nor the
    // scheme's default: 443 vanishes after https but stays after http. A subdomain needs a dot
    // before the domain, so "evil" joined straight to it is refused, as is the domain used as a
    // mere prefix.
    const Case cases[] = {
        {{"https", own, 0}, true, "https://" + own},
        {{"https", "app." + own, 443}, true, "https://app." + own},
        {{"https", "a.b.c." + staging, 0}, true, "https://a.b.c." + staging},
        {{"HTTPS", "App." + shortDomain, 0}, true, "https://app." + shortDomain},
        {{"https", "APP." + own, 8443}, true, "https://app." + own + ":8443"},
        {{"http", "app." + own, 80}, false, "http://app." + own},
        {{"http", "app." + own, 443}, false, "http://app." + own + ":443"},
        {{"https", "evil" + own, 0}, false, "https://evil" + own},
        {{"https", own + ".evil.example", 0}, false, "https://" + own + ".evil.example"},
        {{"https", "", 0}, false, "https://"},
        {{"https", "example.org", 9443}, false, "https://example.org:9443"},
        {{"file", "", -1}, false, "file://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        const HostApiOrigin origin = HostApi::origin(c.origin);
        EXPECT_EQ(HostApi::isAllowed(origin), c.allowed);
        EXPECT_EQ(HostApi::describe(origin), c.printed);
    }
    // The order counts too, because the refusal message lists the domains in it.
    EXPECT_EQ(HostApi::allowedDomains(), (std::array<std::string, 3>{own, staging, shortDomain}));
}

TEST_F(HostApiChannelTest, ARefusedCallIsAnsweredWithTheRefusalAndReachesNothing) {
    const std::string domains = std::string(config::kServiceDomainProduction) + ", " +
                                std::string(config::kServiceDomainStaging) + ", " +
                                std::string(config::kServiceDomainShort);
    // The origin is that of the calling frame: an embedded frame of another site is refused even though
    // the main frame belongs to the service.
    EXPECT_EQ(
        call("answer", kTraced, frameOf("https", "ads.example.net", 8443, false)),
        errorReply("Blocked host API call to answer from unauthorized origin https://ads.example.net:8443. "
                   "Allowed domains: " +
                   domains + "."));
    EXPECT_EQ(
        call("answer", kTraced, frameOf("http", "app." + std::string(config::kServiceDomainProduction), 443)),
        errorReply("Blocked host API call to answer from unauthorized origin http://app." +
                   std::string(config::kServiceDomainProduction) + ":443. Allowed domains: " + domains +
                   "."));
    EXPECT_EQ(call("answer", kTraced, std::nullopt),
              errorReply("Blocked host API call to answer from an unidentified frame. Allowed domains: " +
                         domains + "."));
    // The refused bodies carried a well-formed trace context, so this and the next line show that
    // neither execute() nor a transaction was started for them.
    EXPECT_TRUE(probe_->calls.empty());
    EXPECT_EQ(transactionsSent(), 0U);
    const auto log = logOf("HostApi");
    ASSERT_GE(log.size(), 3U);
    EXPECT_EQ(log.back().level, Level::warning);
    EXPECT_TRUE(
        log.back().message.starts_with("Blocked host API call to answer from an unidentified frame."));
}

TEST_F(HostApiChannelTest, AnOriginTheEmbedderVouchesForMayCallExactlyAsNamed) {
    HostApiEnvironment vouching = environment();
    vouching.additionallyTrustedOrigins = {"https://127.0.0.1:8443"};
    // A controller of its own, because attaching a second probe to web_ would replace the handlers
    // of probe_ under the same names.
    FakeUserContentController page;
    auto probe = ProbeHostApi::make(page, vouching);
    const auto callFrom = [&](platform::webview::FrameInfo frame) {
        const std::size_t index = page.post("answer", frame, std::string("{}"));
        loop_.run_until_idle();
        return page.reply(index).value_or(platform::webview::ScriptReply{});
    };
    // The vouched origin matches as a whole, port included, whereas for service domains the port
    // is ignored.
    EXPECT_EQ(callFrom(frameOf("https", "127.0.0.1", 8443)), valueReply(std::string("answered {}")));
    // Another port, scheme or host of the same machine is still foreign.
    for (const auto& frame : {frameOf("https", "127.0.0.1", 8444), frameOf("http", "127.0.0.1", 8443),
                              frameOf("https", "localhost", 8443)}) {
        EXPECT_FALSE(callFrom(frame).value) << frame.security_origin.host;
    }
    EXPECT_EQ(probe->calls.size(), 1U);
}

TEST_F(HostApiChannelTest, ABodyThatIsNotTextGetsTheParseErrorAndAnEmptyTextReachesExecute) {
    // A missing body stands for one that is not text. It is turned down before execute(), while
    // the empty text below is valid and is passed on unchanged.
    EXPECT_EQ(call("answer", std::nullopt), errorReply("Unable to parse arguments of method answer."));
    EXPECT_TRUE(probe_->calls.empty());
    EXPECT_EQ(logOf("HostApi").back().message, "Unable to parse arguments of method answer.");
    EXPECT_EQ(logOf("HostApi").back().level, Level::warning);

    EXPECT_EQ(call("answer", ""), valueReply(std::string("answered ")));
    ASSERT_EQ(probe_->calls.size(), 1U);
    EXPECT_EQ(probe_->calls[0].args, "");
    EXPECT_EQ(transactionsSent(), 0U);
}

TEST_F(HostApiChannelTest, OnlyAWellFormedTraceContextOpensATransactionBoundWhileTheCallRuns) {
    // In turn: no parent id, a null context, a malformed trace id, JSON that is not an object, and
    // no JSON at all. None of them spoils the call; it is answered as usual, only without a
    // transaction.
    for (const char* body : {
             R"({"traceContext":{"traceId":"0123456789abcdef0123456789abcdef"}})",
             R"({"traceContext":null})",
             R"({"traceContext":{"traceId":"not a trace id","parentId":"89abcdef01234567"}})",
             R"([1])",
             "",
         }) {
        SCOPED_TRACE(body);
        EXPECT_EQ(call("answer", body), valueReply("answered " + std::string(body)));
        EXPECT_EQ(probe_->spans.back(), crash::Span());
    }
    EXPECT_EQ(transactionsSent(), 0U);

    EXPECT_EQ(call("answer", kTraced), valueReply("answered " + std::string(kTraced)));
    const crash::Span span = probe_->spans.back();
    EXPECT_EQ(span.trace_id(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(span.parent_span_id(), "89abcdef01234567");
    EXPECT_EQ(span.operation(), "answer");
    EXPECT_EQ(transactionsSent(), 1U);
    // The span is bound only for the length of the call, so nothing stays active for the next one.
    EXPECT_EQ(crash_.active_span(), crash::Span());
}

TEST_F(HostApiChannelTest, AnErrorReplyEndsOkAThrowEndsInternalErrorAndTheTransactionEndsBeforeTheReply) {
    std::vector<std::pair<bool, std::string>> atReply;
    // The fake controller calls this before it stores the reply, so a span that is already
    // finished here proves that the transaction ended first. The probe's copy of the span shows
    // the end as well, although it was taken while the call was running.
    web_.on_reply = [&](std::size_t, const platform::webview::ScriptReply&) {
        atReply.emplace_back(probe_->spans.back().is_finished(), probe_->spans.back().status());
    };

    EXPECT_EQ(call("answerError", kTraced), errorReply("Unknown method answerError."));
    EXPECT_EQ(call("fail", kTraced), errorReply("the delegate broke"));
    // An error returned by the method counts as a completed call and ends "ok"; only the exception
    // ends "internal_error".
    EXPECT_EQ(atReply, (std::vector<std::pair<bool, std::string>>{{true, "ok"}, {true, "internal_error"}}));
    EXPECT_EQ(transactionsSent(), 2U);

    // Only the throw is logged by the channel, the error's text once: in the message, not again as metadata.
    const auto log = logOf("HostApi");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().level, Level::error);
    EXPECT_EQ(log.back().message,
              "Error while executing the 'fail' host API method. ERROR=the delegate broke");
    EXPECT_TRUE(log.back().metadata.empty());
}

TEST_F(HostApiChannelTest, CallsAreNotSerialisedSoALaterReplyMayComeFirst) {
    // Posted first but left waiting, so the second call can overtake it only if the channel does
    // not queue calls behind one another.
    const std::size_t held = web_.post("hold", serviceFrame(), kTraced);
    const std::size_t quick = web_.post("answer", serviceFrame(), "{}");
    loop_.run_until_idle();
    EXPECT_FALSE(web_.reply(held).has_value());
    EXPECT_EQ(web_.reply(quick), valueReply(std::string("answered {}")));

    probe_->release.resume();
    loop_.run_until_idle();
    EXPECT_EQ(web_.reply(held), valueReply(std::string("held")));
    EXPECT_EQ(web_.reply_order(), (std::vector<std::size_t>{quick, held}));
}

// A call stopped while its work waits (its page went) ends unanswered even when the work then ends as if
// nothing had happened, and holds nothing back: a later call is answered.
TEST_F(HostApiChannelTest, AStoppedCallWhoseWorkThenEndsNormallyIsNotAnswered) {
    const std::size_t held = web_.post("hold", serviceFrame(), "{}");
    loop_.run_until_idle();
    ASSERT_EQ(probe_->calls.size(), 1u);
    // The call is stopped first and its wait released afterwards, so the work could still run to
    // its normal end. The missing reply therefore comes from the stop and not from work that never
    // finished.
    probe_->end();
    probe_->release.resume();
    loop_.run_until_idle();
    EXPECT_FALSE(web_.reply(held).has_value());
    // The stopped call must not leave a task behind in the scope.
    EXPECT_EQ(scope_.size(), 0u);
    EXPECT_EQ(call("answer"), valueReply(std::string("answered {}")));
}

// Bodies read, and answers' texts made, on a loop of their own, as the add-in reads them off the main loop:
// an answer's records are made into JSON and let go of there, never on the main loop, and a long answer's
// hand-over to the page (the backend's wire form) is made there too, the text let go of there; a short one
// goes as it is.
TEST_F(HostApiChannelTest, AnAnswersRecordsAndALongTextAreLetGoOfOffTheMainLoop) {
    // The test's one thread runs both loops in turn, so running_in_this_thread() tells which loop
    // is running the current task and not which thread it is on.
    async::ManualMainLoop reading;
    HostApiEnvironment offTheMainLoop{loop_, scope_, clocks_, reading, HostApiTracing{crash_}};
    FakeUserContentController web;
    const auto probe = ProbeHostApi::make(web, offTheMainLoop);
    struct Made {
        std::size_t bytes = 0;
        bool onTheMainLoop = true;
    };
    std::vector<Made> made;
    // Has to be set before the posts, because post() puts a copy of it into each message.
    web.wire_reply = [&](platform::webview::ScriptReply reply) {
        const auto* text = std::get_if<std::string>(&reply.value.value());
        made.push_back({text != nullptr ? text->size() : 0, loop_.running_in_this_thread()});
        return std::make_shared<const platform::webview::WireReply>();
    };
    // Each loop can queue work on the other, so draining them once each is not enough. The second
    // is tried only when the first has nothing to run, and the end comes when both are idle in the
    // same round.
    const auto run = [&] {
        while (loop_.run_next() || reading.run_next()) {
        }
    };
    // 128 * 1024 is 131072 bytes, and the JSON around it adds 11, giving 131083. The short answer
    // comes to 16 bytes, so the two lie far apart on either side of the length at which the wire
    // form is used.
    const std::string longText(128 * 1024, 'x');
    const std::size_t longCall = web.post("records", serviceFrame(), longText);
    const std::size_t shortCall = web.post("records", serviceFrame(), "short");
    run();

    // One entry for each of the two records, both false: length makes no difference to where a
    // record is let go of.
    EXPECT_EQ(*probe->recordsLetGo, (std::vector<bool>{false, false}));
    ASSERT_EQ(made.size(), 1u) << "only the long answer is made into the backend's form";
    EXPECT_EQ(made[0].bytes, std::string(R"({"text":")" + longText + R"("})").size());
    EXPECT_FALSE(made[0].onTheMainLoop);
    ASSERT_TRUE(web.reply(longCall).has_value());
    // A reply carries either the wire form or the value. The long one has given up its text, while
    // the short one below still has it.
    EXPECT_TRUE(web.reply(longCall)->wire);
    EXPECT_FALSE(web.reply(longCall)->value);
    EXPECT_EQ(web.reply(shortCall), valueReply(std::string(R"({"text":"short"})")));
    reading.close();
}

TEST_F(HostApiChannelTest, AResultThatIsNotUtf8FailsWithTheHostApiError) {
    // The encoding failure reaches the page as an error reply whose text is the error's
    // description, with the message quoted inside runtimeError(...). The second check shows the
    // same form without a call.
    EXPECT_EQ(call("badText"), errorReply("runtimeError(\"Failed to encode result as UTF-8 string.\")"));
    EXPECT_EQ(HostApiError::runtimeError("Verification URI complete is missing.").description(),
              "runtimeError(\"Verification URI complete is missing.\")");
}

}  // namespace
}  // namespace tavit::addin::webview::testing
