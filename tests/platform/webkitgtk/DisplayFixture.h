// What the tests of the real web engine share: GTK on a display (see DisplayTest.h), a window that
// shows the web view, pages served by the service stand-in over HTTPS that the engine trusts, and waits
// driven by GLib's main loop (tavit/testing/GlibWait.h: the engine's web process can take long to start on
// a busy machine, so the waits are generous; they end as soon as the condition holds).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "../gtk/DisplayTest.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace tavit::platform::webkitgtk::testing {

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
