#include "tavit/addin/webview/HostApi.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tavit/addin/webview/HostApiError.h"
#include "tavit/addin/webview/TraceContext.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/config/Deployment.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::webview {

namespace async = platform::async;
namespace crash = platform::crash;
namespace pw = platform::webview;

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool holdsOnlyUtf8(const common::Json& json) {
    switch (json.type()) {
        case common::Json::value_t::string:
            return platform::text::is_valid_utf8(json.get_ref<const std::string&>());
        case common::Json::value_t::array:
            return std::all_of(json.begin(), json.end(), holdsOnlyUtf8);
        case common::Json::value_t::object:
            for (const auto& [key, member] : json.items()) {
                if (!platform::text::is_valid_utf8(key) || !holdsOnlyUtf8(member)) {
                    return false;
                }
            }
            return true;
        default:
            return true;
    }
}

// The body read as JSON, and its record built, on `reading`; the awaiting call resumes on its own executor.
async::Task<HostApiArguments> readArguments(async::Executor& reading, std::string bytes,
                                            HostApiBodyReading bodyReading) {
    co_await async::switch_to(reading);
    TAVIT_CHECK_ON(reading);
    co_return HostApiArguments::read(std::move(bytes), bodyReading);
}

// A reply text from this long on is handed to the page in the backend's own form made off the main loop:
// a page's answer of a deck runs to megabytes, whose copy and serialisation take the main loop tens of
// milliseconds; a short one is not worth the two hops.
constexpr std::size_t kLongReplyBytes = 64 * 1024;

bool isLong(const HostApiReply& reply) {
    const auto* text = reply.value ? std::get_if<std::string>(&*reply.value) : nullptr;
    return text != nullptr && text->size() >= kLongReplyBytes;
}

// The reply in the backend's form, made on `reading`, where the text is let go of once copied.
async::Task<HostApiReply> wiredOn(async::Executor& reading, pw::WireReplyMaker make, HostApiReply reply) {
    co_await async::switch_to(reading);
    TAVIT_CHECK_ON(reading);
    HostApiReply wired;
    wired.wire = make(std::move(reply));
    co_return wired;
}

// The platform-facing task of one message: its reply callback is called once the call is answered.
async::Task<void> answer(std::shared_ptr<HostApi> hostApi, pw::ScriptMessage message,
                         pw::ReplyHandler reply) {
    HostApiReply pair = co_await hostApi->userContentController(std::move(message));
    reply(std::move(pair));
}

}  // namespace

const std::array<std::string, 3>& HostApi::allowedDomains() {
    static const std::array<std::string, 3> domains{std::string(config::kServiceDomainProduction),
                                                    std::string(config::kServiceDomainStaging),
                                                    std::string(config::kServiceDomainShort)};
    return domains;
}

HostApi::HostApi(pw::UserContentController& contentController, HostApiEnvironment environment)
    : log_("HostApi"),
      contentController_(&contentController),
      environment_(environment),
      reading_(std::make_unique<async::Strand>(environment.decoding, "host api bodies")) {}

void HostApi::did_receive(pw::UserContentController&, pw::ScriptMessage message, pw::ReplyHandler reply) {
    std::erase_if(calls_, [](const async::TaskHandle<void>& call) { return !call.valid() || call.done(); });
    calls_.push_back(environment_.scope.spawn(
        environment_.main, answer(shared_from_this(), std::move(message), std::move(reply))));
}

void HostApi::end() {
    for (async::TaskHandle<void>& call : std::exchange(calls_, {})) {
        call.cancel();
    }
}

HostApiOrigin HostApi::origin(const pw::SecurityOrigin& securityOrigin) {
    HostApiOrigin result{lowercased(securityOrigin.protocol), lowercased(securityOrigin.host), std::nullopt};
    const int port = securityOrigin.port;
    const bool defaultPort =
        (result.scheme == "https" && port == 443) || (result.scheme == "http" && port == 80);
    if (port > 0 && !defaultPort) {
        result.port = port;
    }
    return result;
}

bool HostApi::isAllowed(const HostApiOrigin& origin) {
    if (origin.scheme != "https") {
        return false;
    }
    for (const std::string& domain : allowedDomains()) {
        if (origin.host == domain || origin.host.ends_with("." + domain)) {
            return true;
        }
    }
    return false;
}

std::string HostApi::describe(const HostApiOrigin& origin) {
    std::string text = origin.scheme + "://" + origin.host;
    if (origin.port) {
        text += ':';
        text += std::to_string(*origin.port);
    }
    return text;
}

std::string HostApi::argsText(const HostApiArguments& argsData) {
    return platform::text::utf8_lenient(platform::text::quote(argsData.bytes()));
}

HostApiBodyReading HostApi::bodyReading(std::string_view) const {
    return {};
}

async::Task<async::FifoLock::Held> HostApi::takeTurn(std::string) {
    co_return async::FifoLock::Held();
}

HostApiReply HostApi::nullReply() {
    return HostApiReply{pw::ScriptValue(nullptr), std::nullopt};
}

HostApiReply HostApi::textReply(std::optional<std::string> text) {
    if (!text) {
        return nullReply();
    }
    return HostApiReply{pw::ScriptValue(std::move(*text)), std::nullopt};
}

HostApiReply HostApi::refuse(const std::string& text) const {
    log_.warning(text);
    return HostApiReply{std::nullopt, text};
}

async::Task<HostApiReply> HostApi::userContentController(pw::ScriptMessage message) {
    TAVIT_CHECK_ON(environment_.main);
    const std::string methodName = message.name;

    // Only the frame that posted decides, as the engine identified it: a frame it could not identify is
    // refused like a foreign one, so an embedded page of another site never speaks for the main frame.
    std::string joinedDomains;
    for (const std::string& domain : allowedDomains()) {
        joinedDomains += (joinedDomains.empty() ? "" : ", ") + domain;
    }
    if (!message.frame_info) {
        co_return refuse("Blocked host API call to " + methodName +
                         " from an unidentified frame. Allowed domains: " + joinedDomains + ".");
    }
    const HostApiOrigin callerOrigin = origin(message.frame_info->security_origin);
    const bool vouchedFor =
        std::find(environment_.additionallyTrustedOrigins.begin(),
                  environment_.additionallyTrustedOrigins.end(),
                  describe(callerOrigin)) != environment_.additionallyTrustedOrigins.end();
    if (!isAllowed(callerOrigin) && !vouchedFor) {
        co_return refuse("Blocked host API call to " + methodName + " from unauthorized origin " +
                         platform::text::quote(describe(callerOrigin)) +
                         ". Allowed domains: " + joinedDomains + ".");
    }

    if (!message.text_body) {
        co_return refuse("Unable to parse arguments of method " + methodName + ".");
    }
    // The call's turn first: its body is read only then, so that a call waiting behind others holds its
    // bytes alone, not a record many times their size. Calls take their turns in the order they started.
    const async::FifoLock::Held turn = co_await takeTurn(methodName);
    TAVIT_CHECK_ON(environment_.main);
    // Read once, and its record built, off the main loop: a body of megabytes takes the reader a tenth of a
    // second, and its record as long again. The bodies of this host API are read in the order they came, so
    // its calls start here in that order.
    // Named first: gcc 12 mishandles temporaries that hold a converted lambda inside a co_await expression.
    HostApiBodyReading reading = bodyReading(methodName);
    HostApiArguments argsData =
        co_await readArguments(*reading_, std::move(*message.text_body), std::move(reading));
    TAVIT_CHECK_ON(environment_.main);
    // A call stopped while it waited or read its body (its page went meanwhile) does nothing more.
    co_await async::check_cancelled();

    crash::Transaction transaction;
    if (environment_.tracing) {
        if (auto context = startCallTransaction(methodName, argsData)) {
            transaction = environment_.tracing->crashReporter.start_transaction(std::move(*context), true);
        }
    }

    HostApiReply reply;
    // The page's call runs the handlers of every module: whatever one throws is the call's failure, told
    // to the log and to the page, and goes no further.
    std::optional<std::string> failure;
    try {
        reply = co_await execute(methodName, std::move(argsData));
    } catch (const async::TaskCancelled&) {
        transaction.finish("cancelled");
        throw;
    } catch (const std::exception& error) {
        // The reply crosses to the page as UTF-8 text, but a decoder's message may quote the body up to the
        // byte where it stopped, which can be inside a character: such a text is made UTF-8 (U+FFFD for
        // what was cut).
        failure = platform::text::utf8_lenient(platform::text::quote(error.what()));
    } catch (...) {
        failure = "Unknown error";
    }
    // A call stopped while it worked is not answered, whatever its work made of the stop (a lookup that
    // reports its end as a failure, after which the call has nothing more to do and answers).
    if ((co_await async::current_stop_token()).stop_requested()) {
        transaction.finish("cancelled");
        throw async::TaskCancelled();
    }
    if (!failure && message.wire_reply && isLong(reply)) {
        // Named first: gcc 12 mishandles temporaries that hold a converted lambda inside a co_await
        // expression.
        pw::WireReplyMaker make = std::move(message.wire_reply);
        reply = co_await wiredOn(*reading_, std::move(make), std::move(reply));
        TAVIT_CHECK_ON(environment_.main);
        if ((co_await async::current_stop_token()).stop_requested()) {
            transaction.finish("cancelled");
            throw async::TaskCancelled();
        }
    }
    if (failure) {
        const std::string& description = *failure;
        // The description once per record: in the text that every handler shows, not again as metadata
        // (a decoder's description may quote the body, up to the few hundred bytes it is cut to).
        log_.error("Error while executing the '" + methodName + "' host API method. ERROR=" + description);
        reply = HostApiReply{std::nullopt, description};
    }
    // The transaction ends before the page hears the answer, so nothing of the page's next step lands in it.
    transaction.finish(failure ? "internal_error" : "ok");
    co_return reply;
}

std::optional<crash::TransactionContext> HostApi::startCallTransaction(
    std::string_view methodName, const HostApiArguments& argsData) const {
    const std::optional<TraceContext>& traceContext = argsData.traceContext();
    if (!traceContext) {
        return std::nullopt;
    }
    // Ids the trace format cannot carry would make a transaction the service rejects or misfiles.
    auto traceId = crash::parse_trace_id(traceContext->traceId);
    auto parentId = crash::parse_span_id(traceContext->parentId);
    if (!traceId || !parentId) {
        return std::nullopt;
    }
    crash::TransactionContext context;
    context.name = "Host Api Call";
    context.operation = std::string(methodName);
    context.trace_id = std::move(*traceId);
    context.parent_span_id = std::move(*parentId);
    return context;
}

std::string HostApi::encodeJsonResult(const common::Json& json) const {
    if (!holdsOnlyUtf8(json)) {
        throw HostApiError::runtimeError("Failed to encode result as UTF-8 string.");
    }
    return common::JSONWriter{}.write(json);
}

}  // namespace tavit::addin::webview
