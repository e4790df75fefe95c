// Work: one item of work handed to an executor, a move-only `void()` callable.
//
// Exists because std::function demands copyable callables: work that owns what it carries (a
// unique_ptr, a coroutine resumption that must run or be dropped exactly once) could not be posted
// without shared ownership tricks. Small callables live inside the item; bigger ones on the heap. The
// item also keeps where it was posted from (Executor::post stamps it), so diagnostics can name the
// origin of a piece of work.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

namespace tavit::platform::async {

class Work {
  public:
    Work() noexcept = default;
    Work(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor): like std::function

    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Work> && std::is_invocable_r_v<void, std::decay_t<F>&>)
        Work(F&& callable)  // NOLINT(google-explicit-constructor): a lambda converts, as to std::function
    {
        using Callable = std::decay_t<F>;
        if constexpr (fits_inline<Callable>()) {
            ::new (static_cast<void*>(storage_)) Callable(std::forward<F>(callable));
            ops_ = &inline_ops<Callable>;
        } else {
            ::new (static_cast<void*>(storage_)) Callable*(new Callable(std::forward<F>(callable)));
            ops_ = &heap_ops<Callable>;
        }
    }

    Work(Work&& other) noexcept : posted_at_(other.posted_at_) { take(other); }
    Work& operator=(Work&& other) noexcept {
        if (this != &other) {
            reset();
            posted_at_ = other.posted_at_;
            take(other);
        }
        return *this;
    }
    Work& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }

    // Runs the callable; running an empty item throws std::bad_function_call.
    void operator()() {
        if (ops_ == nullptr) {
            throw std::bad_function_call();
        }
        ops_->invoke(storage_);
    }

    // Where the item was posted from (the spawn site for the resumption of a spawned task).
    const std::source_location& posted_at() const noexcept { return posted_at_; }
    void set_posted_at(const std::source_location& where) noexcept { posted_at_ = where; }

  private:
    static constexpr std::size_t kInlineSize = 6 * sizeof(void*);

    struct Ops {
        void (*invoke)(void* storage);
        // Move-constructs into `to` and destroys the source.
        void (*relocate)(void* from, void* to) noexcept;
        void (*destroy)(void* storage) noexcept;
    };

    template <typename C>
    static constexpr bool fits_inline() {
        return sizeof(C) <= kInlineSize && alignof(C) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<C>;
    }

    template <typename C>
    static constexpr Ops inline_ops{
        [](void* s) { (*std::launder(static_cast<C*>(s)))(); },
        [](void* from, void* to) noexcept {
            C* source = std::launder(static_cast<C*>(from));
            ::new (to) C(std::move(*source));
            source->~C();
        },
        [](void* s) noexcept { std::launder(static_cast<C*>(s))->~C(); },
    };

    template <typename C>
    static constexpr Ops heap_ops{
        [](void* s) { (**std::launder(static_cast<C**>(s)))(); },
        [](void* from, void* to) noexcept { ::new (to) C*(*std::launder(static_cast<C**>(from))); },
        [](void* s) noexcept { delete *std::launder(static_cast<C**>(s)); },
    };

    void take(Work& other) noexcept {
        if (other.ops_ != nullptr) {
            other.ops_->relocate(other.storage_, storage_);
            ops_ = std::exchange(other.ops_, nullptr);
        }
    }

    void reset() noexcept {
        // Cleared first: the callable's destructor may post again or drop other work.
        if (const Ops* ops = std::exchange(ops_, nullptr)) {
            ops->destroy(storage_);
        }
    }

    alignas(std::max_align_t) unsigned char storage_[kInlineSize];
    const Ops* ops_ = nullptr;
    std::source_location posted_at_;
};

}  // namespace tavit::platform::async
