#include "tavit/app/shell/AppState.h"

#include <algorithm>
#include <utility>

namespace tavit::app::shell {

namespace {

// The live registrations at the start of a publication. Later registrations wait for the next one; a
// registration dropped during a call is skipped from then on, because its callback is held only here.
template <typename Registration>
std::vector<std::weak_ptr<Registration>> liveRegistrations(std::vector<std::weak_ptr<Registration>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& entry) { return entry.expired(); }),
               list.end());
    return list;
}

}  // namespace

AppState::AppState(std::shared_ptr<SelfUpdateController> updater, ActiveView activeView)
    : updater_(std::move(updater)), activeView_(std::move(activeView)) {}

AppState::ActiveView AppState::loadingView() {
    return Wait{"Loading...", "Please wait"};
}

void AppState::setActiveView(ActiveView view) {
    for (const auto& entry : liveRegistrations(observers_)) {
        if (auto observer = entry.lock()) {
            observer->callback();
        }
    }
    for (const auto& entry : liveRegistrations(subscribers_)) {
        if (auto subscriber = entry.lock()) {
            subscriber->callback(view);
        }
    }
    activeView_ = std::move(view);
}

AppState::Subscription AppState::observeWillChange(std::function<void()> observer) {
    auto registration = std::make_shared<Observer>(Observer{std::move(observer)});
    observers_.push_back(registration);
    return Subscription(std::move(registration));
}

AppState::Subscription AppState::subscribeActiveView(std::function<void(const ActiveView&)> subscriber) {
    auto registration = std::make_shared<Subscriber>(Subscriber{std::move(subscriber)});
    subscribers_.push_back(registration);
    const ActiveView current = activeView_;
    registration->callback(current);
    return Subscription(std::move(registration));
}

}  // namespace tavit::app::shell
