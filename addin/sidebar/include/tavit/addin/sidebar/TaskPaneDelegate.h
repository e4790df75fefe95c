// The task pane as its sidebar sees it: what the sidebar's own close button calls. The pane adopts it; the
// sidebar's model holds it weakly.
#pragma once

namespace tavit::addin::sidebar {

class TaskPaneDelegate {
  public:
    virtual ~TaskPaneDelegate() = default;
    virtual void close() = 0;
};

}  // namespace tavit::addin::sidebar
