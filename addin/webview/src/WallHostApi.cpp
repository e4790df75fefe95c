/*
 * Answers the calls that a wall page makes on the add-in. bodyReading names the record that a
 * call's body is read into; execute checks the delegate, the method name and the wall's role, in
 * that order; serve then takes the arguments and passes the call on. The record types in
 * bodyReading and serve must agree method by method. Failures reach the page as the reply's error
 * text, while an absent value becomes a null reply. The markLoaded call goes to the didLoad
 * callback instead of the delegate.
 */
#include "tavit/addin/webview/WallHostApi.h"

#include <utility>

#include "tavit/addin/models/PageListBounds.h"
#include "tavit/addin/webview/WallHostApiDelegate.h"
#include "tavit/system/Ulid.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::webview {

namespace async = platform::async;
using platform::webview::ScriptObject;
using platform::webview::ScriptValue;

namespace {

// Lookup by name walks this list, so a method left out of it is unknown to execute even if serve
// has a case for it.
constexpr std::array<WallHostApiMethod, 14> kWallMethods{
    WallHostApiMethod::syncControlBarState,  WallHostApiMethod::questionAdded,
    WallHostApiMethod::questionRemoved,      WallHostApiMethod::startDeviceAuthorization,
    WallHostApiMethod::getPresentationTags,  WallHostApiMethod::refreshTavitAccessLevel,
    WallHostApiMethod::getAddinUpdateState,  WallHostApiMethod::requestAddinUpdate,
    WallHostApiMethod::getPresentation,      WallHostApiMethod::getPresentationPosition,
    WallHostApiMethod::getRefreshToken,      WallHostApiMethod::markLoaded,
    WallHostApiMethod::markPollTimerExpired, WallHostApiMethod::navigateTimelineNext,
};

// Indexed by the enumerator's numeric value, so the order must be that of the enum: value 3 gives
// "startDeviceAuthorization" and value 10 gives "getRefreshToken". An entry out of place would
// route a page's call to another method.
constexpr std::array<std::string_view, 14> kWallNames{
    "syncControlBarState",  "questionAdded",           "questionRemoved",     "startDeviceAuthorization",
    "getPresentationTags",  "refreshTavitAccessLevel", "getAddinUpdateState", "requestAddinUpdate",
    "getPresentation",      "getPresentationPosition", "getRefreshToken",     "markLoaded",
    "markPollTimerExpired", "navigateTimelineNext",
};

// The control bar follows the wall over the slide show only; the presenter wall's copy of the page
// reports the same changes and is ignored.
bool isMainWallOnly(WallHostApiMethod method) {
    return method == WallHostApiMethod::syncControlBarState || method == WallHostApiMethod::questionAdded ||
           method == WallHostApiMethod::questionRemoved;
}

}  // namespace

const std::array<WallHostApiMethod, 14>& allCases(std::type_identity<WallHostApiMethod>) {
    return kWallMethods;
}

std::string_view rawValue(WallHostApiMethod method) {
    const auto index = static_cast<std::size_t>(method);
    // A value beyond the table gives an empty name instead of reading past the end.
    return index < kWallNames.size() ? kWallNames[index] : std::string_view();
}

// Inverse of rawValue by an exact, case-sensitive comparison over the 14 methods.
std::optional<WallHostApiMethod> wallHostApiMethodFromRawValue(std::string_view name) {
    for (const auto method : kWallMethods) {
        if (rawValue(method) == name) {
            return method;
        }
    }
    return std::nullopt;
}

std::string_view describe(WallRole role) {
    return role == WallRole::main ? "main" : "presenter";
}

WallHostApi::WallHostApi(platform::webview::UserContentController& contentController, WallRole role,
                         HostApiEnvironment environment)
    : HostApi(contentController, environment), log_("WallHostApi"), role_(role) {}

std::shared_ptr<WallHostApi> WallHostApi::make(platform::webview::UserContentController& contentController,
                                               std::weak_ptr<WallHostApiDelegate> delegate, WallRole role,
                                               HostApiEnvironment environment) {
    std::shared_ptr<WallHostApi> hostApi(new WallHostApi(contentController, role, environment));
    // Attaching comes after the shared_ptr has taken ownership, not in the constructor. Until the
    // delegate is set, execute answers with an error.
    hostApi->attach<WallHostApiMethod>("WallHostApi");
    hostApi->setDelegate(std::move(delegate));
    return hostApi;
}

// An empty reading is returned both for an unknown name and for a method without arguments;
// execute is what rejects the unknown name. A method that gains arguments needs a case here as
// well as a takeArgs of the same type in serve.
HostApiBodyReading WallHostApi::bodyReading(std::string_view methodName) const {
    const auto method = wallHostApiMethodFromRawValue(methodName);
    if (!method) {
        return {};
    }
    switch (*method) {
        case WallHostApiMethod::syncControlBarState:
            return hostApiRecord<HostApiArgs::ControlBarState>();
        case WallHostApiMethod::questionAdded:
            return hostApiRecord<HostApiArgs::QuestionAdded>();
        case WallHostApiMethod::questionRemoved:
            return hostApiRecord<HostApiArgs::QuestionRemoved>();
        case WallHostApiMethod::startDeviceAuthorization:
            return hostApiRecord<HostApiArgs::StartDeviceAuthorization>();
        case WallHostApiMethod::getPresentationTags:
            // The one reading that carries a limit: the list of tags is bounded by
            // kMaximumTagsPerCall.
            return hostApiRecord<std::vector<std::string>>({{{}, models::kMaximumTagsPerCall, "tags"}});
        case WallHostApiMethod::getRefreshToken:
            return hostApiRecord<HostApiArgs::GetRefreshToken>();
        default:
            return {};
    }
}

async::Task<HostApiReply> WallHostApi::execute(std::string methodName, HostApiArguments argsData) {
    log_.verbose([&] {
        return "Calling Wall Host API method '" + methodName + "' with args '" + argsText(argsData) + "'.";
    });
    // The strong reference is moved into serve's coroutine frame, so the delegate stays alive
    // across every await of this call. Without a delegate even markLoaded is refused, and didLoad
    // does not run.
    std::shared_ptr<WallHostApiDelegate> delegate = delegate_.lock();
    if (!delegate) {
        co_return HostApiReply{std::nullopt, "Host API delegate not set."};
    }
    const auto method = wallHostApiMethodFromRawValue(methodName);
    if (!method) {
        log_.error("Unknown host API method '" + platform::text::quote(methodName) + "' called from Wall.");
        co_return HostApiReply{std::nullopt, "Unknown method " + methodName + "."};
    }
    // The presenter's page gets a null reply rather than an error, so it sees its report as
    // accepted although the delegate is never told.
    if (isMainWallOnly(*method) && role_ != WallRole::main) {
        co_return nullReply();
    }
    co_return co_await serve(std::move(delegate), *method, std::move(argsData));
}

async::Task<HostApiReply> WallHostApi::serve(std::shared_ptr<WallHostApiDelegate> delegate,
                                             WallHostApiMethod method, HostApiArguments argsData) {
    switch (method) {
        case WallHostApiMethod::syncControlBarState:
            co_await delegate->syncControlBarState(takeArgs<HostApiArgs::ControlBarState>(argsData));
            co_return nullReply();
        case WallHostApiMethod::questionAdded:
            co_await delegate->questionAdded(takeArgs<HostApiArgs::QuestionAdded>(argsData));
            co_return nullReply();
        case WallHostApiMethod::questionRemoved:
            co_await delegate->questionRemoved(takeArgs<HostApiArgs::QuestionRemoved>(argsData));
            co_return nullReply();
        case WallHostApiMethod::startDeviceAuthorization: {
            auto response = co_await delegate->startDeviceAuthorization(
                takeArgs<HostApiArgs::StartDeviceAuthorization>(argsData));
            co_return textReply(encodeResult(response));
        }
        case WallHostApiMethod::getPresentationTags: {
            auto tags = co_await delegate->getPresentationTags(takeArgs<std::vector<std::string>>(argsData));
            // Tags go back as a script object built from the key and value pairs, unlike the
            // records below, which are sent as encoded text.
            co_return HostApiReply{ScriptValue(ScriptObject(tags.begin(), tags.end())), std::nullopt};
        }
        case WallHostApiMethod::refreshTavitAccessLevel:
            co_return nullReply();
        case WallHostApiMethod::getAddinUpdateState: {
            auto state = co_await delegate->getAddinUpdateState();
            // No state is an ordinary answer, not a failure: the reply is null and its error stays
            // unset.
            if (!state) {
                co_return nullReply();
            }
            co_return textReply(encodeResult(*state));
        }
        case WallHostApiMethod::requestAddinUpdate:
            co_await delegate->requestAddinUpdate();
            co_return nullReply();
        case WallHostApiMethod::getPresentation: {
            auto presentation = co_await delegate->getPresentation();
            if (!presentation) {
                co_return nullReply();
            }
            co_return textReply(encodeResult(*presentation));
        }
        case WallHostApiMethod::getPresentationPosition: {
            auto position = co_await delegate->getPresentationPosition();
            if (!position) {
                co_return nullReply();
            }
            co_return textReply(encodeResult(*position));
        }
        case WallHostApiMethod::getRefreshToken: {
            auto args = takeArgs<HostApiArgs::GetRefreshToken>(argsData);
            // Only an absent trace id is filled in, with a ULID made from the environment's clock;
            // an id sent by the page is passed on unchanged. The delegate therefore receives one
            // in either case.
            if (!args.traceId) {
                args.traceId = platform::system::RandomUlidText(environment().clocks.system_now());
            }
            co_return textReply(co_await delegate->getRefreshToken(std::move(args)));
        }
        case WallHostApiMethod::markLoaded: {
            // Called through a copy because the callback may lead to
            // WebViewCoordinator::dispose(), which sets didLoad to null. Calling the member
            // directly would then destroy the closure, and the reference to the coordinator it
            // holds, while it is still running.
            const auto loaded = didLoad;
            if (loaded) {
                loaded();
            }
            co_return nullReply();
        }
        case WallHostApiMethod::markPollTimerExpired:
            delegate->markPollTimerExpired();
            co_return nullReply();
        case WallHostApiMethod::navigateTimelineNext:
            delegate->navigateTimelineNext();
            co_return nullReply();
    }
    // Reached only by a value that matches no case above. If it also lies outside kWallNames, the
    // name in the message is empty.
    co_return HostApiReply{std::nullopt, "Unknown method " + std::string(rawValue(method)) + "."};
}

}  // namespace tavit::addin::webview
