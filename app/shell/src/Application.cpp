/*
 * Runs the delegate's launch and termination callbacks on the main executor. Launching is posted,
 * while termination runs its callback and then stops the run loop, at most once, whether it starts
 * from quitApp or from the last closed window.
 */
#include "tavit/app/shell/Application.h"

#include <utility>

#include "tavit/async/SequenceCheck.h"

namespace tavit::app::shell {

namespace {

// Hops to the main executor first, since terminate checks that it runs there.
platform::async::Task<void> terminateOnMain(Application* application) {
    co_await platform::async::switch_to(application->main());
    TAVIT_CHECK_ON(application->main());
    application->terminate();
}

}  // namespace

Application::Application(platform::async::Executor& main, std::function<void()> stopRunLoop)
    : main_(main), stopRunLoop_(std::move(stopRunLoop)) {}

Application::~Application() = default;

void Application::finishLaunching() {
    main_.post([this] {
        if (delegate_ != nullptr && !terminated_) {
            delegate_->applicationDidFinishLaunching();
        }
    });
}

void Application::terminate() {
    TAVIT_CHECK_ON(main_);
    if (terminated_) {
        return;
    }
    // Set before the callback, so a nested call to terminate returns at once.
    terminated_ = true;
    if (delegate_ != nullptr) {
        delegate_->applicationWillTerminate();
    }
    if (stopRunLoop_) {
        stopRunLoop_();
    }
}

void Application::lastWindowClosed() {
    TAVIT_CHECK_ON(main_);
    if (delegate_ != nullptr && delegate_->applicationShouldTerminateAfterLastWindowClosed()) {
        terminate();
    }
}

platform::async::Task<void> quitApp(Application& application) {
    return terminateOnMain(&application);
}

}  // namespace tavit::app::shell
