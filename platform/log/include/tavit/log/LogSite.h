// Where a log record comes from: source file, function and line.
//
// How callers name the function: log lines show the bare function name ("Addin.onConnection():120"), not
// the signature the compiler prints. A LogSite is made implicitly from std::source_location at the call
// (every Logger call defaults it), and function() reduces the compiler's signature to the name alone:
// "std::int64_t tavit::x::Registry::keyId(Connection&, bool) const" reads "keyId", a constructor its class
// name, a lambda the function it is written in. Where that reads wrongly (an operator, a function in a
// generated context) the caller names the function itself:
//
//     log.info("Loading the addin took 120 ms.", {}, LogSite::named("onConnection"));
//
// Either way the formatter shows the name followed by "()".
#pragma once

#include <source_location>
#include <string_view>

namespace tavit::platform::log {

class LogSite {
  public:
    LogSite(std::source_location where = std::source_location::current()) noexcept  // NOLINT: implicit
        : where_(where) {}

    // A site whose function text is given by the caller; file and line are those of the call.
    static LogSite named(std::string_view function,
                         std::source_location where = std::source_location::current()) noexcept {
        LogSite site(where);
        site.function_ = function;
        site.named_ = true;
        return site;
    }

    // The source path as the compiler gives it.
    std::string_view file() const { return where_.file_name(); }
    unsigned line() const { return where_.line(); }
    // The caller's function text, or the bare name reduced from the compiler's signature.
    std::string_view function() const {
        return named_ ? function_ : bareFunctionName(where_.function_name());
    }

    // The name part of a compiler-printed signature: the text before the parameter list, without the
    // return type and the enclosing scopes.
    static std::string_view bareFunctionName(std::string_view signature);

  private:
    std::source_location where_;
    std::string_view function_;
    bool named_ = false;
};

}  // namespace tavit::platform::log
