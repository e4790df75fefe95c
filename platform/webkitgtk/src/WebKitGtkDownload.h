// A download of the engine's as a web view's delegate sees it (see WebKitGtkWebView.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webview/WebView.h"

namespace tavit::platform::webkitgtk::internal {

// Holds its own reference to the engine's download; one per download, never copied. Knows whether the
// download has ended (failed, was cancelled or finished) for as long as it lives, its view gone or not: the
// engine must not be asked anything of a download that has ended (a cancel then faults inside it).
class GtkDownload final : public webview::Download {
  public:
    explicit GtkDownload(WebKitDownload* download)
        : download_(gtk::GObjectRef<WebKitDownload>::retain(download)) {
        end_signals_[0] = gtk::SignalConnection::connect(download, "failed", G_CALLBACK(mark_failed), this);
        end_signals_[1] =
            gtk::SignalConnection::connect(download, "finished", G_CALLBACK(mark_finished), this);
    }
    GtkDownload(const GtkDownload&) = delete;
    GtkDownload& operator=(const GtkDownload&) = delete;
    void set_delegate(std::weak_ptr<webview::DownloadDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<webview::DownloadDelegate> delegate() const { return delegate_.lock(); }
    WebKitDownload* native() const { return download_.get(); }

    // Where the save panel's answer goes: to the engine while the download waits for it, nowhere once the
    // download has ended.
    void answer_destination(const std::optional<std::filesystem::path>& destination) const {
        if (ended_) {
            return;
        }
        if (destination) {
            webkit_download_set_destination(download_.get(), destination->c_str());
        } else {
            webkit_download_cancel(download_.get());
        }
    }

  private:
    static void mark_failed(WebKitDownload*, GError*, GtkDownload* self) { self->ended_ = true; }
    static void mark_finished(WebKitDownload*, GtkDownload* self) { self->ended_ = true; }

    gtk::GObjectRef<WebKitDownload> download_;
    std::weak_ptr<webview::DownloadDelegate> delegate_;
    bool ended_ = false;
    // Disconnected before the reference above goes.
    std::array<gtk::SignalConnection, 2> end_signals_;
};

}  // namespace tavit::platform::webkitgtk::internal
