// Costs of the HTTP client against plain blocking libcurl requests to the same loopback HTTPS server (the
// service stand-in), measured in the same run (these machines are noisy, so only the ratios mean much):
//   - one request through a session, awaited by a coroutine on the main loop that the calling thread
//     turns, vs. one curl_easy_perform on a reused handle on that thread (goal <= 1.3x);
//   - 200 concurrent requests through one session vs. the same 200 requests one after another (goal <= 1x:
//     together they take no longer than one after another).
// Both sides keep their connections, verify the server against the same authority and accept the same
// encodings. Each benchmark reports subject_ns and baseline_ns per operation and their ratio.
//
// Beside the single request, the floor of any client that runs its transfers on an I/O thread and hands
// their ends back (`handoff_ns`, no goal): the baseline's request on a reused handle of its own, handed to a
// plain thread that drives libcurl's multi interface (woken by curl_multi_wakeup), its end handed back
// through a condition variable that the calling thread waits on, against the baseline in the same way.
// `handoff_vs_baseline` is what those two hops between threads cost by themselves; the single request's
// ratio less that is what the session adds to them.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/WhenAll.h"
#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/http/Session.h"
#include "tavit/standins/service/ServiceStandIn.h"

namespace async = tavit::platform::async;
namespace http = tavit::platform::http;
namespace service = tavit::standins::service;

namespace {

constexpr int kConcurrent = 200;
using Clock = std::chrono::steady_clock;

double nanoseconds(Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The baseline: one easy handle, reused, so that its connection stays open as the session's does.
class PlainClient {
  public:
    explicit PlainClient(const std::string& authorityPem) : easy_(curl_easy_init()) {
        curl_blob authority{const_cast<char*>(authorityPem.data()), authorityPem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &authority);
        curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &append_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    ~PlainClient() { curl_easy_cleanup(easy_); }
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    void get(const std::string& url) { finish(curl_easy_perform(prepare(url))); }

    // The handle, ready for a request of `url`; finish() tells how it ended.
    CURL* prepare(const std::string& url) {
        body_.clear();
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        return easy_;
    }
    void finish(CURLcode code) const {
        if (code != CURLE_OK || body_.empty()) {
            throw std::runtime_error("plain request failed");
        }
    }

  private:
    CURL* easy_;
    std::string body_;
};

// The floor of the hops (see the top): one request at a time, handed to a plain I/O thread and back.
class HandoffClient {
  public:
    explicit HandoffClient(const std::string& authorityPem)
        : plain_(authorityPem), multi_(curl_multi_init()) {
        thread_ = std::thread([this] { run(); });
    }
    ~HandoffClient() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        curl_multi_cleanup(multi_);
    }
    HandoffClient(const HandoffClient&) = delete;
    HandoffClient& operator=(const HandoffClient&) = delete;

    void get(const std::string& url) {
        {
            std::lock_guard lock(mutex_);
            url_ = url;
            requested_ = true;
            ended_ = false;
        }
        curl_multi_wakeup(multi_);
        std::unique_lock lock(mutex_);
        ended_changed_.wait(lock, [this] { return ended_; });
        plain_.finish(code_);
    }

  private:
    void run() {
        for (;;) {
            bool start = false;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                start = std::exchange(requested_, false);
            }
            if (start) {
                curl_multi_add_handle(multi_, plain_.prepare(url_));
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                const CURLcode code = message->data.result;
                curl_multi_remove_handle(multi_, message->easy_handle);
                {
                    std::lock_guard lock(mutex_);
                    code_ = code;
                    ended_ = true;
                }
                ended_changed_.notify_one();
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    PlainClient plain_;
    CURLM* multi_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_changed_;
    std::string url_;
    bool requested_ = false;
    bool ended_ = false;
    bool stopping_ = false;
    CURLcode code_ = CURLE_OK;
};

// The subject's side: the stand-in, an I/O thread, a session, and a main loop that the benchmark's
// thread turns while it awaits the requests, as the host's main thread would.
struct Subject {
    service::ServiceStandIn standIn;
    http::IoThread io;
    http::Session session;
    async::AsyncScope scope{"bench"};
    async::ManualMainLoop main;

    Subject() : session(io, configuration(standIn)) {
        standIn.on("GET", "/item", service::Reply::json(R"({"id":7,"name":"Poll"})"));
    }
    ~Subject() {
        main.close();
        scope.close();
    }

    static http::SessionConfiguration configuration(const service::ServiceStandIn& standIn) {
        http::SessionConfiguration configuration;
        configuration.trust = http::TlsTrust::only(standIn.authority().certificatePem());
        return configuration;
    }
};

async::Task<void> one_request(http::Session session, std::string url, bool* done) {
    const http::Response response =
        co_await session.send(http::Request::get(std::move(url)), &http::successful);
    benchmark::DoNotOptimize(response.body.data());
    *done = true;
}

async::Task<void> concurrent_requests(http::Session session, std::string url, bool* done) {
    std::vector<async::Task<http::Response>> requests;
    for (int i = 0; i < kConcurrent; ++i) {
        requests.push_back(session.send(http::Request::get(url), &http::successful));
    }
    const std::vector<http::Response> responses = co_await async::when_all(std::move(requests));
    benchmark::DoNotOptimize(responses.data());
    *done = true;
}

void run(Subject& subject, async::Task<void> task, bool& done) {
    done = false;
    subject.scope.spawn(subject.main, std::move(task));
    if (!subject.main.run_until([&done] { return done; })) {
        throw std::runtime_error("the requests did not complete");
    }
}

// Subject and baseline alternate inside every iteration, so a change of machine load hits both alike.
void report(benchmark::State& state, double subject_ns, double baseline_ns, double per,
            tavit::bench::Goal goal) {
    const double n = static_cast<double>(state.iterations()) * per;
    state.counters["subject_ns"] = subject_ns / n;
    state.counters["baseline_ns"] = baseline_ns / n;
    state.counters["ratio"] = subject_ns / baseline_ns;
    tavit::bench::set_goal(state, "ratio", goal);
}

void BM_SessionRequest_vs_PlainCurl(benchmark::State& state) {
    Subject subject;
    PlainClient plain(subject.standIn.authority().certificatePem());
    const std::string url = subject.standIn.url("/item");
    bool done = false;
    // Both sides open their connection before the timing starts.
    plain.get(url);
    run(subject, one_request(subject.session, url, &done), done);
    double measured = 0, baseline = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plain.get(url);
        const auto t1 = Clock::now();
        run(subject, one_request(subject.session, url, &done), done);
        const auto t2 = Clock::now();
        baseline += nanoseconds(t1 - t0);
        measured += nanoseconds(t2 - t1);
    }
    report(state, measured, baseline, 1, tavit::bench::at_most(1.3));
}
BENCHMARK(BM_SessionRequest_vs_PlainCurl)->UseRealTime()->MinTime(tavit::bench::min_time(2.0));

// The floor of the hops by itself, beside the single request and in the same form: the baseline's request
// against the same request handed to a plain I/O thread and back (no goal).
void BM_PlainHandoff_vs_PlainCurl(benchmark::State& state) {
    service::ServiceStandIn standIn;
    standIn.on("GET", "/item", service::Reply::json(R"({"id":7,"name":"Poll"})"));
    PlainClient plain(standIn.authority().certificatePem());
    HandoffClient handoff(standIn.authority().certificatePem());
    const std::string url = standIn.url("/item");
    plain.get(url);
    handoff.get(url);
    double handedOff = 0, baseline = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plain.get(url);
        const auto t1 = Clock::now();
        handoff.get(url);
        const auto t2 = Clock::now();
        baseline += nanoseconds(t1 - t0);
        handedOff += nanoseconds(t2 - t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["handoff_ns"] = handedOff / n;
    state.counters["baseline_ns"] = baseline / n;
    state.counters["handoff_vs_baseline"] = handedOff / baseline;
}
BENCHMARK(BM_PlainHandoff_vs_PlainCurl)->UseRealTime()->MinTime(tavit::bench::min_time(2.0));

void BM_200ConcurrentInOneSession_vs_200SequentialPlain(benchmark::State& state) {
    Subject subject;
    PlainClient plain(subject.standIn.authority().certificatePem());
    const std::string url = subject.standIn.url("/item");
    bool done = false;
    plain.get(url);
    run(subject, concurrent_requests(subject.session, url, &done), done);
    double measured = 0, baseline = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kConcurrent; ++i) {
            plain.get(url);
        }
        const auto t1 = Clock::now();
        run(subject, concurrent_requests(subject.session, url, &done), done);
        const auto t2 = Clock::now();
        baseline += nanoseconds(t1 - t0);
        measured += nanoseconds(t2 - t1);
    }
    report(state, measured, baseline, kConcurrent, tavit::bench::at_most(1.0));
}
BENCHMARK(BM_200ConcurrentInOneSession_vs_200SequentialPlain)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

TAVIT_BENCHMARK_MAIN();
