/*
 * Plays the person's part in an unattended run by reacting to the views the flow assigns. A view
 * arrives through the AppState subscription, is printed as one coloured line, and is turned into a
 * reaction that may hold a log message and an exit status. Confirmations and the exit are spawned
 * as tasks instead of being run inside the callback, so the flow can finish its current assignment
 * first. The first view with an exit status marks the shared observer state as ending, after which
 * views are printed and nothing more.
 */
#include "tavit/app/shell/SilentRun.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>

#include "tavit/text/Codec.h"

namespace tavit::app::shell {

namespace {

using platform::log::Level;
using platform::log::LogSite;

constexpr const char* kYellow = "\x1b[0;33m";
constexpr const char* kReset = "\x1b[0;0m";

// A payload's text in quotes, as the log shows it (text::utf8_shown: a service's answer in the details may
// hold any bytes, and this line goes to a terminal or a deployment tool's capture), its quotes and
// backslashes escaped. Made before the line gets its colours, which are the run's own.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : platform::text::utf8_shown(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out.append("\"");
}

std::string quoted(const std::optional<std::string>& text) {
    return text ? quoted(*text) : "nil";
}

// Only the title is shown; the id is random for each constructed button and would make the same
// view print differently from run to run.
std::string button(const ActionButton& button) {
    std::string out = "ActionButton(title: ";
    return out.append(quoted(button.title)).append(")");
}

std::string button(const std::optional<ActionButton>& value) {
    return value ? button(*value) : "nil";
}

// What the observer does for one case.
struct Reaction {
    std::optional<Level> level;
    std::string message;
    // Present: the run ends with this status.
    std::optional<int> exitStatus;
};

// Chooses by the payload's type at compile time. Main, Error, Guidance and Info give status 1 and
// Finished gives 0, while a confirmation is logged without a status because the run goes on.
Reaction reactionTo(const AppState::ActiveView& view) {
    constexpr const char* kUnable = "Unable to continue in the silent mode. Reason: ";
    return std::visit(
        [&](const auto& payload) -> Reaction {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, AppState::Main>) {
                return {Level::warning,
                        "The \"standard\" run type is not supported in the silent mode. Exiting.", 1};
            } else if constexpr (std::is_same_v<T, AppState::Confirmation>) {
                std::string message = "Confirming the \"";
                message.append(payload.title).append("\" dialog with the \"");
                message.append(payload.primaryButton.title).append("\" button.");
                return {Level::info, std::move(message), std::nullopt};
            } else if constexpr (std::is_same_v<T, AppState::Error>) {
                return {Level::warning,
                        std::string("Exiting the silent mode due to an error: ").append(payload.title), 1};
            } else if constexpr (std::is_same_v<T, AppState::Finished>) {
                return {Level::info, payload.title, 0};
            } else if constexpr (std::is_same_v<T, AppState::Guidance> || std::is_same_v<T, AppState::Info>) {
                return {Level::warning, std::string(kUnable).append(payload.title), 1};
            } else {
                // Wait lands here, and so would a view type added later: it would be printed and
                // the run would go on waiting.
                return {std::nullopt, {}, std::nullopt};
            }
        },
        view);
}

// Owns a copy of the action, because the view that held it may be replaced before the task runs,
// and a coroutine lambda needs its captures to live until it has finished. An empty action does
// nothing.
platform::async::Task<void> runAction(ActionButton::Action action) {
    if (action) {
        co_await action();
    }
}

platform::async::Task<void> writeOutAndExit(SilentRunExit exit, int status) {
    if (exit.writeOut) {
        co_await exit.writeOut();
    }
    if (exit.exit) {
        exit.exit(status);
    }
}

// Shared by all calls of the subscription's callback. The executor, scope and stream are borrowed
// and must outlive the subscription, whereas the logger is only watched and may go away earlier.
struct ObserverState {
    std::weak_ptr<const platform::log::Logger> log;
    platform::async::Executor* main = nullptr;
    platform::async::AsyncScope* scope = nullptr;
    SilentRunExit exit;
    std::ostream* out = nullptr;
    bool ending = false;
};

void handle(ObserverState& state, const AppState::ActiveView& view) {
    // One piece, flushed: the logger's thread writes its lines to the same output (a line in pieces could
    // have one of them inside).
    *state.out << (std::string(kYellow) + printedForm(view) + kReset + "\n") << std::flush;
    // Keeps a later confirmation or ending view from starting another action or a second exit
    // while the first is being written out.
    if (state.ending) {
        return;
    }
    const Reaction reaction = reactionTo(view);

    if (const auto* confirmation = std::get_if<AppState::Confirmation>(&view)) {
        // The action makes the flow's next assignment, so it must not run inside this one.
        state.scope->spawn(*state.main, runAction(confirmation->primaryButton.action));
    }
    if (reaction.level) {
        if (auto log = state.log.lock()) {
            log->log(*reaction.level, reaction.message, {}, LogSite::named("runSilently"));
        }
    }
    // Tests for presence, not for the value: status 0 of the finished view must end the run too.
    if (reaction.exitStatus) {
        // The exit waits for the flow's code that follows this assignment (its telemetry event, its last
        // log line) and for their writing out, then ends the process.
        state.ending = true;
        state.scope->spawn(*state.main, writeOutAndExit(state.exit, *reaction.exitStatus));
    }
}

}  // namespace

platform::async::Task<void> writeOutTelemetryAndLog(platform::async::AsyncScope* telemetryScope,
                                                    std::shared_ptr<common::logging::FileLogger> fileLogger) {
    if (telemetryScope != nullptr) {
        // join waits for the tasks in the scope, so a caller running inside that scope would wait
        // for its own end.
        co_await telemetryScope->join();
    }
    // After the telemetry: its failures are logged too.
    if (fileLogger) {
        co_await fileLogger->flush();
    }
}

void exitProcessImmediately(int status) {
    // _Exit gives no promise to flush buffered output, so the C++ streams and the C ones are
    // flushed by hand before it.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

std::string printedForm(const AppState::ActiveView& view) {
    // Built by appending: the fields in declaration order, each as "name: value".
    std::string out;
    const auto open = [&out](const char* caseName) { out.append(caseName).append("("); };
    const auto field = [&out](const char* name, const std::string& value) {
        // An opening bracket at the end means that no field has been written yet. This works
        // because the values end in a quote, a closing bracket or nil, and because open has run
        // before the first field.
        if (out.back() != '(') {
            out.append(", ");
        }
        out.append(name).append(": ").append(value);
    };
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, AppState::Main>) {
                open("main");
                std::string items = "[";
                for (const ActionButton& item : payload.menuItems) {
                    // The size is 1 while the text holds just "[", so the first item gets no
                    // comma; no items give "[]".
                    items.append(items.size() > 1 ? ", " : "").append(button(item));
                }
                field("menuItems", items.append("]"));
            } else if constexpr (std::is_same_v<T, AppState::Confirmation>) {
                open("confirmation");
                field("title", quoted(payload.title));
                field("text", quoted(payload.text));
                field("primaryButton", button(payload.primaryButton));
                field("secondaryButton", button(payload.secondaryButton));
            } else if constexpr (std::is_same_v<T, AppState::Error>) {
                open("error");
                field("title", quoted(payload.title));
                field("suggestion", quoted(payload.suggestion));
                field("details", quoted(payload.details));
                field("actionButton", button(payload.actionButton));
            } else if constexpr (std::is_same_v<T, AppState::Finished>) {
                open("finished");
                field("title", quoted(payload.title));
                field("text", quoted(payload.text));
                field("button", button(payload.button));
            } else if constexpr (std::is_same_v<T, AppState::Guidance>) {
                open("guidance");
                field("title", quoted(payload.title));
                field("text", quoted(payload.text));
                field("imageName", quoted(payload.imageName));
                field("primaryButton", button(payload.primaryButton));
                field("secondaryButton", button(payload.secondaryButton));
            } else if constexpr (std::is_same_v<T, AppState::Info>) {
                open("info");
                field("title", quoted(payload.title));
                field("text", quoted(payload.text));
                field("button", button(payload.button));
            } else {
                open("wait");
                field("title", quoted(payload.title));
                field("text", quoted(payload.text));
            }
        },
        view);
    return out.append(")");
}

AppState::Subscription observeSilently(AppState& appState, std::weak_ptr<const platform::log::Logger> log,
                                       platform::async::Executor& main, platform::async::AsyncScope& scope,
                                       SilentRunExit exit, std::ostream& out) {
    // The callback owns the state, which thus lives as long as the registration. Subscribing
    // delivers the current view at once, so printing, and even the start of the exit, can happen
    // before this function returns.
    auto state = std::make_shared<ObserverState>(
        ObserverState{std::move(log), &main, &scope, std::move(exit), &out, false});
    return appState.subscribeActiveView([state](const AppState::ActiveView& view) { handle(*state, view); });
}

}  // namespace tavit::app::shell
