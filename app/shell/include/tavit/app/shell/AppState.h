// What the app's one window shows now. Flows are its only writers: each assignment replaces the view
// whole. The window content and, in silent mode, the silent observer follow the published value.
//
// Main thread only, without a lock: observers and subscribers are called synchronously during the
// assignment, on the assigning thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavit/app/shell/ActionButton.h"

namespace tavit::app::update {
class SelfUpdateController;
}

namespace tavit::app::shell {

// The app's self-update controller, which the state carries for the views' menu.
using update::SelfUpdateController;

class AppState {
  public:
    struct Main {
        std::vector<ActionButton> menuItems;
        friend bool operator==(const Main&, const Main&) = default;
    };
    struct Confirmation {
        std::string title;
        std::optional<std::string> text;
        ActionButton primaryButton;
        ActionButton secondaryButton;
        friend bool operator==(const Confirmation&, const Confirmation&) = default;
    };
    struct Error {
        std::string title;
        std::string suggestion;
        std::string details;
        std::optional<ActionButton> actionButton;
        friend bool operator==(const Error&, const Error&) = default;
    };
    struct Finished {
        std::string title;
        std::string text;
        ActionButton button;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct Guidance {
        std::string title;
        std::string text;
        std::string imageName;
        std::string imageAccessibilityLabel;
        ActionButton primaryButton;
        ActionButton secondaryButton;
        friend bool operator==(const Guidance&, const Guidance&) = default;
    };
    struct Info {
        std::string title;
        std::string text;
        ActionButton button;
        friend bool operator==(const Info&, const Info&) = default;
    };
    struct Wait {
        std::string title;
        std::string text;
        friend bool operator==(const Wait&, const Wait&) = default;
    };

    // Equal when the same case with equal payloads; buttons compare by identifier, title, style and
    // loading title.
    using ActiveView = std::variant<Main, Confirmation, Error, Finished, Guidance, Info, Wait>;

    // Keeps a registration alive; dropping it ends the registration, also from inside a call.
    class Subscription {
      public:
        Subscription() = default;
        explicit Subscription(std::shared_ptr<void> token) : token_(std::move(token)) {}
        void cancel() { token_.reset(); }
        explicit operator bool() const { return token_ != nullptr; }

      private:
        std::shared_ptr<void> token_;
    };

    AppState(std::shared_ptr<SelfUpdateController> updater, ActiveView activeView);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The start-up view: "Loading..." / "Please wait".
    static ActiveView loadingView();

    const std::shared_ptr<SelfUpdateController>& updater() const { return updater_; }
    const ActiveView& activeView() const { return activeView_; }

    // Observers hear that the value will change, then subscribers receive the new value, then the state
    // holds it. Equal values are published too.
    void setActiveView(ActiveView view);

    // Told before every change of the state, without the value.
    [[nodiscard]] Subscription observeWillChange(std::function<void()> observer);
    // The value stream: the current value at once, then every assigned value in order.
    [[nodiscard]] Subscription subscribeActiveView(std::function<void(const ActiveView&)> subscriber);

  private:
    template <typename Callback>
    struct Registration {
        Callback callback;
    };
    using Observer = Registration<std::function<void()>>;
    using Subscriber = Registration<std::function<void(const ActiveView&)>>;

    std::shared_ptr<SelfUpdateController> updater_;
    ActiveView activeView_;
    std::vector<std::weak_ptr<Observer>> observers_;
    std::vector<std::weak_ptr<Subscriber>> subscribers_;
};

}  // namespace tavit::app::shell
