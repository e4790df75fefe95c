// Recovery of 50 concurrent service requests that are all refused once with 401 because their token went
// stale: the token-endpoint calls it takes (must be 1) and the time until every request has its answer,
// against the same 50 concurrent requests with a token that is accepted, measured in the same run on the
// same stand-in and client. Reports subject_ms, baseline_ms, the median of their ratios (goal <= 1.2x),
// token_calls per recovery and the service requests a recovery took (50 answered ones plus those refused).
//
// Where a recovery's time goes beyond the plain requests', as the stand-in sees it (medians): from the first
// request with the stale token to the refresh (`refusal_to_refresh_ms`: its refusal's way back, the
// client's turn to a refresh and the refresh's way out), from the refresh to the first request with the new
// token (`refresh_to_renewed_ms`), and that whole stall, in which no request the service accepts can start,
// against the plain requests' time (`stall_vs_baseline`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/services/OAuth2RetryHandler.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/WhenAll.h"
#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/standins/service/ServiceApiRoutes.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/system/Clocks.h"
#include "tavit/workspace/Workspace.h"

namespace {

namespace async = tavit::platform::async;
namespace services = tavit::addin::services;
namespace oauth2 = tavit::addin::oauth2;
namespace standin = tavit::standins::service;
using Clock = std::chrono::steady_clock;

constexpr int kConcurrent = 50;
constexpr const char* kEvent = R"({"uuid":"e1","name":"Town hall","code":"123","hash":"h"})";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

async::Task<int> fetchConcurrently(const services::TavitApiClient* client, int count) {
    std::vector<async::Task<std::optional<tavit::addin::models::TavitEvent>>> fetches;
    for (int i = 0; i < count; ++i) {
        fetches.push_back(client->fetchEvent("e1"));
    }
    int answered = 0;
    for (const auto& event : co_await async::when_all(std::move(fetches))) {
        answered += event ? 1 : 0;
    }
    co_return answered;
}

struct Bench {
    standin::ServiceStandIn server;
    standin::SignInRoutes signIn;
    standin::ServiceApiRoutes api{server, "/eu1/api/development/"};
    tavit::platform::http::IoThread io;
    oauth2::OAuth2Actor actor;
    const tavit::platform::system::Clocks clocks;
    async::ManualMainLoop loop;
    async::AsyncScope scope{"bench"};
    std::shared_ptr<oauth2::OAuth2> client;
    std::unique_ptr<services::TavitApiClient> apiClient;
    std::atomic<int> issued{0};

    // The token the service accepts, and when the stand-in saw a storm's first refused request, its refresh
    // and its first request with the new token.
    struct Sightings {
        std::optional<Clock::time_point> firstRefused, refresh, firstRenewed;
    };
    std::mutex seenMutex;
    std::string accepted = "none";
    Sightings seen;

    Bench() {
        signIn.install(server);
        api.serveEvent("e1", standin::Reply::json(kEvent));
        api.acceptTokensWhere([this](const std::string& token, const std::string&) {
            std::lock_guard lock(seenMutex);
            const bool valid = token == accepted;
            auto& sighting = valid ? seen.firstRenewed : seen.firstRefused;
            if (!sighting && (!valid || seen.refresh)) {
                sighting = Clock::now();
            }
            return valid;
        });
        // Each refresh issues a new access token, and only the newest is accepted.
        signIn.answerToken("refresh_token", [this](const standin::SignInRequest&) {
            std::string token = "AT-";
            token.append(std::to_string(++issued));
            {
                std::lock_guard lock(seenMutex);
                accepted = token;
                seen.refresh = seen.refresh.value_or(Clock::now());
            }
            return standin::Reply::json(R"({"access_token":")" + token +
                                        R"(","refresh_token":"RT","token_type":"bearer","expires_in":3600})");
        });
        oauth2::OAuth2JSON settings;
        settings.emplace("client_id", tavit::common::JSONValue::string("cid"));
        settings.emplace("token_uri", tavit::common::JSONValue::string(server.url("/oauth2/token")));
        settings.emplace("token_assume_unexpired", tavit::common::JSONValue::boolean(false));
        settings.emplace("keychain", tavit::common::JSONValue::boolean(false));
        client = std::make_shared<oauth2::OAuth2>(
            actor, settings, std::make_shared<tavit::platform::keychain::MemoryKeychain>(),
            std::make_shared<tavit::platform::workspace::RecordingWorkspace>(),
            oauth2::OAuth2Clocks{clocks, actor.clock()});
        oauth2::OAuth2SessionConfiguration session{&io, {}};
        session.configuration.trust =
            tavit::platform::http::TlsTrust::only(server.authority().certificatePem());
        client->setSessionConfiguration(session);
        client->clientConfig.refreshToken = "RT";
        services::TavitApiClient::Service service{tavit::common::environment::Environment::stage,
                                                  {server.baseUrl(), server.baseUrl(), server.baseUrl()},
                                                  session.configuration.trust};
        apiClient =
            std::make_unique<services::TavitApiClient>(service, io, std::map<std::string, std::string>{});
        apiClient->authInterceptor = std::make_shared<services::OAuth2RetryHandler>(client);
    }
    ~Bench() {
        loop.close();
        scope.close();
    }

    // The token the client holds goes stale; the next refresh issues the one accepted.
    void makeTokenStale() {
        std::lock_guard lock(seenMutex);
        accepted = "none";
        seen = Sightings{};
    }
    Sightings sightings() {
        std::lock_guard lock(seenMutex);
        return seen;
    }

    int run(async::Task<int> task) {
        int answered = -1;
        scope.spawn(loop, store(std::move(task), &answered));
        if (!loop.run_until([&] { return answered >= 0; }, std::chrono::seconds(60))) {
            throw std::runtime_error("no answer");
        }
        return answered;
    }
    static async::Task<void> store(async::Task<int> task, int* answered) {
        *answered = co_await std::move(task);
    }
};

void BM_RecoverFrom50Concurrent401s_vs_50PlainConcurrentRequests(benchmark::State& state) {
    Bench bench;
    // The client's first token, outside the timing.
    if (bench.run(fetchConcurrently(bench.apiClient.get(), 1)) != 1) {
        state.SkipWithError("the first request failed");
        return;
    }
    double subject = 0, baseline = 0, tokenCalls = 0, exchanges = 0;
    std::vector<double> ratios, toRefresh, toRenewed, stalls;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (bench.run(fetchConcurrently(bench.apiClient.get(), kConcurrent)) != kConcurrent) {
            state.SkipWithError("a plain request failed");
            return;
        }
        const auto t1 = Clock::now();
        bench.makeTokenStale();
        const std::size_t callsBefore = bench.signIn.tokenRequests("refresh_token").size();
        const std::size_t exchangesBefore = bench.api.requests().size();
        const auto t2 = Clock::now();
        if (bench.run(fetchConcurrently(bench.apiClient.get(), kConcurrent)) != kConcurrent) {
            state.SkipWithError("a request was not recovered");
            return;
        }
        const auto t3 = Clock::now();
        tokenCalls += static_cast<double>(bench.signIn.tokenRequests("refresh_token").size() - callsBefore);
        exchanges += static_cast<double>(bench.api.requests().size() - exchangesBefore);
        baseline += std::chrono::duration<double, std::milli>(t1 - t0).count();
        subject += std::chrono::duration<double, std::milli>(t3 - t2).count();
        ratios.push_back(std::chrono::duration<double>(t3 - t2) / std::chrono::duration<double>(t1 - t0));
        if (const Bench::Sightings seen = bench.sightings();
            seen.firstRefused && seen.refresh && seen.firstRenewed) {
            toRefresh.push_back(milliseconds(*seen.refresh - *seen.firstRefused));
            toRenewed.push_back(milliseconds(*seen.firstRenewed - *seen.refresh));
            stalls.push_back(std::chrono::duration<double>(*seen.firstRenewed - *seen.firstRefused) /
                             std::chrono::duration<double>(t1 - t0));
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["token_calls"] = tokenCalls / n;
    if (tokenCalls != n) {
        state.SkipWithError("a recovery did not take exactly one refresh");
    }
    state.counters["service_requests"] = exchanges / n;
    state.counters["subject_ms"] = subject / n;
    state.counters["baseline_ms"] = baseline / n;
    state.counters["ratio"] = median(ratios);
    tavit::bench::set_goal(state, "ratio", tavit::bench::at_most(1.2));
    state.counters["refusal_to_refresh_ms"] = median(toRefresh);
    state.counters["refresh_to_renewed_ms"] = median(toRenewed);
    state.counters["stall_vs_baseline"] = median(stalls);
}
BENCHMARK(BM_RecoverFrom50Concurrent401s_vs_50PlainConcurrentRequests)
    ->UseRealTime()
    ->Iterations(tavit::bench::iterations(20));

}  // namespace

TAVIT_BENCHMARK_MAIN();
