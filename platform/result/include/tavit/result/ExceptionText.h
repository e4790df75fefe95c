// The text of a thrown value, for a log line or a message: the one place that asks a thrown value for its
// text, so that every boundary words an unknown value alike.
#pragma once

#include <exception>
#include <string>

namespace tavit::platform {

// what() of a std::exception; "unknown error" for another thrown value or for none.
inline std::string exception_text(const std::exception_ptr& error) {
    if (!error)
        return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

// The text of the exception being handled; only inside a catch handler.
inline std::string current_exception_text() {
    return exception_text(std::current_exception());
}

}  // namespace tavit::platform
