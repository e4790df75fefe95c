// The web pages' host API: messages as the web-process extension delivers them (a handler name, a body that
// is text or nothing, the posting frame's origin) dispatched through the sidebar's and the walls' real
// method tables to their real delegates, over a stand-in PowerPoint with one registered deck (and, when
// asked, a running slide show with its player), the real sign-in client talking to a loopback sign-in
// stand-in, and the controller's update operations. Each input's calls are driven to their end: every
// message gets exactly one reply, every spawned task finishes, and afterwards every stand-in object and
// BSTR is gone again.
//
// Oracle, besides the sanitizers: a reply is a value or an error, never both, and everything in it is
// UTF-8 (it crosses to the page as a GLib variant); a call from a frame outside the service, or without a
// text body, is refused and changes nothing; answers that are JSON texts parse; slide answers name slides
// of the deck and count what changed; a refresh token is only ever the stored one or the exchanged one.
//
// Input: NUL-separated fields: 0 control bytes, then a method name and a body per message (up to six).
//   control[0]: bits 0-2 slides in the deck (0-4), bit 3 a slide show runs, bit 4 signed in, bit 5 the
//               save panel answers a path, bit 6 two screens, bit 7 all messages posted before any runs
//   control[1+i], message i: bits 0-1 page (sidebar, main wall, presenter wall, sidebar: no control byte is
//               0, the separator), bits 2-4 frame (0-3 service frames, 4-7 foreign, plain http,
//               unidentified, look-alike), bit 5 no body, bits 6-7 how many times a list template's
//               element is repeated: 257, 1,001, 10,001 or 100,001, just past each bound on a page's lists,
//               and at least past the bound of the message's own method
//   A body with two unit separators (0x1F; never in a JSON text) is a list template "head 0x1F element 0x1F
//   tail": the element, its "#" replaced by its index, repeated and joined with commas between head and tail.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tavit/addin/bridges/ComWrapper.h"
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/core/PresentationPlayer.h"
#include "tavit/addin/core/PresentationWalls.h"
#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"
#include "tavit/addin/imagescache/ImagesCacheInterface.h"
#include "tavit/addin/models/HostSlide.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/walls/WallEnvironment.h"
#include "tavit/addin/walls/WallHostApiDelegateReal.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/addin/webview/WallHostApi.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/config/Deployment.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/TlsTrust.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/com/NativeLog.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/system/Clocks.h"
#include "tavit/text/Codec.h"
#include "tavit/view/Pasteboard.h"
#include "tavit/workspace/Workspace.h"

namespace {

namespace ppt = tavit::standins::powerpoint;
namespace pw = tavit::platform::webview;
namespace async = tavit::platform::async;
namespace webview = tavit::addin::webview;
namespace models = tavit::addin::models;
using tavit::addin::bridges::NativeBridge;
using tavit::addin::hostapi::SharedHostApiDelegateReal;
using tavit::addin::hostapi::SidebarHostApiDelegateReal;
using tavit::addin::services::TavitForMacOAuth2Client;
using tavit::addin::walls::WallHostApiDelegateReal;

constexpr const char* kStoredToken = "RT-own";
constexpr const char* kExchangedToken = "RT-exchanged";
constexpr std::size_t kMaxMessages = 6;

// ---------------------------------------------------------------------------------------------------------
// What lives for the whole run: the main loop, the transfer thread and the sign-in stand-in.

struct Process {
    async::ManualMainLoop loop;
    tavit::platform::http::IoThread io;
    // The sign-in library's actor of the clients the inputs make.
    tavit::addin::oauth2::OAuth2Actor signInActor;
    tavit::standins::service::ServiceStandIn server;
    tavit::platform::notifications::NotificationCenter notifications;
    const tavit::platform::system::Clocks clocks;
    std::string pictures;
    ppt::Ref<ppt::Application> app;
};

Process* process = nullptr;

// The sign-in service as a conforming one answers this client: a device code whose attempt the user then
// refuses, an exchange only of the refresh token it issued, and invalid_grant for every other token.
void routeSignIn(tavit::standins::service::ServiceStandIn& server) {
    using tavit::standins::service::Reply;
    server.on("POST", "/oauth2/device/code",
              Reply::json(R"({"device_code":"DC-1","user_code":"ABCD-EFGH",)"
                          R"("verification_uri":"https://login.example.com/device",)"
                          R"("verification_uri_complete":"https://login.example.com/device?code=ABCD-EFGH",)"
                          R"("expires_in":900,"interval":5})"));
    server.on("POST", "/oauth2/token", [](const tavit::standins::service::RecordedRequest& request) {
        std::string grant, subject;
        for (const auto& [name, value] : tavit::standins::service::decodeForm(request.body)) {
            if (name == "grant_type")
                grant = value;
            if (name == "subject_token")
                subject = value;
        }
        if (grant == "urn:ietf:params:oauth:grant-type:device_code")
            return Reply::json(R"({"error":"access_denied"})", 400);
        if (grant == "urn:ietf:params:oauth:grant-type:token-exchange" && subject == kStoredToken)
            return Reply::json(std::string(R"({"access_token":")") + kExchangedToken +
                               R"(","token_type":"N_A"})");
        return Reply::json(R"({"error":"invalid_grant","error_description":"unknown token"})", 400);
    });
}

std::shared_ptr<TavitForMacOAuth2Client> makeSignIn() {
    tavit::addin::services::TavitOAuth2Context context{
        .main = process->loop,
        .notifications = process->notifications,
        .clocks = {process->clocks, process->signInActor.clock()}};
    context.environment = tavit::common::environment::Environment::stage;
    const std::string base = process->server.baseUrl() + "/";
    context.signIn = {"https://auth.invalid/", base, "https://auth2.invalid/", "https://auth3.invalid/"};
    context.serviceApi = {"https://api.invalid", "https://api-stage.invalid", "https://api-test.invalid"};
    context.keychain = std::make_shared<tavit::platform::keychain::MemoryKeychain>();
    context.workspace = std::make_shared<tavit::platform::workspace::RecordingWorkspace>();
    tavit::addin::oauth2::OAuth2SessionConfiguration session{&process->io, {}};
    session.configuration.trust =
        tavit::platform::http::TlsTrust::only(process->server.authority().certificatePem());
    context.session = session;
    return TavitForMacOAuth2Client::make(process->signInActor, {}, context);
}

// ---------------------------------------------------------------------------------------------------------
// The ports of the delegates that this boundary does not cross.

class FixedScreens final : public webview::ScreenCounter {
  public:
    explicit FixedScreens(std::int32_t count) : count_(count) {}
    std::int32_t screenCount() const override { return count_; }

  private:
    std::int32_t count_;
};

class KnownTypes final : public webview::ContentTypes {
  public:
    bool hasDataType(const std::string& mimeType) const override { return mimeType == "application/pdf"; }
};

class AnsweringSavePanel final : public pw::SavePanel {
  public:
    explicit AnsweringSavePanel(std::optional<std::filesystem::path> answer) : answer_(std::move(answer)) {}
    void run(const pw::SavePanelRequest&,
             std::function<void(std::optional<std::filesystem::path>)> done) override {
        ++shown;
        done(answer_);
    }
    int shown = 0;

  private:
    std::optional<std::filesystem::path> answer_;
};

// Pictures are the images cache's own boundary (fuzz_images_cache): here every picture is one local file.
class LocalPictures final : public tavit::addin::imagescache::ImagesCacheInterface {
  public:
    async::Task<std::string> interactionImagePath(models::InteractionType) override {
        co_return process->pictures;
    }
    async::Task<std::string> imagePath(std::string) override { co_return process->pictures; }
    async::Task<void> updateCache() override { co_return; }
    async::Task<bool> arePresenterViewImagesCached() override { co_return true; }
    async::Task<std::string> interactionImagesRoot() override {
        co_return std::filesystem::path(process->pictures).parent_path().string();
    }
};

// The walls' pages as the player sees them: the positions it posts are kept.
class RecordingWalls final : public tavit::addin::core::PresentationWalls,
                             public tavit::addin::core::WallPositionSink {
  public:
    bool presenterWallEnabled() const override { return false; }
    void setPresenterWallEnabled(bool) override {}
    WallPositionSink& mainWall() override { return *this; }
    WallPositionSink* presenterWall() override { return nullptr; }
    void showMainWall() override {}
    void showPresenterWall() override {}
    void hideMainWall() override {}
    void hidePresenterWall() override {}
    void focusSlideShowView() override {}
    void cleanup() override {}
    void postNavigatedOnTimeline(const std::string&, std::int64_t) override { ++positions; }
    void postControlMessage(const tavit::addin::core::WallControlMessage&) override {}
    int positions = 0;
};

async::Task<models::AddinUpdateState> updateState() {
    models::AddinUpdateState state;
    state.isUpdatesCheckerEnabled = true;
    co_return state;
}

async::Task<void> updateRequest(int* requests) {
    ++*requests;
    co_return;
}

// ---------------------------------------------------------------------------------------------------------
// A web view's content controller as the web-process extension's messages reach it: a name without a
// handler is answered by the view itself, as the engine's port answers it.

struct Delivery {
    int replies = 0;
    pw::ScriptReply reply;
};

class Page final : public pw::UserContentController {
  public:
    void add_script_message_handler(std::shared_ptr<pw::ScriptMessageHandlerWithReply> handler,
                                    pw::ContentWorld, const std::string& name) override {
        handlers_[name] = std::move(handler);
    }
    void remove_all_script_message_handlers() override { handlers_.clear(); }

    std::shared_ptr<Delivery> post(const std::string& name, std::optional<pw::FrameInfo> frame,
                                   std::optional<std::string> body) {
        auto delivery = std::make_shared<Delivery>();
        pw::ReplyHandler reply = [delivery](pw::ScriptReply answer) {
            ++delivery->replies;
            delivery->reply = std::move(answer);
        };
        const auto handler = handlers_.find(name);
        if (handler == handlers_.end()) {
            reply(pw::ScriptReply{std::nullopt, "No handler named " + name});
            return delivery;
        }
        const auto keep = handler->second;
        keep->did_receive(*this, pw::ScriptMessage{name, std::move(frame), std::move(body)},
                          std::move(reply));
        return delivery;
    }

  private:
    std::map<std::string, std::shared_ptr<pw::ScriptMessageHandlerWithReply>> handlers_;
};

// ---------------------------------------------------------------------------------------------------------
// The input.

struct Message {
    int page = 0;  // 0 sidebar, 1 main wall, 2 presenter wall
    int frame = 0;
    bool hasBody = true;
    std::string name;
    std::string body;
};

struct Input {
    int slides = 2;
    bool slideShow = false;
    bool signedIn = false;
    bool saveAnswers = false;
    bool twoScreens = false;
    bool concurrent = false;
    std::vector<Message> messages;
};

// Just past each bound on how long a page's lists may be.
const std::size_t kRepeats[4] = {
    NativeBridge::kMaximumTagsPerCall + 1, NativeBridge::kMaximumInsertionsPerCall + 1,
    NativeBridge::kMaximumSlidesPerCall + 1, tavit::common::kJsonMaximumArrayElements + 1};

// The shortest list the method named `name` refuses by its count: a longer list the method would carry out,
// one native call an element, which a sanitized build on a busy machine cannot finish within the fuzzer's
// time for one input.
std::size_t pastTheMethodsBound(const std::string& name) {
    if (name == "insertSlides")
        return NativeBridge::kMaximumInsertionsPerCall + 1;
    if (name.find("Slides") != std::string::npos)
        return NativeBridge::kMaximumSlidesPerCall + 1;
    if (name.find("Tags") != std::string::npos)
        return NativeBridge::kMaximumTagsPerCall + 1;
    return 0;
}

// A list template's body written out (see the input's description); any other body as it is.
std::string expandedBody(const std::string& body, std::size_t repeats) {
    const std::size_t first = body.find('\x1F');
    const std::size_t second = first == std::string::npos ? first : body.find('\x1F', first + 1);
    if (second == std::string::npos)
        return body;
    const std::string element = body.substr(first + 1, second - first - 1);
    std::string text = body.substr(0, first);
    for (std::size_t i = 0; i < repeats; ++i) {
        if (i > 0)
            text += ',';
        for (const char c : element) {
            if (c == '#')
                text += std::to_string(i);
            else
                text += c;
        }
    }
    return text + body.substr(second + 1);
}

Input readInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back().push_back(static_cast<char>(data[i]));
    }
    Input input;
    const std::string& control = fields[0];
    if (!control.empty()) {
        const auto byte = static_cast<unsigned char>(control[0]);
        input.slides = (byte & 0x07) % 5;
        input.slideShow = (byte & 0x08) != 0;
        input.signedIn = (byte & 0x10) != 0;
        input.saveAnswers = (byte & 0x20) != 0;
        input.twoScreens = (byte & 0x40) != 0;
        input.concurrent = (byte & 0x80) != 0;
    }
    for (std::size_t i = 0; 1 + 2 * i < fields.size() && i < kMaxMessages; ++i) {
        Message message;
        const auto byte = 1 + i < control.size() ? static_cast<unsigned char>(control[1 + i]) : 0;
        message.page = (byte & 0x03) == 3 ? 0 : (byte & 0x03);
        message.frame = (byte >> 2) & 0x07;
        message.hasBody = (byte & 0x20) == 0;
        // What crosses from the web process is UTF-8 text: the name and the body of a GLib variant.
        message.name = tavit::platform::text::utf8_lenient(fields[1 + 2 * i]);
        message.body =
            2 + 2 * i < fields.size() ? tavit::platform::text::utf8_lenient(fields[2 + 2 * i]) : "";
        message.body =
            expandedBody(message.body, std::max(kRepeats[byte >> 6], pastTheMethodsBound(message.name)));
        input.messages.push_back(std::move(message));
    }
    return input;
}

// The frames of the table: the first four belong to the service.
std::optional<pw::FrameInfo> frameOf(int index) {
    const std::string production(tavit::config::kServiceDomainProduction);
    const std::string staging(tavit::config::kServiceDomainStaging);
    const std::string shortDomain(tavit::config::kServiceDomainShort);
    std::string upper = "APP." + production;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    switch (index) {
        case 0:
            return pw::FrameInfo{true, {"https", production, 0}};
        case 1:
            return pw::FrameInfo{false, {"https", "app." + staging, 443}};
        case 2:
            return pw::FrameInfo{true, {"https", shortDomain, 8443}};
        case 3:
            return pw::FrameInfo{false, {"HTTPS", upper, 0}};
        case 4:
            return pw::FrameInfo{false, {"https", "evil.example", 0}};
        case 5:
            return pw::FrameInfo{true, {"http", production, 80}};
        case 6:
            return std::nullopt;
        default:
            return pw::FrameInfo{true, {"https", production + ".evil.example", 0}};
    }
}

bool fromService(const Message& message) {
    return message.frame < 4;
}

// HOST_API_TRACE=1 prints each call and its reply (to check what a seed reaches).
void trace(const Message& message, const pw::ScriptReply& reply) {
    static const bool on = std::getenv("HOST_API_TRACE") != nullptr;
    if (!on)
        return;
    std::string value = "undefined";
    if (reply.value) {
        if (std::holds_alternative<std::nullptr_t>(*reply.value))
            value = "null";
        else if (const auto* text = std::get_if<std::string>(&*reply.value))
            value = "\"" + *text + "\"";
        else if (const auto* number = std::get_if<std::int64_t>(&*reply.value))
            value = std::to_string(*number);
        else
            value = "object of " + std::to_string(std::get<pw::ScriptObject>(*reply.value).size());
    }
    std::fprintf(stderr, "%d/%d %s -> %s%s\n", message.page, message.frame, message.name.c_str(),
                 value.c_str(), reply.error ? (" error: " + *reply.error).c_str() : "");
}

// ---------------------------------------------------------------------------------------------------------
// The oracle's view of the deck and of what the delegates reached.

struct Fingerprint {
    std::vector<std::int32_t> slides;
    std::vector<std::pair<std::string, std::string>> tags;
    std::size_t shows = 0;
    std::size_t clipboard = 0;
    int panels = 0;
    int updates = 0;
    int loads = 0;
    bool operator==(const Fingerprint&) const = default;
};

bool utf8(const std::string& text) {
    return tavit::platform::text::is_valid_utf8(text);
}

bool replyIsUtf8(const pw::ScriptReply& reply) {
    if (reply.error && !utf8(*reply.error))
        return false;
    if (!reply.value)
        return true;
    if (const auto* text = std::get_if<std::string>(&*reply.value))
        return utf8(*text);
    if (const auto* object = std::get_if<pw::ScriptObject>(&*reply.value)) {
        for (const auto& [key, member] : *object) {
            if (!utf8(key) || (member && !utf8(*member)))
                return false;
        }
    }
    return true;
}

std::optional<tavit::common::Json> jsonOf(const pw::ScriptReply& reply) {
    if (!reply.value)
        return std::nullopt;
    const auto* text = std::get_if<std::string>(&*reply.value);
    if (!text)
        return std::nullopt;
    try {
        return tavit::common::parseJsonText(*text);
    } catch (const std::exception&) {
        FUZZ_CHECK(false, "an answer that should be JSON text does not parse");
    }
    return std::nullopt;
}

bool isJsonAnswer(const std::string& name) {
    static const char* const names[] = {"getAddinUpdateState",      "getPresentation",
                                        "getSlidesContent",         "insertSlides",
                                        "startDeviceAuthorization", "getPresentationPosition"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool deckHasSlide(const Fingerprint& deck, const std::string& id) {
    const auto plain = models::powerPointSlideId(id);
    return plain && std::find(deck.slides.begin(), deck.slides.end(), *plain) != deck.slides.end();
}

// What one message's answer must satisfy, given the deck before and after it (only when it ran alone).
void checkAnswer(const Message& message, const pw::ScriptReply& reply, const Fingerprint& before,
                 const Fingerprint& after, bool alone) {
    trace(message, reply);
    FUZZ_CHECK(!(reply.value && reply.error), "a reply carries a value and an error");
    FUZZ_CHECK(!reply.error || !reply.error->empty(), "a refusal says nothing");
    FUZZ_CHECK(replyIsUtf8(reply), "a reply holds text that is not UTF-8");
    if (!fromService(message) || !message.hasBody) {
        FUZZ_CHECK(reply.error.has_value(), "a call from outside the service or without a body was answered");
        if (alone)
            FUZZ_CHECK(before == after, "a refused call changed something");
        return;
    }
    if (reply.error) {
        // A list refused whole (more slides than the deck holds) removes nothing.
        if (alone && message.name == "removeSlides")
            FUZZ_CHECK(before == after, "a refused removeSlides changed the deck");
        // A body that does not read, or a list past its bound, is refused before anything is done, with a
        // short text however long the body.
        const bool unread = reply.error->starts_with("The given data was not valid JSON.");
        if (unread)
            FUZZ_CHECK(reply.error->size() <= tavit::common::kDecodingErrorMaximumTextBytes,
                       "a decoding error's text is longer than its bound");
        if (alone && (unread || reply.error->starts_with("Refused a list of")))
            FUZZ_CHECK(before == after, "a call refused before it ran changed something");
        return;
    }
    if (isJsonAnswer(message.name))
        (void)jsonOf(reply);
    if (!alone)
        return;
    const std::string& name = message.name;
    if (name == "getRefreshToken") {
        const auto* text = reply.value ? std::get_if<std::string>(&*reply.value) : nullptr;
        FUZZ_CHECK(!text || *text == kStoredToken || *text == kExchangedToken,
                   "a refresh token that is neither the stored one nor the exchanged one");
    } else if (name == "getCurrentSlideId" && message.page == 0) {
        const auto* text = reply.value ? std::get_if<std::string>(&*reply.value) : nullptr;
        FUZZ_CHECK(!text || deckHasSlide(after, *text), "the current slide is no slide of the deck");
    } else if (name == "getSlideIndexFromSlideId" && reply.value) {
        const auto* index = std::get_if<std::int64_t>(&*reply.value);
        FUZZ_CHECK(index && *index >= 1 && *index <= static_cast<std::int64_t>(after.slides.size()),
                   "a slide index outside the deck");
    } else if (name == "removeSlides") {
        const auto* removed = reply.value ? std::get_if<std::int64_t>(&*reply.value) : nullptr;
        FUZZ_CHECK(removed && *removed >= 0 &&
                       static_cast<std::size_t>(*removed) == before.slides.size() - after.slides.size(),
                   "removeSlides counts other than the slides it removed");
    } else if (name == "insertSlides") {
        const auto ids = jsonOf(reply);
        FUZZ_CHECK(ids && ids->is_array(), "insertSlides answered no list");
        FUZZ_CHECK(after.slides.size() == before.slides.size() + ids->size(),
                   "insertSlides answered other than the slides it inserted");
        for (const auto& id : *ids)
            FUZZ_CHECK(id.is_string() && deckHasSlide(after, id.get<std::string>()),
                       "insertSlides answered an id of no slide of the deck");
    } else if (name == "markLoaded") {
        FUZZ_CHECK(after.loads == before.loads + 1, "markLoaded did not reach the page's coordinator");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavit::fuzz::quietLogs();
    if (tavit::native::CoInitializeRuntime() != S_OK)
        std::abort();
    tavit::native::CreateNativeLogHandles();
    process = new Process();
    routeSignIn(process->server);
    const auto picture = tavit::fuzz::scratchFolder() / "picture.png";
    std::ofstream(picture) << "picture";
    process->pictures = picture.string();
    process->signInActor.setMainExecutor(&process->loop);
    // PowerPoint connects once; each input opens a deck of its own.
    process->app = ppt::Make<ppt::Application>();
    HostInfoResult info{};
    if (Bridge_OnConnectionNative(process->app->unknown(), &info) != S_OK)
        std::abort();
    for (char* text : {info.name, info.version, info.build})
        std::free(text);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tavit::platform::oslog::ScopedOsLogCapture capture(tavit::platform::oslog::OsLogType::Debug);
    const Input input = readInput(data, size);
    auto& loop = process->loop;
    auto& oauth2Scope = process->signInActor.scope();
    process->server.clearRequests();

    const std::size_t bstrsAtStart = ppt::LiveBstrCount();
    const std::size_t objectsAtStart = ppt::DispatchObject::LiveObjectCount();
    {
        ppt::Application& app = *process->app;
        ppt::Ref<ppt::Presentation> deck = app.presentations().Add("/Users/p/Deck.pptx", true);
        for (int i = 0; i < input.slides; ++i)
            deck->slides().Append();
        if (input.slides >= 2)
            deck->windows().items().at(0)->view().GotoSlide(2);
        const std::uint64_t deckId = tavit::native::g_documents.AddPresentation(deck->unknown()).first;

        async::AsyncScope calls("host api calls");
        async::AsyncScope tasks("delegate tasks");
        const auto signIn = makeSignIn();
        if (input.signedIn)
            signIn->clientConfig.refreshToken = kStoredToken;
        int updateRequests = 0;
        const SharedHostApiDelegateReal::Controller controller{
            updateState, [&] { return updateRequest(&updateRequests); }};

        // The sidebar of the deck's task pane.
        const auto pasteboard = std::make_shared<tavit::platform::view::RecordingPasteboard>();
        const auto savePanel = std::make_shared<AnsweringSavePanel>(
            input.saveAnswers ? std::optional(tavit::fuzz::scratchFolder() / "saved.bin") : std::nullopt);
        const auto sidebarDelegate = std::make_shared<SidebarHostApiDelegateReal>(
            tavit::platform::log::Logger("SidebarHostApiDelegateReal"), models::PresentationId{deckId},
            signIn, controller,
            SidebarHostApiDelegateReal::Required{
                .main = loop,
                .scope = tasks,
                .presentationContexts = [] { return nullptr; },
                .makeImagesCache = [] { return std::make_shared<LocalPictures>(); },
                .deckOrder = std::make_shared<async::FifoLock>()},
            SidebarHostApiDelegateReal::Desktop{
                .pasteboard = pasteboard,
                .screens = std::make_shared<FixedScreens>(input.twoScreens ? 2 : 1),
                .contentTypes = std::make_shared<KnownTypes>(),
                .savePanel = savePanel});
        // Bodies are read on the loop too, so that running it drives every call to its end.
        const webview::HostApiEnvironment environment{.main = loop,
                                                      .scope = calls,
                                                      .clocks = tavit::platform::system::Clocks::real(),
                                                      .decoding = loop,
                                                      .tracing = {}};

        // The walls of the deck's slide show, with the show's player when one runs.
        std::shared_ptr<tavit::addin::core::PresentationPlayer> player;
        async::AsyncScope playerTasks("player tasks");
        if (input.slideShow && input.slides > 0) {
            ppt::Ref<ppt::SlideShowWindow> window = app.StartSlideShow(*deck, *deck->slides().items().at(0));
            auto retained = tavit::addin::bridges::retainSlideShowWindow(window->unknown(), loop);
            auto presentation = NativeBridge::getPresentationData(window->unknown(), true);
            if (retained && presentation) {
                tavit::addin::core::PresentationPlayer::Configuration configuration;
                configuration.presentationFullName = "/Users/p/Deck.pptx";
                configuration.presentationId = deckId;
                configuration.slideShowWindow = std::move(retained->slideShowWindow);
                configuration.activePresentation = std::move(*presentation);
                configuration.wallManager = std::make_shared<RecordingWalls>();
                configuration.currentSlideId = retained->currentSlideId;
                const auto commands = tavit::addin::walls::SlideShowCommands::nativeBridge();
                player = tavit::addin::core::PresentationPlayer::make(
                    std::move(configuration),
                    {loop, playerTasks, commands.navigateNext, commands.navigatePrevious});
                player->updateCurrentSlide(player->currentSlideId());
                player->invalidateWallVisibility();
            }
        }
        const auto wallDelegate = std::make_shared<WallHostApiDelegateReal>(
            tavit::platform::log::Logger("WallHostApiDelegateReal"), models::PresentationId{deckId}, signIn,
            WallHostApiDelegateReal::Shared{controller, {}},
            tavit::addin::walls::SlideShowCommands::nativeBridge());
        wallDelegate->setPresentationPlayer(std::weak_ptr<tavit::addin::core::PresentationPlayer>(player));

        Page pages[3];
        const std::shared_ptr<webview::HostApi> hostApis[3] = {
            webview::SidebarHostApi::make(pages[0], sidebarDelegate, environment),
            webview::WallHostApi::make(pages[1], wallDelegate, webview::WallRole::main, environment),
            webview::WallHostApi::make(pages[2], wallDelegate, webview::WallRole::presenter, environment)};
        int loads = 0;
        for (const auto& hostApi : hostApis)
            hostApi->didLoad = [&loads] { ++loads; };

        const auto fingerprint = [&] {
            Fingerprint print;
            for (const auto& slide : deck->slides().items())
                print.slides.push_back(slide->slideId());
            print.tags = deck->tags().entries();
            print.shows = app.slideShowWindows().items().size();
            print.clipboard = pasteboard->writes().size();
            print.panels = savePanel->shown;
            print.updates = updateRequests;
            print.loads = loads;
            return print;
        };
        const auto settled = [&] {
            return calls.size() == 0 && tasks.size() == 0 && oauth2Scope.size() == 0;
        };

        std::vector<std::shared_ptr<Delivery>> deliveries;
        for (const Message& message : input.messages) {
            const auto trace = hostApis[message.page]->startCallTransaction(
                message.name, webview::HostApiArguments::read(message.body));
            FUZZ_CHECK(!trace || trace->operation == message.name, "a call's transaction names another call");
            const Fingerprint before = fingerprint();
            deliveries.push_back(pages[message.page].post(
                message.name, frameOf(message.frame),
                message.hasBody ? std::optional<std::string>(message.body) : std::nullopt));
            if (input.concurrent)
                continue;
            FUZZ_CHECK(loop.run_until([&] { return deliveries.back()->replies > 0 && settled(); }),
                       "a call did not end");
            FUZZ_CHECK(deliveries.back()->replies == 1, "a call was answered more than once");
            checkAnswer(message, deliveries.back()->reply, before, fingerprint(), true);
        }
        if (input.concurrent) {
            FUZZ_CHECK(loop.run_until([&] {
                return settled() && std::all_of(deliveries.begin(), deliveries.end(),
                                                [](const auto& d) { return d->replies > 0; });
            }),
                       "the calls did not end");
            for (std::size_t i = 0; i < deliveries.size(); ++i) {
                FUZZ_CHECK(deliveries[i]->replies == 1, "a call was answered more than once");
                const Fingerprint now = fingerprint();
                checkAnswer(input.messages[i], deliveries[i]->reply, now, now, false);
            }
        }

        // The pages close, the show ends and the deck closes.
        for (Page& page : pages)
            page.remove_all_script_message_handlers();
        if (player) {
            player->dispose();
            player.reset();
        }
        app.EndSlideShowsOf(deck.get());
        calls.close();
        tasks.close();
        playerTasks.close();
        loop.run_until_idle();
        FUZZ_CHECK(settled(), "work outlived the calls");
        tavit::native::g_documents.RemovePresentation(deck->unknown());
        app.presentations().Remove(deck.get());
    }
    loop.run_until_idle();
    FUZZ_CHECK(tavit::native::g_documents.size() == 0, "a presentation stayed registered");
    FUZZ_CHECK(ppt::LiveBstrCount() == bstrsAtStart, "a BSTR leaked");
    FUZZ_CHECK(ppt::DispatchObject::LiveObjectCount() == objectsAtStart, "a reference leaked");
    capture.sink().Clear();
    return 0;
}
