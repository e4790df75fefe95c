// A function a type cannot go without: it has no default, so that a part left out of a designated
// initializer does not compile, and an empty function (a null function pointer, an empty std::function) is
// refused where it is handed over rather than found empty at its first call.
#pragma once

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tavit::platform {

template <typename Signature>
class RequiredFunction {
  public:
    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, RequiredFunction> &&
                                          std::is_constructible_v<std::function<Signature>, F>>>
    RequiredFunction(F&& function)  // NOLINT(google-explicit-constructor): given as a lambda or pointer
        : function_(std::forward<F>(function)) {
        if (!function_)
            throw std::invalid_argument("A required function is empty");
    }

    template <typename... Arguments>
    decltype(auto) operator()(Arguments&&... arguments) const {
        return function_(std::forward<Arguments>(arguments)...);
    }

    // For what keeps a plain std::function.
    operator const std::function<Signature>&() const { return function_; }

  private:
    std::function<Signature> function_;
};

}  // namespace tavit::platform
