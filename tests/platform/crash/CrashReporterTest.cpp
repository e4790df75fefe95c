#include "tavit/crash/CrashReporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "CrashTestSupport.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/crash/Dsn.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::crash {
namespace {

using testing::CrashTest;
using testing::kKey;

TEST(DsnTest, GivesTheProjectsEndpointsAndAuthentication) {
    const auto dsn = Dsn::parse("https://abc@o1.ingest.example.net:8443/prefix/77");
    ASSERT_TRUE(dsn);
    EXPECT_EQ(dsn->public_key(), "abc");
    EXPECT_EQ(dsn->project_id(), "77");
    // The last path segment is the project; what stands before it stays in front of /api/, and the
    // port is kept. So /prefix/77 becomes /prefix/api/77/envelope/.
    EXPECT_EQ(dsn->envelope_url(), "https://o1.ingest.example.net:8443/prefix/api/77/envelope/");
    EXPECT_EQ(dsn->store_url(), "https://o1.ingest.example.net:8443/prefix/api/77/store/");
    EXPECT_EQ(dsn->auth_header(), "Sentry sentry_version=7, sentry_client=tavit.crash/1.0.0, sentry_key=abc");
    EXPECT_EQ(Dsn::parse("http://abc@[::1]:9000/5")->envelope_url(), "http://[::1]:9000/api/5/envelope/");
    // In turn: nothing at all, no key, no project, a scheme other than http or https, a query, and
    // no scheme.
    for (const char* text : {"", "https://o1.example.net/77", "https://abc@o1.example.net/",
                             "ftp://abc@host/1", "https://abc@host/1?x=y", "abc@host/1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Dsn::parse(text));
    }
}

TEST_F(CrashTest, EventsArriveAsEnvelopesWithScopeBreadcrumbsAndNames) {
    CrashReporter& reporter = makeReporter();
    Options options = this->options();
    // Scope tags come from two places here: this callback sets one as the client starts, and
    // configure_scope adds another later. Both must be considered when the event is built.
    options.initial_scope = [](Scope& scope) { scope.set_tag("os_arch", "x86_64"); };
    ASSERT_TRUE(reporter.start(options, connection()));
    reporter.configure_scope([](Scope& scope) { scope.set_tags({{"app", "PowerPoint 16.84"}}); });
    Breadcrumb breadcrumb;
    breadcrumb.level = Level::warning;
    breadcrumb.category = "generic";
    breadcrumb.type = "warning";
    breadcrumb.message = "before";
    reporter.add_breadcrumb(breadcrumb);

    Event event;
    event.level = Level::fatal;
    event.message = "It broke.";
    event.fingerprint = {"{{ default }}", "File.cpp", "run()"};
    event.exceptions = {{"LoggerError", "bad thing"}};
    // The event's own app tag has the same name as the scope's. The event's value wins, while
    // os_arch, which the event does not set, comes from the scope.
    event.tags = {{"hresult", "0x80004005"}, {"app", "overridden"}};
    const auto id = reporter.capture_event(event);
    ASSERT_TRUE(id);

    const auto envelopes = delivered(1);
    ASSERT_EQ(envelopes.size(), 1U);
    EXPECT_EQ(envelopes[0].header.at("event_id"), *id);
    ASSERT_EQ(envelopes[0].items.size(), 1U);
    EXPECT_EQ(envelopes[0].items[0].type(), "event");
    // The length must count the payload's bytes exactly, because a reader of the envelope uses it
    // to find the item's end.
    EXPECT_EQ(envelopes[0].items[0].header.at("length"), envelopes[0].items[0].payload.size());
    const auto payload = envelopes[0].items[0].json();
    EXPECT_EQ(payload.at("event_id"), *id);
    EXPECT_EQ(payload.at("level"), "fatal");
    EXPECT_EQ(payload.at("message").at("formatted"), "It broke.");
    EXPECT_EQ(payload.at("fingerprint"), nlohmann::json({"{{ default }}", "File.cpp", "run()"}));
    EXPECT_EQ(payload.at("exception"),
              nlohmann::json::parse(R"({"values":[{"type":"LoggerError","value":"bad thing"}]})"));
    EXPECT_EQ(payload.at("tags"),
              nlohmann::json({{"os_arch", "x86_64"}, {"app", "overridden"}, {"hresult", "0x80004005"}}));
    EXPECT_EQ(payload.at("environment"), "test");
    EXPECT_EQ(payload.at("release"), "1.2.3.4");
    EXPECT_EQ(payload.at("dist"), "release");
    ASSERT_EQ(payload.at("breadcrumbs").at("values").size(), 1U);
    const auto& sent = payload.at("breadcrumbs").at("values")[0];
    EXPECT_EQ(sent.at("message"), "before");
    EXPECT_EQ(sent.at("level"), "warning");
    EXPECT_EQ(sent.at("type"), "warning");
    EXPECT_EQ(sent.at("category"), "generic");
    EXPECT_FALSE(sent.contains("data"));

    const auto request = standIn_.requests().at(0);
    EXPECT_EQ(request.header("Content-Type"), "application/x-sentry-envelope");
    EXPECT_EQ(request.header("X-Sentry-Auth"),
              std::string("Sentry sentry_version=7, sentry_client=tavit.crash/1.0.0, sentry_key=") + kKey);
    // The key travels only in its header.
    EXPECT_EQ(request.body.find(kKey), std::string::npos);
}

TEST_F(CrashTest, NothingHappensBeforeStartOrAfterClose) {
    CrashReporter& reporter = makeReporter();
    // Before start the calls have no effect: capture gives no id, the breadcrumb is not kept and
    // the transaction has an empty trace id.
    EXPECT_FALSE(reporter.capture_event({}));
    reporter.add_breadcrumb({});
    EXPECT_TRUE(reporter.scope().breadcrumbs().empty());
    EXPECT_TRUE(reporter.start_transaction("t", "op").trace_id().empty());
    EXPECT_FALSE(reporter.crashed_last_run());

    ASSERT_TRUE(reporter.start(options(), connection()));
    EXPECT_FALSE(reporter.start(options(), connection()));
    reporter.close(std::chrono::milliseconds(0));
    EXPECT_FALSE(reporter.is_started());
    EXPECT_FALSE(reporter.capture_event({}));
    loop_.run_until_idle();
    EXPECT_EQ(standIn_.requestCount(), 0U);

    Options bad = options();
    bad.dsn = "https://127.0.0.1/42";
    EXPECT_FALSE(makeReporter().start(bad, connection()));
}

TEST_F(CrashTest, SampleRatesDecideWithTheInjectedRandomSource) {
    struct Case {
        double eventRate;
        std::optional<double> tracesRate;
        double draw;
        bool eventSent;
        bool transactionSent;
    };
    // A draw is sampled when it is below the rate, not equal to it: with rate 0.2, 0.19 is sent
    // and 0.2 is not. A rate of 0 therefore sends nothing even for a draw of 0, and an unset
    // traces rate sends no transaction at all.
    const Case cases[] = {
        {0.2, 0.5, 0.19, true, true},          {0.2, 0.5, 0.2, false, true},  {0.2, 0.5, 0.5, false, false},
        {1.0, std::nullopt, 0.0, true, false}, {0.0, 0.0, 0.0, false, false},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        Options options = this->options();
        options.sample_rate = c.eventRate;
        options.traces_sample_rate = c.tracesRate;
        options.random = [draw = c.draw] { return draw; };
        CrashReporter& reporter = makeReporter();
        ASSERT_TRUE(reporter.start(options, connection()));
        EXPECT_EQ(reporter.capture_event({}).has_value(), c.eventSent);
        const Transaction transaction = reporter.start_transaction("load", "addin.load");
        EXPECT_EQ(transaction.is_sampled(), c.transactionSent);
        transaction.finish();
        expected += (c.eventSent ? 1 : 0) + (c.transactionSent ? 1 : 0);
        EXPECT_EQ(delivered(expected).size(), expected);
    }
}

TEST_F(CrashTest, TransactionsCarryTheirFinishedSpans) {
    CrashReporter& reporter = makeReporter();
    ASSERT_TRUE(reporter.start(options(), connection()));
    reporter.configure_scope([](Scope& scope) { scope.set_tag("app", "PowerPoint 16.84"); });
    const Transaction transaction = reporter.start_transaction("hostApi.insertSlides", "host.api");
    const Span fetch = transaction.start_child("http.client", "GET /image");
    fetch.set_data("status", 200);
    fetch.finish();
    // Still open when the transaction finishes, so it is left out: the payload holds the one
    // finished span.
    const Span open = transaction.start_child("native", "never finished");
    EXPECT_EQ(fetch.trace_id(), transaction.trace_id());
    // The W3C form: version, trace id, span id and flags, where 01 marks the trace as sampled.
    EXPECT_EQ(fetch.traceparent(), "00-" + transaction.trace_id() + "-" + fetch.span_id() + "-01");
    transaction.finish("internal_error");
    // A repeated finish sends no second envelope and leaves the status at internal_error, as the
    // checks below show.
    transaction.finish();

    const auto envelopes = delivered(1);
    ASSERT_EQ(envelopes.size(), 1U);
    ASSERT_EQ(envelopes[0].items.size(), 1U);
    EXPECT_EQ(envelopes[0].items[0].type(), "transaction");
    const auto payload = envelopes[0].items[0].json();
    EXPECT_EQ(payload.at("type"), "transaction");
    EXPECT_EQ(payload.at("transaction"), "hostApi.insertSlides");
    EXPECT_EQ(payload.at("contexts").at("trace").at("trace_id"), transaction.trace_id());
    EXPECT_EQ(payload.at("contexts").at("trace").at("status"), "internal_error");
    EXPECT_EQ(payload.at("contexts").at("trace").at("op"), "host.api");
    EXPECT_EQ(payload.at("tags").at("app"), "PowerPoint 16.84");
    EXPECT_EQ(payload.at("release"), "1.2.3.4");
    ASSERT_EQ(payload.at("spans").size(), 1U);
    const auto& span = payload.at("spans")[0];
    EXPECT_EQ(span.at("parent_span_id"), transaction.span_id());
    EXPECT_EQ(span.at("description"), "GET /image");
    EXPECT_EQ(span.at("data").at("status"), 200);
    EXPECT_LE(span.at("start_timestamp").get<double>(), span.at("timestamp").get<double>());
}

TEST_F(CrashTest, AContinuedTransactionKeepsTheRemoteIdsAndIsActiveWhileBound) {
    CrashReporter& reporter = makeReporter();
    ASSERT_TRUE(reporter.start(options(), connection()));
    TransactionContext context{"Host Api Call", "getPresentation", "0123456789abcdef0123456789abcdef",
                               "89abcdef01234567", std::nullopt};
    // The second argument binds the transaction, which is what makes active_span() return it. The
    // context's span id becomes the parent, and the transaction gets a span id of its own.
    const Transaction first = reporter.start_transaction(context, true);
    EXPECT_EQ(reporter.active_span(), first);
    EXPECT_EQ(first.trace_id(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(first.parent_span_id(), "89abcdef01234567");
    EXPECT_EQ(first.operation(), "getPresentation");
    EXPECT_NE(first.span_id(), "89abcdef01234567");

    // A later binding replaces the earlier one; finishing the earlier leaves the later active.
    const Transaction second = reporter.start_transaction(context, true);
    first.finish("ok");
    EXPECT_EQ(reporter.active_span(), second);
    EXPECT_TRUE(first.is_finished());
    EXPECT_EQ(first.status(), "ok");
    second.finish("internal_error");
    EXPECT_EQ(reporter.active_span(), Span());
    // This one is not finished, so it adds no third envelope to the two expected below.
    EXPECT_FALSE(reporter.start_transaction(context).is_finished());

    const auto envelopes = delivered(2);
    ASSERT_EQ(envelopes.size(), 2U);
    const auto trace = envelopes[0].items[0].json().at("contexts").at("trace");
    EXPECT_EQ(trace.at("trace_id"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(trace.at("parent_span_id"), "89abcdef01234567");
    EXPECT_EQ(trace.at("status"), "ok");

    // A parent's decision wins over the sample rate.
    context.parent_sampled = false;
    EXPECT_FALSE(reporter.start_transaction(context).is_sampled());
}

TEST_F(CrashTest, FinishingTheActiveSpanSendsABoundTransactionAndUnbindsIt) {
    CrashReporter& reporter = makeReporter();
    ASSERT_TRUE(reporter.start(options(), connection()));
    // With nothing bound this call has no effect; it must not spoil the transaction started next.
    reporter.finish_active_span("aborted");
    TransactionContext context;
    context.name = "InstallFlow";
    context.operation = "start()";
    const Transaction transaction = reporter.start_transaction(context, true);
    // The child is started through the active span, so its presence in the payload shows that
    // active_span() stands for the bound transaction.
    const Span step = reporter.active_span().start_child("copyDylib()", "copying");
    step.finish("not_found");
    reporter.finish_active_span("aborted");
    // The first call has already unbound the transaction, so this one finds nothing active and the
    // status stays aborted.
    reporter.finish_active_span("internal_error");
    EXPECT_EQ(reporter.active_span(), Span());
    EXPECT_EQ(transaction.status(), "aborted");

    const auto envelopes = delivered(1);
    ASSERT_EQ(envelopes.size(), 1U);
    const auto payload = envelopes[0].items[0].json();
    EXPECT_EQ(payload.at("transaction"), "InstallFlow");
    EXPECT_EQ(payload.at("contexts").at("trace").at("status"), "aborted");
    ASSERT_EQ(payload.at("spans").size(), 1U);
    EXPECT_EQ(payload.at("spans")[0].at("status"), "not_found");
}

TEST(TraceIdTest, ReadsHexOrUuidFormInEitherCase) {
    // Both forms come out alike: 32 lower-case digits without dashes, so ids written differently
    // can be compared as strings.
    EXPECT_EQ(parse_trace_id("0123456789ABCDEF0123456789abcdef"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(parse_trace_id("01234567-89AB-CDEF-0123-456789abcdef"), "0123456789abcdef0123456789abcdef");
    // Refused in turn: empty, 31 digits, a letter that is not hexadecimal, dashes in the wrong
    // places, the same bad letter in UUID form, and a 26-character id of another kind.
    for (const char* text : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
                             "0123456789-abcdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdeg",
                             "01HZX3Q9Y7V2M4K8T6W0R5N1PB"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_trace_id(text));
    }
    EXPECT_EQ(parse_span_id("89ABCDEF01234567"), "89abcdef01234567");
    EXPECT_FALSE(parse_span_id("89abcdef0123456"));
    EXPECT_FALSE(parse_span_id("89abcdef0123456z"));
}

TEST_F(CrashTest, TheBreadcrumbFilterKeepsChangesOrDropsAndTheNewestStay) {
    CrashReporter& reporter = makeReporter();
    Options options = this->options();
    options.max_breadcrumbs = 3;
    // Runs on a breadcrumb before it is stored: a returned one is kept with its changes, nullopt
    // drops it. The four that pass exceed the limit of three, so 1, the oldest, falls out.
    options.before_breadcrumb = [](Breadcrumb breadcrumb) -> std::optional<Breadcrumb> {
        if (breadcrumb.message == "drop") {
            return std::nullopt;
        }
        breadcrumb.category = "filtered";
        return breadcrumb;
    };
    ASSERT_TRUE(reporter.start(options, connection()));
    for (const char* message : {"1", "drop", "2", "3", "4"}) {
        Breadcrumb breadcrumb;
        breadcrumb.message = message;
        reporter.add_breadcrumb(breadcrumb);
    }
    std::vector<std::string> kept;
    // Held in a local so that the breadcrumbs stay valid for the whole loop.
    const Scope scope = reporter.scope();
    for (const auto& breadcrumb : scope.breadcrumbs()) {
        kept.push_back(breadcrumb.message + "/" + breadcrumb.category);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"2/filtered", "3/filtered", "4/filtered"}));
}

// Events are built after the call that captured them, on the connection's executor (here: the loop, not
// turned meanwhile): each still carries the breadcrumbs held when it was captured, whatever came or went
// after, a change of the scope included.
TEST_F(CrashTest, AnEventCarriesTheBreadcrumbsHeldWhenItWasCaptured) {
    CrashReporter& reporter = makeReporter();
    Options options = this->options();
    options.max_breadcrumbs = 3;
    ASSERT_TRUE(reporter.start(options, connection()));
    const auto add = [&](std::initializer_list<const char*> messages) {
        for (const char* message : messages) {
            Breadcrumb breadcrumb;
            breadcrumb.message = message;
            reporter.add_breadcrumb(breadcrumb);
        }
    };
    const auto capture = [&](const char* message) {
        Event event;
        event.message = message;
        EXPECT_TRUE(reporter.capture_event(event));
    };
    // With a limit of three: a sees 1 to 3; 4 to 7 push those out and leave 5 to 7 for b; 8 leaves
    // 6 to 8 for c. 9 to 11 come after the last capture and must appear in no event.
    add({"1", "2", "3"});
    capture("a");
    add({"4", "5", "6", "7"});
    capture("b");
    reporter.configure_scope([](Scope& scope) { scope.set_tag("changed", "yes"); });
    add({"8"});
    capture("c");
    add({"9", "10", "11"});

    // Keyed by message, so the check does not depend on the order in which the events arrive.
    std::map<std::string, std::vector<std::string>> carried;
    for (const auto& envelope : delivered(3)) {
        const auto event = envelope.items.at(0).json();
        auto& messages = carried[event.at("message").at("formatted")];
        for (const auto& breadcrumb : event.at("breadcrumbs").at("values")) {
            messages.push_back(breadcrumb.at("message"));
        }
    }
    EXPECT_EQ(carried, (std::map<std::string, std::vector<std::string>>{
                           {"a", {"1", "2", "3"}}, {"b", {"5", "6", "7"}}, {"c", {"6", "7", "8"}}}));
}

TEST_F(CrashTest, AnUnreachableServiceDropsEventsBeyondTheBoundWithoutHoldingTheCaller) {
    CrashReporter& reporter = makeReporter();
    Options options = this->options();
    // The bound that decides the numbers below: the first 5 of 200 captures fill the queue and the
    // other 195 are dropped and counted.
    options.max_queued_envelopes = 5;
    ASSERT_TRUE(reporter.start(options, connection()));
    standIn_.stop();
    // The loop is not turned: nothing can be sent while the events are captured, so every capture returns
    // without waiting for the network.
    std::size_t accepted = 0;
    for (int i = 0; i < 200; ++i) {
        accepted += reporter.capture_event({}).has_value() ? 1 : 0;
    }
    EXPECT_EQ(accepted, 5U);
    EXPECT_EQ(reporter.queued_envelopes(), 5U);
    EXPECT_EQ(reporter.dropped_envelopes(), 195U);
    // Every send fails; none is kept for another try.
    tavit::testing::waitUntil(loop_, [&] { return reporter.idle(); });
    EXPECT_EQ(reporter.queued_envelopes(), 0U);
    // The failed sends freed their places, so the queue takes events again: the bound applies to
    // waiting envelopes, not to the total captured.
    EXPECT_TRUE(reporter.capture_event({}).has_value());
    tavit::testing::waitUntil(loop_, [&] { return reporter.idle(); });
}

// The add-in closes the client at every disconnection, often right after an error was logged: the
// connection's executor (here a pool of its own) may be building that event as close() runs. Every event
// captured before close() is sent, or stays stored in the folder for the next start; none is lost.
TEST_F(CrashTest, AnEventCapturedJustBeforeCloseIsSentOrStoredNeverLost) {
    async::ThreadPool pool("crash connection", 2);
    // Its own I/O thread, ended before the pool: a cancelled transfer's completion may still be posting
    // to the pool as the last close() returns.
    http::IoThread io;
    http::SessionConfiguration configuration;
    configuration.trust = http::TlsTrust::only(testing::testAuthority().certificatePem());
    std::vector<std::string> captured;
    // Delay and kind of close both come from the round number: even rounds wait for the service
    // after 0, 40, 80, 120 or 160 microseconds, odd ones stop at once after 20, 60, 100, 140 or
    // 180.
    for (int i = 0; i < 100; ++i) {
        // A fresh reporter for each round, with the same folder. One round's start can therefore
        // send what an earlier close left there, which is why the sent count below has only a
        // lower bound.
        CrashReporter reporter;
        ASSERT_TRUE(reporter.start(options(), {http::Session(io, configuration), &pool}));
        Event event;
        event.message = "logged just before the disconnection";
        const auto id = reporter.capture_event(event);
        ASSERT_TRUE(id);
        captured.push_back(*id);
        // Close at varying moments of the executor's build: before it starts, while it writes, after.
        std::this_thread::sleep_for(std::chrono::microseconds(i % 10 * 20));
        // Half of the closes wait for the service; the others stop sending at once.
        reporter.close(i % 2 == 0 ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(0));
    }

    std::set<std::string> received;
    for (const auto& envelope : envelopes_.envelopes()) {
        received.insert(envelope.header.value("event_id", std::string()));
    }
    std::set<std::string> stored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("envelope-") && entry.path().extension() == ".env") {
            // The id is what follows the last dash of the file name. The name is searched but the
            // stem is cut; the position is the same in both, as they differ only in the extension.
            stored.insert(entry.path().stem().string().substr(name.rfind('-') + 1));
        }
    }
    std::size_t sent = 0;
    for (const auto& id : captured) {
        EXPECT_TRUE(received.contains(id) || stored.contains(id)) << id << " was lost";
        sent += received.contains(id) ? 1 : 0;
    }
    // The closes that waited sent their event (or an earlier one's stored copy went out with it).
    EXPECT_GE(sent, captured.size() / 2);
    EXPECT_TRUE(envelopes_.refusals().empty());
}

// The event ids among the envelopes the service took.
std::set<std::string> receivedIds(const testing::EnvelopeRoute& route) {
    // Ids in a set: an envelope delivered twice counts once, and one without an id shows up as an
    // empty string.
    std::set<std::string> ids;
    for (const auto& envelope : route.envelopes()) {
        ids.insert(envelope.header.value("event_id", std::string()));
    }
    return ids;
}

// The envelopes stored in the folder (sent at the next start unless the service takes them now).
std::size_t storedEnvelopes(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Counts by prefix alone, whatever the extension, so the check for zero is stricter than
        // one for .env files.
        count += entry.path().filename().string().starts_with("envelope-") ? 1 : 0;
    }
    return count;
}

// The add-in's end flushes the client, which stays started, before the pool and I/O thread it sends on stop:
// a burst of errors logged just before is still being built on that pool (a pool of its own here) while
// the crash handler holds each event. Once the flush says all went out, every captured event has arrived
// and none is left stored for the next start. Cases: the pool's threads, and whether other work holds them
// all from before the burst until after the flush began (no build has begun when it starts).
struct FlushCase {
    std::size_t threads;
    std::chrono::milliseconds busy;
};

class FlushTest : public CrashTest, public ::testing::WithParamInterface<FlushCase> {};

INSTANTIATE_TEST_SUITE_P(Pools, FlushTest,
                         ::testing::Values(FlushCase{1, std::chrono::milliseconds(0)},
                                           FlushCase{2, std::chrono::milliseconds(0)},
                                           FlushCase{4, std::chrono::milliseconds(0)},
                                           FlushCase{1, std::chrono::milliseconds(200)},
                                           FlushCase{2, std::chrono::milliseconds(200)}),
                         [](const ::testing::TestParamInfo<FlushCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ: one free thread gives 1ThreadsFree, two busy ones
                             // 2ThreadsBusy.
                             return std::to_string(info.param.threads) + "Threads" +
                                    (info.param.busy.count() > 0 ? "Busy" : "Free");
                         });

TEST_P(FlushTest, AFlushReportsSuccessOnlyOnceEveryEventCapturedBeforeItWentOut) {
    async::ThreadPool pool("crash connection", GetParam().threads);
    http::IoThread io;
    http::SessionConfiguration configuration;
    configuration.trust = http::TlsTrust::only(testing::testAuthority().certificatePem());
    Options options = this->options();
    // Room for the 148 events of a round, so that none is dropped and the ids can be compared
    // exactly.
    options.max_queued_envelopes = 256;
    // Declared after the pool and the I/O thread, so it is destroyed before them, also when an
    // assertion leaves the test early.
    CrashReporter reporter;
    ASSERT_TRUE(reporter.start(options, {http::Session(io, configuration), &pool}));
    for (int round = 0; round < 3; ++round) {
        // Begins with the ids of earlier rounds, because the route keeps everything it took: after
        // the third round 444 ids are expected.
        std::set<std::string> captured = receivedIds(envelopes_);
        // One sleeping task for each thread, posted ahead of the events, so no build can start
        // until a sleep ends. With a busy time of 0 the loop is skipped.
        for (std::size_t thread = 0; GetParam().busy.count() > 0 && thread < GetParam().threads; ++thread) {
            pool.post([busy = GetParam().busy] { std::this_thread::sleep_for(busy); });
        }
        for (int i = 0; i < 148; ++i) {
            Event event;
            event.message = "logged just before the end, " + std::to_string(i);
            const auto id = reporter.capture_event(event);
            ASSERT_TRUE(id);
            captured.insert(*id);
        }
        // A true result covers the events captured before the call, so the two checks that follow
        // do no waiting of their own.
        ASSERT_TRUE(reporter.flush(tavit::testing::kWaitLimit)) << "round " << round;
        EXPECT_EQ(receivedIds(envelopes_), captured) << "round " << round;
        EXPECT_EQ(storedEnvelopes(folder_), 0U) << "round " << round;
        EXPECT_TRUE(reporter.is_started());
    }
    reporter.close(std::chrono::milliseconds(0));
    EXPECT_TRUE(envelopes_.refusals().empty());
}

// A flush that runs out of time says so: the pool the client builds and sends on is held, so nothing
// captured can go out within it. Once the pool runs, a flush sends everything.
TEST_F(CrashTest, AFlushOutOfTimeReportsFailureAndALaterOneSendsEverything) {
    async::ThreadPool pool("crash connection", 1);
    http::IoThread io;
    http::SessionConfiguration configuration;
    configuration.trust = http::TlsTrust::only(testing::testAuthority().certificatePem());
    CrashReporter reporter;
    ASSERT_TRUE(reporter.start(options(), {http::Session(io, configuration), &pool}));
    std::promise<void> gate;
    // Blocks the pool's one thread until the gate opens, so the builds behind it cannot begin.
    // Should an assertion end the test early, destroying the promise makes the future ready as
    // well, and the thread is released.
    pool.post([opened = gate.get_future().share()] { opened.wait(); });
    std::set<std::string> captured;
    for (int i = 0; i < 10; ++i) {
        const auto id = reporter.capture_event({});
        ASSERT_TRUE(id);
        captured.insert(*id);
    }
    // Running out of time gives false but discards nothing: the same ten events must arrive after
    // the gate opens.
    EXPECT_FALSE(reporter.flush(std::chrono::milliseconds(100)));
    EXPECT_TRUE(receivedIds(envelopes_).empty());
    gate.set_value();
    EXPECT_TRUE(reporter.flush(tavit::testing::kWaitLimit));
    EXPECT_EQ(receivedIds(envelopes_), captured);
    reporter.close(std::chrono::milliseconds(0));
}

std::chrono::system_clock::time_point readSentAt(const std::string& text) {
    std::tm utc{};
    int milliseconds = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                          &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &milliseconds),
              7)
        << text;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(::timegm(&utc)) + std::chrono::milliseconds(milliseconds);
}

// "sent_at" tells the service when an envelope went out: for one kept on disk and sent at the next start,
// that start, not the moment it was built.
TEST_F(CrashTest, AStoredEnvelopeSentAtTheNextStartCarriesTheTimeItWasSent) {
    // The service cannot take the event now: it stays stored for the next start.
    standIn_.on("POST", "/api/42/envelope/", standins::service::Reply::withStatus(503));
    CrashReporter& first = makeReporter();
    ASSERT_TRUE(first.start(options(), connection()));
    const auto id = first.capture_event({});
    ASSERT_TRUE(id);
    // The refused request must have been made and dealt with before close, or the test would not
    // show an envelope kept after a failed send.
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == 1 && first.idle(); });
    first.close(std::chrono::milliseconds(0));
    const auto closed = std::chrono::system_clock::now();
    // Sets the second start clearly apart from the first close, so that a sent_at with millisecond
    // precision is later than closed even if its finer digits are cut off.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    standIn_.on("POST", "/api/42/envelope/", envelopes_.route());
    CrashReporter& second = makeReporter();
    // Starting is enough to send the stored envelope; nothing new is captured before it is
    // checked.
    ASSERT_TRUE(second.start(options(), connection()));
    const auto envelopes = delivered(1);
    ASSERT_EQ(envelopes.size(), 1U);
    EXPECT_EQ(envelopes[0].header.at("event_id"), *id);
    const auto sentAt = readSentAt(envelopes[0].header.at("sent_at").get<std::string>());
    EXPECT_GT(sentAt, closed);
    // The event inside keeps the time of its capture, which lies before the sending time in the
    // envelope's header.
    const double created = envelopes[0].items.at(0).json().at("timestamp").get<double>();
    EXPECT_LT(created, timestamp_seconds(sentAt));

    // An envelope sent at once carries its own sending time too.
    const auto before = std::chrono::system_clock::now() - std::chrono::milliseconds(1);
    ASSERT_TRUE(second.capture_event({}));
    const auto now = delivered(2);
    ASSERT_EQ(now.size(), 2U);
    // Index 1 is the new envelope, as the stored one arrived first. The moment before was set back
    // by 1 ms because sent_at has no finer digits and may read slightly earlier than the clock
    // did.
    EXPECT_GE(readSentAt(now[1].header.at("sent_at").get<std::string>()), before);
}

}  // namespace
}  // namespace tavit::platform::crash
