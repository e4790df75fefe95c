#include "tavit/app/shell/Application.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include "tavit/async/SequenceCheck.h"

namespace tavit::app::shell {

namespace {
std::atomic<Application*> liveApplication{nullptr};
}

Application::Application(platform::async::Executor& main, std::function<void()> stopRunLoop)
    : main_(main), stopRunLoop_(std::move(stopRunLoop)) {
    Application* expected = nullptr;
    if (!liveApplication.compare_exchange_strong(expected, this)) {
        throw std::logic_error("Only one Application may live in a process.");
    }
}

Application::~Application() {
    liveApplication.store(nullptr);
}

Application* Application::shared() {
    return liveApplication.load();
}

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

platform::async::Task<void> quitApp() {
    Application* application = Application::shared();
    if (application == nullptr) {
        co_return;
    }
    co_await platform::async::switch_to(application->main());
    TAVIT_CHECK_ON(application->main());
    // Looked up again: the application may have ended while this task waited for the main thread.
    if (Application* live = Application::shared()) {
        live->terminate();
    }
}

}  // namespace tavit::app::shell
