/*
 * Answers the calls the sidebar page makes by name. A name is mapped to a SidebarHostApiMethod;
 * bodyReading says how to decode its arguments, takeTurn gets the deck lock if the method needs
 * it, and execute checks the call and passes it to serve, which calls the delegate and shapes the
 * reply. The delegate is held weakly and locked anew for each call. A new method has to be entered
 * in both tables and in the switches that apply to it, several of which have a default that hides
 * an omission.
 */
#include "tavit/addin/webview/SidebarHostApi.h"

#include <map>
#include <utility>

#include "tavit/addin/models/PageListBounds.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/system/Ulid.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::webview {

namespace async = platform::async;
using platform::webview::ScriptObject;
using platform::webview::ScriptValue;

namespace {

// The list that allCases returns and that name lookup walks. A method left out here cannot be
// found by its name, even if kNames has an entry for it.
constexpr std::array<SidebarHostApiMethod, 36> kAllMethods{
    SidebarHostApiMethod::getAddinUpdateState,
    SidebarHostApiMethod::requestAddinUpdate,
    SidebarHostApiMethod::addPresentationTags,
    SidebarHostApiMethod::deletePresentationTags,
    SidebarHostApiMethod::getPresentationTags,
    SidebarHostApiMethod::refreshTavitAccessLevel,
    SidebarHostApiMethod::copyToClipboard,
    SidebarHostApiMethod::deleteAccessToken,
    SidebarHostApiMethod::deleteRefreshToken,
    SidebarHostApiMethod::getAccessToken,
    SidebarHostApiMethod::getCurrentSlideId,
    SidebarHostApiMethod::getPresentation,
    SidebarHostApiMethod::getPresentationAiModelData,
    SidebarHostApiMethod::getRefreshToken,
    SidebarHostApiMethod::getSlideIndexFromSlideId,
    SidebarHostApiMethod::getSlidesContent,
    SidebarHostApiMethod::insertSlides,
    SidebarHostApiMethod::removeSlides,
    SidebarHostApiMethod::saveFile,
    SidebarHostApiMethod::startDeviceAuthorization,
    SidebarHostApiMethod::updatePresentation,
    SidebarHostApiMethod::updateSlides,
    SidebarHostApiMethod::updateSlidesContent,
    SidebarHostApiMethod::assignedEventChanged,
    SidebarHostApiMethod::closeAuthorizationWindow,
    SidebarHostApiMethod::currentEventUpdated,
    SidebarHostApiMethod::downloadDiagnosticsData,
    SidebarHostApiMethod::focusAuthorizationWindow,
    SidebarHostApiMethod::installUpdate,
    SidebarHostApiMethod::markLoaded,
    SidebarHostApiMethod::openAuthorizationWindow,
    SidebarHostApiMethod::openPresentMode,
    SidebarHostApiMethod::showReferral,
    SidebarHostApiMethod::showSendFeedback,
    SidebarHostApiMethod::showTutorial,
    SidebarHostApiMethod::tavitUserUpdated,
};

// Indexed by the numeric value of the enum, so the order must follow the enum's declaration: value
// 0 gives "getAddinUpdateState", value 1 "requestAddinUpdate". A swapped pair would still compile
// and send calls to the wrong method. Too few entries also compile, leaving empty names at the
// end.
constexpr std::array<std::string_view, 36> kNames{
    "getAddinUpdateState",
    "requestAddinUpdate",
    "addPresentationTags",
    "deletePresentationTags",
    "getPresentationTags",
    "refreshTavitAccessLevel",
    "copyToClipboard",
    "deleteAccessToken",
    "deleteRefreshToken",
    "getAccessToken",
    "getCurrentSlideId",
    "getPresentation",
    "getPresentationAiModelData",
    "getRefreshToken",
    "getSlideIndexFromSlideId",
    "getSlidesContent",
    "insertSlides",
    "removeSlides",
    "saveFile",
    "startDeviceAuthorization",
    "updatePresentation",
    "updateSlides",
    "updateSlidesContent",
    "assignedEventChanged",
    "closeAuthorizationWindow",
    "currentEventUpdated",
    "downloadDiagnosticsData",
    "focusAuthorizationWindow",
    "installUpdate",
    "markLoaded",
    "openAuthorizationWindow",
    "openPresentMode",
    "showReferral",
    "showSendFeedback",
    "showTutorial",
    "tavitUserUpdated",
};

// Registered so that the page's calls are answered, but with nothing behind them.
bool isServed(SidebarHostApiMethod method) {
    switch (method) {
        case SidebarHostApiMethod::deleteAccessToken:
        case SidebarHostApiMethod::getAccessToken:
        case SidebarHostApiMethod::assignedEventChanged:
        case SidebarHostApiMethod::closeAuthorizationWindow:
        case SidebarHostApiMethod::currentEventUpdated:
        case SidebarHostApiMethod::downloadDiagnosticsData:
        case SidebarHostApiMethod::focusAuthorizationWindow:
        case SidebarHostApiMethod::installUpdate:
        case SidebarHostApiMethod::openAuthorizationWindow:
        case SidebarHostApiMethod::showReferral:
        case SidebarHostApiMethod::showSendFeedback:
        case SidebarHostApiMethod::showTutorial:
            return false;
        // A method not listed above counts as served, so one added to the enum alone passes this
        // check and ends in the default branch of serve.
        default:
            return true;
    }
}

// The methods that read or change the deck (its tags, slides and slide show): one at a time, in order.
bool worksOnTheDeck(SidebarHostApiMethod method) {
    switch (method) {
        case SidebarHostApiMethod::addPresentationTags:
        case SidebarHostApiMethod::deletePresentationTags:
        case SidebarHostApiMethod::getPresentationTags:
        case SidebarHostApiMethod::getCurrentSlideId:
        case SidebarHostApiMethod::getPresentation:
        case SidebarHostApiMethod::getPresentationAiModelData:
        case SidebarHostApiMethod::getSlideIndexFromSlideId:
        case SidebarHostApiMethod::getSlidesContent:
        case SidebarHostApiMethod::insertSlides:
        case SidebarHostApiMethod::openPresentMode:
        case SidebarHostApiMethod::removeSlides:
        case SidebarHostApiMethod::updatePresentation:
        case SidebarHostApiMethod::updateSlides:
        case SidebarHostApiMethod::updateSlidesContent:
            return true;
        // A deck method missing from the list above would run without the lock and could
        // interleave with other deck calls at its suspension points.
        default:
            return false;
    }
}

}  // namespace

const std::array<SidebarHostApiMethod, 36>& allCases(std::type_identity<SidebarHostApiMethod>) {
    return kAllMethods;
}

std::string_view rawValue(SidebarHostApiMethod method) {
    const auto index = static_cast<std::size_t>(method);
    // A value beyond the table gives an empty name instead of reading past the end.
    return index < kNames.size() ? kNames[index] : std::string_view();
}

// A linear search that compares exactly, including case: "getpresentation" finds nothing. Going
// through rawValue keeps both directions of the mapping on the one table.
std::optional<SidebarHostApiMethod> sidebarHostApiMethodFromRawValue(std::string_view name) {
    for (const auto method : kAllMethods) {
        if (rawValue(method) == name) {
            return method;
        }
    }
    return std::nullopt;
}

// Declared in this namespace, the one enclosing SidebarHostApi, where lookup through the DecodeAs
// tag finds it. The slides and the control character flag are required; the polling flag may be
// absent and then stays empty.
SidebarHostApi::GetSlidesContentArgs decodeValue(const common::Json& value, const common::CodingPath& path,
                                                 common::DecodeAs<SidebarHostApi::GetSlidesContentArgs>) {
    const common::KeyedDecodingContainer container(value, path);
    SidebarHostApi::GetSlidesContentArgs args;
    args.slides = container.decode<std::vector<models::HostSlideId>>("slides");
    args.withoutControlCharacters = container.decode<bool>("withoutControlCharacters");
    args.isPeriodicPolling = container.decodeIfPresent<bool>("isPeriodicPolling");
    return args;
}

SidebarHostApi::SidebarHostApi(platform::webview::UserContentController& contentController,
                               HostApiEnvironment environment)
    : HostApi(contentController, environment), log_("SidebarHostApi") {}

// Creates the object already owned by a shared_ptr, then registers the methods and sets the
// delegate. Only a weak reference to the delegate is kept, so the caller must keep it alive; once
// it is gone, calls are answered with an error.
std::shared_ptr<SidebarHostApi> SidebarHostApi::make(
    platform::webview::UserContentController& contentController,
    std::weak_ptr<SidebarHostApiDelegate> delegate, HostApiEnvironment environment) {
    std::shared_ptr<SidebarHostApi> hostApi(new SidebarHostApi(contentController, environment));
    hostApi->attach<SidebarHostApiMethod>("SidebarHostApi");
    hostApi->setDelegate(std::move(delegate));
    return hostApi;
}

// Pairs a method with the record type its arguments decode to and the limits on its lists. The
// type given here must be the one serve asks for in takeArgs: addPresentationTags, for instance,
// uses a string map in both places.
HostApiBodyReading SidebarHostApi::bodyReading(std::string_view methodName) const {
    using Method = SidebarHostApiMethod;
    const auto method = sidebarHostApiMethodFromRawValue(methodName);
    if (!method) {
        // An unknown name gets a default reading here; the error reply for it comes from execute.
        return {};
    }
    // The empty path points at the body itself, since the tag calls send their map or list as the
    // whole argument and not under a key.
    const std::vector<common::JsonListBound> tags = {{{}, models::kMaximumTagsPerCall, "tags"}};
    // A list of slides under `name`, and the timeline of each when its elements carry one.
    const auto slides = [](const char* name, std::size_t maximum, const char* what, bool timelines) {
        std::vector<common::JsonListBound> lists = {{{name}, maximum, what}};
        // The "*" stands for the elements of the list, so for "insertions" the path covers the
        // timeline of each insertion. Two bounds share that path: the first uses the limit for one
        // timeline, the second the limit per call, with its last flag set. Many short timelines
        // can thus pass the first and still exceed the second.
        if (timelines) {
            lists.push_back({{name, "*", "timeline"}, models::kMaximumTimelineSteps, "timeline steps"});
            lists.push_back(
                {{name, "*", "timeline"}, models::kMaximumTimelineStepsPerCall, "timeline steps", true});
        }
        return lists;
    };
    // Keys named here must match those in the decoders. A bound on "slides" would not cover
    // removeSlides, whose list arrives under "ids".
    switch (*method) {
        case Method::addPresentationTags:
            return hostApiRecord<std::map<std::string, std::string>>(tags);
        case Method::deletePresentationTags:
        case Method::getPresentationTags:
            return hostApiRecord<std::vector<std::string>>(tags);
        case Method::copyToClipboard:
            return hostApiRecord<HostApiArgs::CopyToClipboard>();
        case Method::getPresentation:
            return hostApiRecord<HostApiArgs::GetPresentation>();
        case Method::getRefreshToken:
            return hostApiRecord<HostApiArgs::GetRefreshToken>();
        case Method::getSlideIndexFromSlideId:
            return hostApiRecord<GetSlideIndexFromSlideId>();
        case Method::getSlidesContent:
            return hostApiRecord<GetSlidesContentArgs>(
                slides("slides", models::kMaximumSlidesPerCall, "slides", false));
        case Method::insertSlides:
            return hostApiRecord<HostApiArgs::InsertSlides>(
                slides("insertions", models::kMaximumInsertionsPerCall, "insertions", true));
        case Method::removeSlides:
            return hostApiRecord<HostApiArgs::RemoveSlides>(
                slides("ids", models::kMaximumSlidesPerCall, "slides", false));
        case Method::saveFile:
            return hostApiRecord<HostApiArgs::SaveFile>();
        case Method::startDeviceAuthorization:
            return hostApiRecord<HostApiArgs::StartDeviceAuthorization>();
        case Method::updatePresentation:
            return hostApiRecord<HostApiArgs::UpdatePresentation>();
        case Method::updateSlides:
            return hostApiRecord<HostApiArgs::UpdateSlides>(
                slides("updates", models::kMaximumSlidesPerCall, "slides", true));
        // Same key as updateSlides but without timeline bounds, as the element type is a different
        // one.
        case Method::updateSlidesContent:
            return hostApiRecord<HostApiArgs::UpdateSlidesContent>(
                slides("updates", models::kMaximumSlidesPerCall, "slides", false));
        case Method::openPresentMode:
            return hostApiRecord<HostApiArgs::OpenPresentMode>();
        case Method::tavitUserUpdated:
            return hostApiRecord<HostApiArgs::TavitUserUpdated>();
        // Reached by methods that take no arguments and by those that are not served.
        default:
            return {};
    }
}

// Gives back the lock that a deck method has to hold while it runs. The lock lives in the returned
// Held, so the caller must keep that object until the call is finished. The name is taken by value
// because a coroutine may outlive the caller's string.
async::Task<async::FifoLock::Held> SidebarHostApi::takeTurn(std::string methodName) {
    const auto method = sidebarHostApiMethodFromRawValue(methodName);
    std::shared_ptr<SidebarHostApiDelegate> delegate = delegate_.lock();
    if (!method || !worksOnTheDeck(*method) || !delegate) {
        // An empty Held means there is nothing to wait for. That covers methods off the deck, such
        // as copyToClipboard, and also a missing delegate, which execute then reports.
        co_return async::FifoLock::Held();
    }
    // The local shared_ptr keeps the delegate alive while this waits for its turn.
    co_return co_await delegate->takeDeck();
}

// Replies with an error text when the delegate is gone or the name is not served; otherwise serve
// gives the answer. The delegate is checked first, so without one even an unknown name gets the
// "not set" message.
async::Task<HostApiReply> SidebarHostApi::execute(std::string methodName, HostApiArguments argsData) {
    // Logged before argsData is moved into serve, after which its contents may no longer be read
    // here.
    log_.verbose([&] {
        return "Calling Sidebar Host API method '" + methodName + "' with args '" + argsText(argsData) + "'.";
    });
    // Held for the call: the owner may let go of the delegate meanwhile.
    std::shared_ptr<SidebarHostApiDelegate> delegate = delegate_.lock();
    if (!delegate) {
        co_return HostApiReply{std::nullopt, "Host API delegate not set."};
    }
    const auto method = sidebarHostApiMethodFromRawValue(methodName);
    // Unserved methods get the same reply as unknown names, so the page cannot tell getAccessToken
    // from a misspelt name.
    if (!method || !isServed(*method)) {
        log_.error("Unknown host API method '" + platform::text::quote(methodName) +
                   "' called from Sidebar.");
        co_return HostApiReply{std::nullopt, "Unknown method " + methodName + "."};
    }
    // Ownership of the delegate moves into serve's own frame, which holds it across the awaits
    // there.
    co_return co_await serve(std::move(delegate), *method, std::move(argsData));
}

// Runs one served method and turns its result into a reply: null for calls without a result, text
// for strings and encoded records, and script values for the tags, the slide index and the
// removeSlides result. Expects a method that has passed isServed.
async::Task<HostApiReply> SidebarHostApi::serve(std::shared_ptr<SidebarHostApiDelegate> delegate,
                                                SidebarHostApiMethod method, HostApiArguments argsData) {
    switch (method) {
        case SidebarHostApiMethod::getAddinUpdateState: {
            auto state = co_await delegate->getAddinUpdateState();
            // No update state is a valid answer and goes out as null, not as an error.
            if (!state) {
                co_return nullReply();
            }
            co_return textReply(encodeResult(*state));
        }
        case SidebarHostApiMethod::requestAddinUpdate:
            co_await delegate->requestAddinUpdate();
            co_return nullReply();
        case SidebarHostApiMethod::addPresentationTags:
            co_await delegate->addPresentationTags(takeArgs<std::map<std::string, std::string>>(argsData));
            co_return nullReply();
        case SidebarHostApiMethod::deletePresentationTags:
            co_await delegate->deletePresentationTags(takeArgs<std::vector<std::string>>(argsData));
            co_return nullReply();
        case SidebarHostApiMethod::getPresentationTags: {
            auto tags = co_await delegate->getPresentationTags(takeArgs<std::vector<std::string>>(argsData));
            // The tags go out as a script object with one property per tag, not as JSON text like
            // most records here.
            co_return HostApiReply{ScriptValue(ScriptObject(tags.begin(), tags.end())), std::nullopt};
        }
        case SidebarHostApiMethod::refreshTavitAccessLevel:
            // Answered without calling the delegate, so the page gets a normal null reply although
            // nothing is refreshed here.
            co_return nullReply();
        case SidebarHostApiMethod::copyToClipboard:
            delegate->copyToClipboard(takeArgs<HostApiArgs::CopyToClipboard>(argsData));
            co_return nullReply();
        case SidebarHostApiMethod::deleteRefreshToken:
            delegate->deleteRefreshToken();
            co_return nullReply();
        case SidebarHostApiMethod::getCurrentSlideId:
            // The delegate's result goes to textReply unchecked, so the case without a current
            // slide is settled there.
            co_return textReply(co_await delegate->getCurrentSlideId());
        case SidebarHostApiMethod::getPresentation: {
            auto presentation =
                co_await delegate->getPresentation(takeArgs<HostApiArgs::GetPresentation>(argsData));
            if (!presentation) {
                co_return nullReply();
            }
            // Encoded away from the main loop, as a presentation can be large and encoding it in
            // place would hold up other work on that loop. The value is moved in, so it must not
            // be used afterwards.
            co_return textReply(co_await encodeResultOffTheMainLoop(std::move(*presentation)));
        }
        case SidebarHostApiMethod::getPresentationAiModelData:
            co_return textReply(co_await delegate->getPresentationAiModelData());
        case SidebarHostApiMethod::getRefreshToken: {
            auto args = takeArgs<HostApiArgs::GetRefreshToken>(argsData);
            // Only a missing id is replaced, and one sent by the page is kept. The new ULID takes
            // its time from the environment's clock, so a substituted clock also governs its time
            // part.
            if (!args.traceId) {
                args.traceId = platform::system::RandomUlidText(environment().clocks.system_now());
            }
            co_return textReply(co_await delegate->getRefreshToken(std::move(args)));
        }
        case SidebarHostApiMethod::getSlideIndexFromSlideId: {
            auto args = takeArgs<GetSlideIndexFromSlideId>(argsData);
            const auto index = co_await delegate->getSlideIndexFromSlideId(std::move(args.id));
            // Tests whether there is an index, not its value: index 0 goes out as the number 0. A
            // slide that is not found gives a default reply instead of nullReply().
            if (!index) {
                co_return HostApiReply{};
            }
            co_return HostApiReply{ScriptValue(*index), std::nullopt};
        }
        case SidebarHostApiMethod::getSlidesContent: {
            auto contents = co_await delegate->getSlidesContent(takeArgs<GetSlidesContentArgs>(argsData));
            // Slide contents can be large too, so they are encoded off the main loop like the
            // presentation.
            co_return textReply(co_await encodeResultOffTheMainLoop(std::move(contents)));
        }
        case SidebarHostApiMethod::insertSlides: {
            auto ids = co_await delegate->insertSlides(takeArgs<HostApiArgs::InsertSlides>(argsData));
            // The list of ids is encoded right here, without leaving the loop.
            co_return textReply(encodeResult(ids));
        }
        case SidebarHostApiMethod::removeSlides: {
            const std::int64_t removed =
                co_await delegate->removeSlides(takeArgs<HostApiArgs::RemoveSlides>(argsData));
            // Sent as a number, so a result of 0 reaches the page as 0 and not as null.
            co_return HostApiReply{ScriptValue(removed), std::nullopt};
        }
        case SidebarHostApiMethod::saveFile:
            co_await delegate->saveFile(takeArgs<HostApiArgs::SaveFile>(argsData));
            co_return nullReply();
        case SidebarHostApiMethod::startDeviceAuthorization: {
            auto response = co_await delegate->startDeviceAuthorization(
                takeArgs<HostApiArgs::StartDeviceAuthorization>(argsData));
            co_return textReply(encodeResult(response));
        }
        case SidebarHostApiMethod::updatePresentation:
            co_await delegate->updatePresentation(takeArgs<HostApiArgs::UpdatePresentation>(argsData));
            co_return nullReply();
        case SidebarHostApiMethod::updateSlides:
            co_await delegate->updateSlides(takeArgs<HostApiArgs::UpdateSlides>(argsData));
            co_return nullReply();
        case SidebarHostApiMethod::updateSlidesContent:
            co_await delegate->updateSlidesContent(takeArgs<HostApiArgs::UpdateSlidesContent>(argsData));
            co_return nullReply();
        case SidebarHostApiMethod::markLoaded: {
            // A copy: the callback may clear itself.
            const auto loaded = didLoad;
            // The callback is optional, and the page gets its null reply either way. It runs
            // before the reply is returned, and again on a repeated markLoaded if it is still set.
            if (loaded) {
                loaded();
            }
            co_return nullReply();
        }
        case SidebarHostApiMethod::openPresentMode:
            co_await delegate->openPresentMode(takeArgs<HostApiArgs::OpenPresentMode>(argsData));
            co_return nullReply();
        case SidebarHostApiMethod::tavitUserUpdated:
            // Only the user inside the arguments is passed on; it may be empty.
            delegate->tavitUserUpdated(takeArgs<HostApiArgs::TavitUserUpdated>(argsData).user);
            co_return nullReply();
        default:
            // The unserved names never get here (execute answers them).
            co_return HostApiReply{std::nullopt, "Unknown method " + std::string(rawValue(method)) + "."};
    }
}

}  // namespace tavit::addin::webview
