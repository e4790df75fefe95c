// The application object of the app process: it runs on the main executor, tells its delegate when
// launching has finished and when the application is about to end, and stops the run loop on a
// terminate request. One per process, made by the program and handed to what ends the app.
#pragma once

#include <functional>

#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"

namespace tavit::app::shell {

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() = 0;
    virtual void applicationWillTerminate() = 0;
    virtual bool applicationShouldTerminateAfterLastWindowClosed() const = 0;
};

class Application {
  public:
    // `stopRunLoop` ends the main loop that `main` runs on; called once, on the main thread.
    Application(platform::async::Executor& main, std::function<void()> stopRunLoop);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    platform::async::Executor& main() const { return main_; }
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

    // Posts the launch notification to the main executor.
    void finishLaunching();
    // On the main thread: the delegate hears that the application will end, then the run loop stops.
    // Later requests do nothing.
    void terminate();
    // On the main thread, when the last window has closed.
    void lastWindowClosed();
    bool isTerminated() const { return terminated_; }

  private:
    platform::async::Executor& main_;
    std::function<void()> stopRunLoop_;
    ApplicationDelegate* delegate_ = nullptr;
    bool terminated_ = false;
};

// Ends the app through the application's terminate request, from the main thread. `application` outlives
// the task: the scope that holds it closes before the application ends.
platform::async::Task<void> quitApp(Application& application);

}  // namespace tavit::app::shell
