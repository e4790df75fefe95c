// The main actor in production: work posted here runs on the thread that runs the GLib main context.
//
// Posting never runs work inline, even from the main thread: work goes to a FIFO queue that one source
// of the context drains on the loop's next turn, at the default priority (with the toolkit's events). The
// steps of work paced in turns (post_paced, Turns.h) go to a second queue, whose source sits below the
// toolkit's layout and drawing and runs one step per turn: GLib dispatches only the most urgent of the
// sources ready, so the window draws between two paced turns, of one task or of two, and a turn of the first
// queue runs no paced step.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tavit/async/Executor.h"
#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::async {

class GlibMainExecutor final : public Executor {
  public:
    // `context` null means the default main context.
    // The paced queue's priority: below the toolkit's redraw (G_PRIORITY_HIGH_IDLE + 20), above the default
    // idle priority.
    static constexpr int kPacedWorkPriority = 130;

    explicit GlibMainExecutor(GMainContext* context = nullptr, std::string name = "main");
    ~GlibMainExecutor() override;

    // True on the thread that is iterating the context, and on its making thread between turns.
    bool running_in_this_thread() const override;
    void close() override;

    GMainContext* context() const { return context_; }
    // Dispatches what is ready on the context, without blocking: for the context's thread while it waits
    // for work that other threads hand to this executor.
    void turn();

    struct Shared;

  protected:
    void enqueue(Work work) override;
    void enqueue_paced(Work work) override;

  private:
    void enqueue_to(int lane, Work work);

    GMainContext* context_;
    std::shared_ptr<Shared> shared_;
    gtk::SourcePtr source_;
    gtk::SourcePtr pacedSource_;
};

}  // namespace tavit::platform::async
