// A download of the engine's as a web view's delegate sees it (see WebKitGtkWebView.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webview/WebView.h"

namespace tavit::platform::webkitgtk::internal {

// Holds the engine's download for as long as it lives; one per download, never copied. Knows whether the
// download has ended for as long as it lives, its view gone or not: the engine must not be asked anything of
// a download that has ended (a cancel then faults inside it).
//
// A download ends in one of two ways. It fails, is cancelled or finishes: the engine says so ("failed",
// "finished"). Or the engine loses it (its network process ends, killed or found unresponsive): it drops its
// own reference without a word. The reference held here is a toggle reference, which learns when it is the
// last one: the engine keeps one for as long as the download goes on, and lets it go only at the end,
// whichever end that is. An end without a word is reported once, from the main loop, to `on_lost`'s
// handler.
class GtkDownload final : public webview::Download {
  public:
    explicit GtkDownload(WebKitDownload* download) : download_(download) {
        g_object_add_toggle_ref(G_OBJECT(download_), &engine_reference_changed, this);
        end_signals_[0] = gtk::SignalConnection::connect(download, "failed", G_CALLBACK(mark_failed), this);
        end_signals_[1] =
            gtk::SignalConnection::connect(download, "finished", G_CALLBACK(mark_finished), this);
    }
    GtkDownload(const GtkDownload&) = delete;
    GtkDownload& operator=(const GtkDownload&) = delete;
    ~GtkDownload() override {
        lost_report_.remove();
        for (auto& connection : end_signals_) {
            connection.disconnect();
        }
        g_object_remove_toggle_ref(G_OBJECT(download_), &engine_reference_changed, this);
    }

    void set_delegate(std::weak_ptr<webview::DownloadDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<webview::DownloadDelegate> delegate() const { return delegate_.lock(); }
    // Called once, from the main loop, if the engine loses the download; nullptr: no longer.
    void on_lost(std::function<void()> handler) { on_lost_ = std::move(handler); }

    // Where the save panel's answer goes: to the engine while the download waits for it, nowhere once the
    // download has ended.
    void answer_destination(const std::optional<std::filesystem::path>& destination) const {
        if (ended_) {
            return;
        }
        if (destination) {
            webkit_download_set_destination(download_, destination->c_str());
        } else {
            webkit_download_cancel(download_);
        }
    }

  private:
    static void mark_failed(WebKitDownload*, GError*, GtkDownload* self) { self->ended_ = true; }
    static void mark_finished(WebKitDownload*, GtkDownload* self) { self->ended_ = true; }

    // The engine's last reference went (is_last: only this one is left) or one came back.
    static void engine_reference_changed(gpointer data, GObject*, gboolean is_last) {
        auto* self = static_cast<GtkDownload*>(data);
        if (!is_last || self->ended_) {
            return;
        }
        self->ended_ = true;
        // Not from inside the engine, which is letting go of the download right now.
        self->lost_report_ = gtk::SourceId(g_idle_add(&report_lost, self));
    }
    static gboolean report_lost(gpointer data) {
        auto* self = static_cast<GtkDownload*>(data);
        self->lost_report_.ended();
        // The handler may let this object go: nothing of it is touched after the call.
        if (const auto handler = self->on_lost_) {
            handler();
        }
        return G_SOURCE_REMOVE;
    }

    WebKitDownload* download_;
    std::weak_ptr<webview::DownloadDelegate> delegate_;
    std::function<void()> on_lost_;
    bool ended_ = false;
    gtk::SourceId lost_report_;
    // Disconnected before the reference above goes.
    std::array<gtk::SignalConnection, 2> end_signals_;
};

}  // namespace tavit::platform::webkitgtk::internal
