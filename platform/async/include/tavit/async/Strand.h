// A serial executor on a thread pool: the executor of an actor. Its work runs one item at a time, in
// posting order, on whichever pool thread is free. A coroutine running on a strand gives it up at every
// suspension point, so other calls into the same actor can run while one awaits I/O (re-entrancy at
// suspension points, never elsewhere). Never hold a mutex across an await.
//
// Actor methods start with `co_await switch_to(strand)` and then TAVIT_CHECK_ON(strand) (SequenceCheck.h);
// their callers are resumed on their own executor. A strand whose pool is closed closes too: its work
// could never run.
#pragma once

#include <memory>
#include <string>

#include "tavit/async/Executor.h"

namespace tavit::platform::async {

class Strand final : public Executor {
  public:
    // `name` labels the actor in diagnostics; empty: "<pool name> strand".
    explicit Strand(Executor& pool, std::string name = {});
    ~Strand() override;

    bool running_in_this_thread() const override;
    void close() override;

    struct State;

  protected:
    void enqueue(Work work) override;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tavit::platform::async
