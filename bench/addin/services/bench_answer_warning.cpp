// The warning for a service answer that is not JSON, against reading a valid answer of the same size: the
// warning quotes a few bytes from where the answer's fault lies, blanked of the sign-in's secrets, and must
// cost in proportion to what it quotes, not to the answer. A 16 MiB answer (the session's bound) that is
// not JSON from its first byte (a proxy's page) and one whose fault lies at its very end (a JSON text cut
// short), each turned into its warning's text by TavitApiClient::answerJson with the redaction of a
// sign-in that holds two tokens, against parsing a valid JSON answer of 16 MiB; medians of the runs,
// subject and baseline alternating. Goals: each warning <= 1x the valid answer's reading. Also reported:
// the warning's milliseconds for pages of 1 KiB, 1 MiB and 16 MiB (flat: its cost is the quote's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Secrets.h"
#include "tavit/addin/services/TavitApiClient.h"
#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/http/HttpError.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavit::addin::services::TavitApiClient;

constexpr std::size_t kAnswerBytes = std::size_t{16} << 20;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A proxy's error page of `bytes`, the held access token in it.
std::string page(std::size_t bytes) {
    std::string text = "<html><head><title>502 Bad Gateway</title></head><body>";
    while (text.size() < bytes) {
        text += "<p>upstream refused AT-s1gned-into-Every-service-call at 10.0.0.12:443, retrying</p>\n";
    }
    text.resize(bytes);
    return text;
}

// A valid answer of `bytes`: a list of events (about 400 bytes each, within the reader's bound on a list's
// elements).
std::string events(std::size_t bytes) {
    const std::string description(320, 'd');
    std::string text = "[";
    for (int i = 0; text.size() + 512 < bytes; ++i) {
        text += R"({"uuid":"e-)" + std::to_string(i) + R"(","name":"Town hall )" + std::to_string(i) + " " +
                description + R"(","code":"123456","hash":"h"},)";
    }
    text += R"({"uuid":"last","name":"Town hall","code":"1","hash":"h"}])";
    return text;
}

class Warning {
  public:
    Warning()
        : access_(secrets_.hold("AT-s1gned-into-Every-service-call")),
          refresh_(secrets_.hold("RT-h3ld-by-the-Signed-in-client")),
          redact_([this](std::string_view text) { return secrets_.redact(text); }) {}

    // The seconds answerJson takes to refuse `body` with its warning's text.
    double refuse(const std::string& body) const {
        const auto start = Clock::now();
        try {
            benchmark::DoNotOptimize(
                TavitApiClient::answerJson(body, "https://service.invalid/events/e1", redact_));
        } catch (const tavit::platform::http::HttpError& error) {
            benchmark::DoNotOptimize(error.what());
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

  private:
    tavit::addin::oauth2::OAuth2Secrets secrets_;
    tavit::addin::oauth2::OAuth2Secrets::Held access_;
    tavit::addin::oauth2::OAuth2Secrets::Held refresh_;
    TavitApiClient::Redaction redact_;
};

double read(const std::string& body) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(tavit::common::parseJsonText(body));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_AnswerWarning(benchmark::State& state) {
    const Warning warning;
    const std::string valid = events(kAnswerBytes);
    const std::string notJson = page(kAnswerBytes);
    const std::string cutShort = valid.substr(0, valid.size() - 1);
    const std::string small = page(1024);
    const std::string medium = page(std::size_t{1} << 20);
    std::array<std::vector<double>, 5> times;
    for (auto _ : state) {
        times[0].push_back(read(valid));
        times[1].push_back(warning.refuse(notJson));
        times[2].push_back(warning.refuse(cutShort));
        times[3].push_back(warning.refuse(small));
        times[4].push_back(warning.refuse(medium));
    }
    const double valid_s = median(times[0]);
    state.counters["valid_16MiB_read_ms"] = valid_s * 1000;
    state.counters["page_16MiB_warning_ms"] = median(times[1]) * 1000;
    state.counters["cut_16MiB_warning_ms"] = median(times[2]) * 1000;
    state.counters["page_1KiB_warning_ms"] = median(times[3]) * 1000;
    state.counters["page_1MiB_warning_ms"] = median(times[4]) * 1000;
    state.counters["page_vs_valid"] = median(times[1]) / valid_s;
    state.counters["cut_vs_valid"] = median(times[2]) / valid_s;
    tavit::bench::set_goal(state, "page_vs_valid", tavit::bench::at_most(1.0));
    tavit::bench::set_goal(state, "cut_vs_valid", tavit::bench::at_most(1.0));
}
BENCHMARK(BM_AnswerWarning)->Iterations(tavit::bench::iterations(15))->Unit(benchmark::kMillisecond);

}  // namespace

TAVIT_BENCHMARK_MAIN();
