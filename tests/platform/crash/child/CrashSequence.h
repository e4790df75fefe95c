// A fixed run of scope changes and breadcrumbs that the crashing child applies to its client before it
// crashes, and that the tests replay into a Scope to know what the crash must write.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavit/crash/CrashReporter.h"

namespace tavit::platform::crash::testing {

struct CrashStep {
    std::optional<Breadcrumb> breadcrumb;
    std::function<void(Scope&)> change;
};

inline Breadcrumb sequenceBreadcrumb(int n, std::size_t messageSize) {
    Breadcrumb breadcrumb;
    breadcrumb.level = static_cast<Level>(n % 5);
    breadcrumb.category = n % 3 == 0 ? "" : "category-" + std::to_string(n % 7);
    breadcrumb.type = n % 4 == 0 ? "navigation" : "";
    // Quotes, escapes, control characters, non-ASCII text and a byte that is no UTF-8.
    breadcrumb.message = "line " + std::to_string(n) + " \"quoted\" back\\slash\ttab \xC3\xA9t\xC3\xA9 \x01";
    if (n % 11 == 0) {
        breadcrumb.message += "\xFF";
    }
    if (breadcrumb.message.size() < messageSize) {
        breadcrumb.message.append(messageSize - breadcrumb.message.size(), 'x');
    }
    breadcrumb.timestamp =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1765670400123LL + n * 37));
    if (n % 2 == 0) {
        breadcrumb.data = {{"from", "slideshow/" + std::to_string(n)}, {"count", n}, {"ok", n % 3 == 0}};
    }
    return breadcrumb;
}

// `messageSize`: the least length of each message; `last`: the breadcrumbs after the last scope change.
// Large messages overflow the crash context on the way and, with enough last ones, at the end.
inline std::vector<CrashStep> crashSequence(std::size_t messageSize, int last) {
    std::vector<CrashStep> steps;
    int n = 0;
    auto breadcrumbs = [&](int count) {
        for (int i = 0; i < count; ++i) {
            steps.push_back({sequenceBreadcrumb(n++, messageSize), {}});
        }
    };
    breadcrumbs(30);
    steps.push_back({std::nullopt, [](Scope& scope) { scope.set_tag("phase", "two"); }});
    // Past the hundred held: the oldest give way.
    breadcrumbs(120);
    steps.push_back({std::nullopt, [](Scope& scope) {
                         scope.clear_breadcrumbs();
                         scope.remove_tag("child");
                     }});
    breadcrumbs(5);
    steps.push_back({std::nullopt, [](Scope& scope) {
                         scope.set_tags({{"phase", "three"}, {"os", "linux"}});
                     }});
    breadcrumbs(last);
    return steps;
}

inline void applyCrashSequence(CrashReporter& reporter, const std::vector<CrashStep>& steps) {
    for (const CrashStep& step : steps) {
        if (step.breadcrumb) {
            reporter.add_breadcrumb(*step.breadcrumb);
        } else {
            reporter.configure_scope(step.change);
        }
    }
}

}  // namespace tavit::platform::crash::testing
