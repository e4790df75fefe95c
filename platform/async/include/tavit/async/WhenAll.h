// when_all: runs tasks side by side on the awaiter's executor (each starts by a post and they interleave
// at their suspension points; each may hop elsewhere) and gives their results in the input order once all
// have finished. If any failed, the first failure in input order is thrown after all have finished.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "tavit/async/OneShot.h"
#include "tavit/async/Spawn.h"
#include "tavit/async/Task.h"

namespace tavit::platform::async {

namespace detail {

template <typename T>
struct WhenAllState {
    using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;

    explicit WhenAllState(std::size_t count) : results(count), errors(count), remaining(count) {}

    std::mutex mutex;
    std::vector<std::optional<Slot>> results;
    std::vector<std::exception_ptr> errors;
    std::size_t remaining;
    OneShot<void> all_done;

    void finish_one() {
        bool last = false;
        {
            std::lock_guard lock(mutex);
            last = --remaining == 0;
        }
        if (last) {
            all_done.resume();
        }
    }
};

template <typename T>
RootTask when_all_child(std::shared_ptr<WhenAllState<T>> state, std::size_t index, Task<T> task) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->results[index].emplace(true);
        } else {
            state->results[index].emplace(co_await std::move(task));
        }
    } catch (...) {
        state->errors[index] = std::current_exception();
    }
    state->finish_one();
}

template <typename T>
std::shared_ptr<WhenAllState<T>> start_all(std::vector<Task<T>>& tasks, Executor* executor, RootState* root,
                                           const std::stop_token& stop) {
    auto state = std::make_shared<WhenAllState<T>>(tasks.size());
    if (tasks.empty()) {
        state->all_done.resume();
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // A branch refused by a closing scope never finishes: the awaiter stays parked until destroyed.
        start_branch(when_all_child<T>(state, i, std::move(tasks[i])), *executor, root, stop);
    }
    return state;
}

template <typename T>
void rethrow_first(const WhenAllState<T>& state) {
    for (const auto& error : state.errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

}  // namespace detail

template <typename T>
Task<std::vector<T>> when_all(std::vector<Task<T>> tasks) {
    Executor* executor = co_await current_executor();
    std::stop_token stop = co_await current_stop_token();
    detail::RootState* root = co_await detail::current_root();
    auto state = detail::start_all<T>(tasks, executor, root, stop);
    co_await state->all_done;
    detail::rethrow_first(*state);
    std::vector<T> values;
    values.reserve(state->results.size());
    for (auto& result : state->results) {
        values.push_back(std::move(*result));
    }
    co_return values;
}

inline Task<void> when_all(std::vector<Task<void>> tasks) {
    Executor* executor = co_await current_executor();
    std::stop_token stop = co_await current_stop_token();
    detail::RootState* root = co_await detail::current_root();
    auto state = detail::start_all<void>(tasks, executor, root, stop);
    co_await state->all_done;
    detail::rethrow_first(*state);
}

}  // namespace tavit::platform::async
