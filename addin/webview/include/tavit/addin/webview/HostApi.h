// The channel through which the service's web pages call this library. For every method name a page's
// web view carries one reply-capable message handler; this class checks that the calling frame belongs to
// the service, hands the body to the concrete host API's execute() on the main loop, traces the call when
// the page sends a trace context, and turns what execute() returns or throws into the reply.
#pragma once

#include <array>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tavit/addin/webview/HostApiArguments.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/async/FifoLock.h"
#include "tavit/async/Strand.h"
#include "tavit/async/Task.h"
#include "tavit/common/records/JsonCodingDeclarations.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/log/Logger.h"
#include "tavit/system/Clocks.h"
#include "tavit/webview/UserContentController.h"

namespace tavit::addin::webview {

// A value, or no value at all (distinct from null), or an error text that fails the page's call.
using HostApiReply = platform::webview::ScriptReply;

// An enumeration of method names: its raw values are the handler names, listed in declaration order by
// allCases(std::type_identity<E>{}).
template <class E>
concept HostApiMethodsEnumerable = std::is_enum_v<E> && requires(E method) {
    { rawValue(method) } -> std::convertible_to<std::string_view>;
    allCases(std::type_identity<E>{});
};

struct HostApiOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    // Only a port other than the scheme's default.
    std::optional<int> port;

    friend bool operator==(const HostApiOrigin&, const HostApiOrigin&) = default;
};

// Where traced calls open their transaction.
struct HostApiTracing {
    platform::crash::CrashReporter& crashReporter;
};

// What every host API of the add-in runs with. The main loop, the scope and the clocks are required, so
// that leaving one out does not compile.
struct HostApiEnvironment {
    // The main loop: every call runs there.
    platform::async::Executor& main;
    // Owns the calls in flight; closing it at shutdown drops the calls not yet answered.
    platform::async::AsyncScope& scope;
    // The time of new trace ids.
    const platform::system::Clocks& clocks;
    // Where the bodies are read, off the main loop (a pool). Each host API reads its bodies, and builds their
    // records, there one at a time, in the order they came, so that its calls start on the main loop in that
    // order whatever order the pool runs its work in.
    platform::async::Executor& decoding;
    // Absent: calls are not traced.
    std::optional<HostApiTracing> tracing;
    // Origins besides the service's domains that may call, each exactly ("https://127.0.0.1:8443"): a
    // loopback stand-in of the service that the embedder vouches for. The add-in sets none.
    std::vector<std::string> additionallyTrustedOrigins = {};
};

class HostApi : public platform::webview::ScriptMessageHandlerWithReply,
                public std::enable_shared_from_this<HostApi> {
  public:
    // The service's main, staging and short domains; pages of these domains and their subdomains, served
    // over https, may call.
    static const std::array<std::string, 3>& allowedDomains();

    // Run by the method "markLoaded"; set and cleared by the web view's coordinator.
    std::function<void()> didLoad;

    // The platform-facing entry: answers through `reply` once the call has run.
    void did_receive(platform::webview::UserContentController& controller,
                     platform::webview::ScriptMessage message,
                     platform::webview::ReplyHandler reply) override;

    // Stops the calls in flight, for their page is going (its view disposed, another page loaded, the
    // add-in's end): each ends with TaskCancelled, unanswered, before any more of its work: a call waiting
    // for its turn (takeTurn) leaves the line at once, one whose natives go on in turns before its next
    // element. Later posts are still answered. On the main loop.
    void end();

    // The whole call: origin check, its turn (takeTurn), body, transaction, execute(), reply pair. On the
    // main loop, but for the reading of the body, which waits for the call's turn: a waiting call holds its
    // bytes, and its record exists only while it works. A long text reply's hand-over form is made there too
    // (the message's wire_reply), the text let go of there. A call stopped (TaskCancelled) is not answered,
    // even when its work ended normally after the stop: its page is going.
    platform::async::Task<HostApiReply> userContentController(platform::webview::ScriptMessage message);

    // The concrete host API's dispatch. `argsData` is the body's UTF-8 bytes and the method's record, built
    // off the main loop (bodyReading). On the main loop.
    virtual platform::async::Task<HostApiReply> execute(std::string methodName,
                                                        HostApiArguments argsData) = 0;

    // How the body of a call to `methodName` is read: the bounds of its lists and its record. Called on the
    // decoding strand, for any name a page may post to; a host API without records reads none.
    virtual HostApiBodyReading bodyReading(std::string_view methodName) const;

    // Waits for the call's turn on what it works on (the sidebar's deck), in the order the calls started:
    // held until the call is answered. Empty for a call that waits for nothing (the default). On the main
    // loop; a stop while waiting ends the call without its turn.
    virtual platform::async::Task<platform::async::FifoLock::Held> takeTurn(std::string methodName);

    // The transaction of a call whose arguments carry a well-formed trace context; nothing otherwise.
    std::optional<platform::crash::TransactionContext> startCallTransaction(
        std::string_view methodName, const HostApiArguments& argsData) const;

    // The record's compact JSON text. Text that is not UTF-8 fails with HostApiError; other encoding
    // failures (a number JSON cannot write) are thrown as the writer's error.
    template <class T>
    std::string encodeResult(const T& value) const {
        return encodeJsonResult(common::encodeJson(value));
    }

    // The same, made off the main loop, where the bodies are read (the answer of a deck of thousands of
    // slides is megabytes of JSON, a tenth of a second and more to make): the awaiting call goes on on its
    // own executor with the text.
    template <class T>
    platform::async::Task<std::string> encodeResultOffTheMainLoop(T value) const {
        co_await platform::async::switch_to(*reading_);
        // Made and let go of there: the record is the awaiting call's no more.
        const T record = std::move(value);
        co_return encodeResult(record);
    }

    static HostApiOrigin origin(const platform::webview::SecurityOrigin& securityOrigin);
    static bool isAllowed(const HostApiOrigin& origin);
    // "scheme://host" and ":port" when the port was kept.
    static std::string describe(const HostApiOrigin& origin);

    const HostApiEnvironment& environment() const { return environment_; }

  protected:
    HostApi(platform::webview::UserContentController& contentController, HostApiEnvironment environment);

    // Registers this host API under every method name of E in the page's world. Called once, by the
    // concrete class's factory, when the object is owned by a shared pointer.
    template <HostApiMethodsEnumerable E>
    void attach(std::string_view className) {
        for (const E method : allCases(std::type_identity<E>{})) {
            contentController_->add_script_message_handler(
                shared_from_this(), platform::webview::ContentWorld::page, std::string(rawValue(method)));
        }
        log_.debug(std::string(className) + " has been attached in standard mode.");
    }

    // The body's first bytes as text for logs (platform::text::quote): ill-formed sequences as U+FFFD.
    static std::string argsText(const HostApiArguments& argsData);

    // The argument record built from the body off the main loop (bodyReading names its type); a body that
    // is not JSON, holds a list past its bound, or does not fit, throws the failure.
    template <class T>
    static T takeArgs(HostApiArguments& argsData) {
        return argsData.takeRecord<T>();
    }
    static HostApiReply nullReply();
    // The text, or null when there is none.
    static HostApiReply textReply(std::optional<std::string> text);

  private:
    std::string encodeJsonResult(const common::Json& json) const;
    HostApiReply refuse(const std::string& text) const;

    platform::log::Logger log_;
    // Not owned: the controller owns this host API (as the handler of its names).
    platform::webview::UserContentController* contentController_;
    HostApiEnvironment environment_;
    // Reads this host API's bodies, one at a time, on the environment's decoding pool.
    std::unique_ptr<platform::async::Strand> reading_;
    // The calls in flight, for end(); on the main loop.
    std::vector<platform::async::TaskHandle<void>> calls_;
};

}  // namespace tavit::addin::webview
