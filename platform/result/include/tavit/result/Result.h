// What a step gives back: its value, or the reason it failed, in the manner of std::expected. What a step
// can fail with is in its signature (`Result<Package, StageError>`), callers test it, and exceptions stay
// for what no caller is meant to sort (a broken invariant, memory), caught only at the boundaries.
//
//   Result<int, ParseError> parse(std::string_view text) {
//       if (text.empty()) return fail(ParseError::empty);
//       return 42;
//   }
//   auto n = parse(s);
//   if (!n) log(describe(n.error()));
//
// `value()` on a failure throws what the error type's `throw_error(const E&)` (found by argument-dependent
// lookup) throws, or `BadResultAccess` when the error type has none.
#pragma once

#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavit::platform {

// A failure on its way into a Result; made by `fail`.
template <typename E>
struct Failed {
    E error;
};

template <typename E>
Failed<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}

class BadResultAccess : public std::logic_error {
  public:
    BadResultAccess() : std::logic_error("value() of a result that holds an error") {}
};

namespace result_detail {
template <typename E>
[[noreturn]] void throw_error_of(const E& error) {
    if constexpr (requires { throw_error(error); }) {
        throw_error(error);
    }
    throw BadResultAccess();
}
}  // namespace result_detail

template <typename T, typename E>
class [[nodiscard]] Result {
    static_assert(!std::is_reference_v<T> && !std::is_reference_v<E>, "a result holds values");

  public:
    using value_type = T;
    using error_type = E;

    template <typename U = T>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Result>)Result(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <typename G>
    requires std::is_constructible_v<E, G&&> Result(Failed<G> failed)
        : state_(std::in_place_index<1>, std::move(failed.error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    // Unchecked, for a result already tested.
    T& operator*() & noexcept { return *std::get_if<0>(&state_); }
    const T& operator*() const& noexcept { return *std::get_if<0>(&state_); }
    T&& operator*() && noexcept { return std::move(*std::get_if<0>(&state_)); }
    T* operator->() noexcept { return std::get_if<0>(&state_); }
    const T* operator->() const noexcept { return std::get_if<0>(&state_); }

    T& value() & { return check(), **this; }
    const T& value() const& { return check(), **this; }
    T&& value() && { return check(), std::move(**this); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    T value_or(U&& fallback) && {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
    }

    // Only when there is no value.
    E& error() & noexcept { return *std::get_if<1>(&state_); }
    const E& error() const& noexcept { return *std::get_if<1>(&state_); }
    E&& error() && noexcept { return std::move(*std::get_if<1>(&state_)); }

  private:
    void check() const {
        if (!has_value())
            result_detail::throw_error_of(error());
    }

    std::variant<T, E> state_;
};

// A step that gives nothing back but may fail.
template <typename E>
class [[nodiscard]] Result<void, E> {
    static_assert(!std::is_reference_v<E>, "a result holds values");

  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <typename G>
    requires std::is_constructible_v<E, G&&> Result(Failed<G> failed)
        : state_(std::in_place_index<1>, std::move(failed.error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    void value() const {
        if (!has_value())
            result_detail::throw_error_of(error());
    }

    E& error() & noexcept { return *std::get_if<1>(&state_); }
    const E& error() const& noexcept { return *std::get_if<1>(&state_); }
    E&& error() && noexcept { return std::move(*std::get_if<1>(&state_)); }

  private:
    std::variant<std::monostate, E> state_;
};

}  // namespace tavit::platform
