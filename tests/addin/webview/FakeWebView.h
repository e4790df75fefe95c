// A web view without an engine: its content controller keeps the registered handlers and lets a test post
// as a page would, from a frame of a chosen origin, and collects the replies.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/config/Deployment.h"
#include "tavit/webview/UserContentController.h"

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
        handlers_.at(name)->did_receive(*this, pw::ScriptMessage{name, std::move(frame), std::move(body)},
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
    return frameOf("https", "app." + std::string(config::kServiceDomainProduction));
}

}  // namespace tavit::addin::webview::testing
