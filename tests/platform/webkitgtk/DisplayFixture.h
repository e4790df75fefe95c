// What the tests of the real web engine share: GTK on a display (see DisplayTest.h), a window that
// shows the web view, pages served by the service stand-in over HTTPS that the engine trusts, and waits
// driven by GLib's main loop (tavit/testing/GlibWait.h: the engine's web process can take long to start on
// a busy machine, so the waits are generous; they end as soon as the condition holds).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "../gtk/DisplayTest.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"
#include "tavit/workspace/RunningProcesses.h"

namespace tavit::platform::webkitgtk::testing {

// The web engine's processes among this program's descendants whose name starts with `name` (as the system
// shortens it: "WebKitNetworkPr", "WebKitWebProces"); the sandbox starts web processes as grandchildren.
inline std::set<pid_t> engine_processes(std::string_view name) {
    std::set<pid_t> processes;
    for (const auto& [process, state] : workspace::descendant_processes(name)) {
        processes.insert(process);
    }
    return processes;
}

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAVIT_REQUIRE_DISPLAY();
        ASSERT_TRUE(allow_tls_certificate_for_host(service_.certificatePem(), "127.0.0.1"));
        view_ = WebKitGtkWebView::make();
        window_ = gtk::GObjectRef<GtkWindow>::sink(GTK_WINDOW(gtk_window_new()));
        gtk_window_set_default_size(window_.get(), 400, 300);
        gtk_window_set_child(window_.get(), view_->widget());
        gtk_window_present(window_.get());
    }
    void TearDown() override {
        view_.reset();
        if (window_) {
            gtk_window_destroy(window_.get());
            window_.reset();
        }
        service_.stop();
    }

    void serve_page(const std::string& path, std::string html) {
        standins::service::Reply reply;
        reply.body = std::move(html);
        reply.contentType = "text/html; charset=utf-8";
        service_.on("GET", path, reply);
    }

    standins::service::ServiceStandIn service_;
    std::shared_ptr<WebKitGtkWebView> view_;
    gtk::GObjectRef<GtkWindow> window_;
};

}  // namespace tavit::platform::webkitgtk::testing
