// A web view without an engine: its content controller keeps the registered handlers and lets a test post
// as a page would, from a frame of a chosen origin, and collects the replies.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/config/Deployment.h"
#include "tavit/webview/FilePanels.h"
#include "tavit/webview/UserContentController.h"
#include "tavit/webview/WebView.h"

namespace tavit::addin::webview::testing {

namespace pw = platform::webview;

class FakeUserContentController final : public pw::UserContentController {
  public:
    struct Registration {
        std::string name;
        pw::ContentWorld world;
    };

    void add_script_message_handler(std::shared_ptr<pw::ScriptMessageHandlerWithReply> handler,
                                    pw::ContentWorld world, const std::string& name) override {
        registrations_.push_back({name, world});
        handlers_[name] = std::move(handler);
    }
    void remove_all_script_message_handlers() override { handlers_.clear(); }

    const std::vector<Registration>& registrations() const { return registrations_; }
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& registration : registrations_) {
            names.push_back(registration.name);
        }
        return names;
    }
    bool has_handler(const std::string& name) const { return handlers_.contains(name); }

    // Posts as the engine delivers a page's message; returns the index under which its reply will be
    // found in replies() once the handler answers.
    std::size_t post(const std::string& name, std::optional<pw::FrameInfo> frame,
                     std::optional<std::string> body) {
        const std::size_t index = replies_->size();
        replies_->push_back(std::nullopt);
        handlers_.at(name)->did_receive(
            *this, pw::ScriptMessage{name, std::move(frame), std::move(body), wire_reply},
            [replies = replies_, index, this](pw::ScriptReply reply) {
                if (on_reply) {
                    on_reply(index, reply);
                }
                replies->at(index) = std::move(reply);
                order_.push_back(index);
            });
        return index;
    }

    const std::optional<pw::ScriptReply>& reply(std::size_t index) const { return replies_->at(index); }
    // Indexes of the posts in the order their replies came.
    const std::vector<std::size_t>& reply_order() const { return order_; }

    // Called with each reply as it is handed over, before it is stored.
    std::function<void(std::size_t, const pw::ScriptReply&)> on_reply;
    // Given with each post, as a backend that makes its replies' wire form off the main thread does.
    pw::WireReplyMaker wire_reply;

  private:
    std::vector<Registration> registrations_;
    std::map<std::string, std::shared_ptr<pw::ScriptMessageHandlerWithReply>> handlers_;
    std::shared_ptr<std::vector<std::optional<pw::ScriptReply>>> replies_ =
        std::make_shared<std::vector<std::optional<pw::ScriptReply>>>();
    std::vector<std::size_t> order_;
};

inline pw::FrameInfo frameOf(std::string protocol, std::string host, int port = 0, bool main = true) {
    return pw::FrameInfo{main, pw::SecurityOrigin{std::move(protocol), std::move(host), port}};
}

// A frame of the service's own sidebar page.
inline pw::FrameInfo serviceFrame() {
    return frameOf("https", "app." + std::string(::tavit::config::kServiceDomainProduction));
}

// A web view without an engine: it records what it was asked to do and lets a test play the engine's
// callbacks. Evaluations wait until the test answers them (or answer at once when told to).
class FakeWebView final : public pw::WebView {
  public:
    struct Load {
        std::string url;
        std::chrono::seconds timeout;
    };
    struct HtmlLoad {
        std::string html;
        std::optional<std::string> base_url;
    };

    pw::UserContentController& user_content_controller() override { return controller; }
    void set_developer_extras_enabled(bool enabled) override { developer_extras = enabled; }
    void set_custom_user_agent(const std::string& agent) override { user_agent = agent; }
    void set_navigation_delegate(std::weak_ptr<pw::NavigationDelegate> delegate) override {
        navigation_delegate = std::move(delegate);
    }
    void set_ui_delegate(std::weak_ptr<pw::UIDelegate> delegate) override {
        ui_delegate = std::move(delegate);
    }
    void load_request(const std::string& url, std::chrono::seconds timeout) override {
        loads.push_back({url, timeout});
        current_url = url;
    }
    void load_html_string(const std::string& html, const std::optional<std::string>& base_url) override {
        html_loads.push_back({html, base_url});
    }
    void stop_loading() override { ++stops; }
    std::optional<std::string> url() const override { return current_url; }
    void evaluate_javascript(const std::string& script,
                             std::function<void(std::optional<std::string>)> completion) override {
        scripts.push_back(script);
        if (failing_evaluations > 0) {
            --failing_evaluations;
            completion(std::string("A JavaScript exception occurred"));
        } else {
            completion(std::nullopt);
        }
    }
    void remove_from_superview() override { ++removals; }

    std::shared_ptr<pw::NavigationDelegate> navigation() const { return navigation_delegate.lock(); }
    std::shared_ptr<pw::UIDelegate> ui() const { return ui_delegate.lock(); }

    FakeUserContentController controller;
    bool developer_extras = false;
    std::string user_agent;
    std::weak_ptr<pw::NavigationDelegate> navigation_delegate;
    std::weak_ptr<pw::UIDelegate> ui_delegate;
    std::vector<Load> loads;
    std::vector<HtmlLoad> html_loads;
    std::optional<std::string> current_url;
    std::vector<std::string> scripts;
    int failing_evaluations = 0;
    int stops = 0;
    int removals = 0;
};

class FakeDownload final : public pw::Download {
  public:
    void set_delegate(std::weak_ptr<pw::DownloadDelegate> d) override { delegate = std::move(d); }
    std::weak_ptr<pw::DownloadDelegate> delegate;
};

// Panels that record their requests and answer with what the test chose.
class FakeOpenPanel final : public pw::OpenPanel {
  public:
    void run(const pw::OpenPanelRequest& request,
             std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) override {
        requests.push_back(request);
        completion(answer);
    }
    std::vector<pw::OpenPanelRequest> requests;
    std::optional<std::vector<std::filesystem::path>> answer;
};

class FakeSavePanel final : public pw::SavePanel {
  public:
    void run(const pw::SavePanelRequest& request,
             std::function<void(std::optional<std::filesystem::path>)> completion) override {
        requests.push_back(request);
        completion(answer);
    }
    std::vector<pw::SavePanelRequest> requests;
    std::optional<std::filesystem::path> answer;
};

}  // namespace tavit::addin::webview::testing
