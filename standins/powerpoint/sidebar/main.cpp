// tavit-sidebar-demo: the sidebar inside PowerPoint's document window. It opens the stand-in's document
// window on an in-memory deck, puts the add-in's sidebar (model, view, web view and coordinator) into the
// window's task-pane area, and loads a small test page that the service stand-in serves. The page calls the
// host API as the sidebar web app does (presentation tags, presentation data, slide insertion, then
// "markLoaded"); a demo delegate answers those calls from the deck. The program then selects the new slide,
// waits for the page to hear of it, and saves a PNG of the document window with the sidebar beside the
// slide.
//
// The delegate is the demo's own, small and over the in-memory deck only: the add-in's real delegate goes
// through PowerPoint's Automation objects.
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/addin/sidebar/SidebarModel.h"
#include "tavit/addin/sidebar/SidebarView.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/common/telemetry/TelemetryDestination.h"
#include "tavit/gtk/GlDriverLeakCheck.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/standins/powerpoint/PowerPointWindows.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/system/Clocks.h"
#include "tavit/system/SystemInfo.h"
#include "tavit/testing/TimeScale.h"
#include "tavit/view/Controls.h"
#include "tavit/webkitgtk/GtkFilePanels.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"
#include "tavit/workspace/Workspace.h"

namespace {

namespace ppt = tavit::standins::powerpoint;
namespace pv = tavit::platform::view;
namespace webview = tavit::addin::webview;
namespace models = tavit::addin::models;
using tavit::platform::async::Task;

// Used twice in Run, as the last part of the deck's path and as the caption of the document
// window, so both name the same file.
constexpr const char* kDeckName = "Quarterly Review.pptx";

// The test page: it calls the host API as the sidebar web app does and lists each answer.
constexpr const char* kTestPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><style>
  body { font: 13px sans-serif; margin: 12px; color: #1f1f1f; }
  h1 { font-size: 15px; margin: 0 0 8px; }
  li { margin: 4px 0; } .ok { color: #1a7f37; } .fail { color: #c62828; } code { font-size: 12px; }
</style></head><body>
<h1>Sidebar test page</h1>
<ol id="log"></ol>
<script>
const host = window.webkit.messageHandlers;
function note(text, ok) {
  const item = document.createElement('li');
  item.className = ok ? 'ok' : 'fail';
  item.textContent = text;
  document.getElementById('log').appendChild(item);
}
async function call(name, args) {
  return host[name].postMessage(args === undefined ? '' : JSON.stringify(args));
}
window.addEventListener('message', async (event) => {
  if (event.data && event.data.type === 'CurrentSlideIdChanged') {
    const id = event.data.slideId;
    const index = id === null ? null : await call('getSlideIndexFromSlideId', {id: id});
    note('CurrentSlideIdChanged: slide ' + id + (index === undefined || index === null ? '' : ' at index ' + index), true);
  }
});
(async () => {
  try {
    await call('addPresentationTags', {TAVIT_EVENT_UUID: 'c0ffee00-0000-4000-8000-000000000001'});
    const tags = await call('getPresentationTags', ['TAVIT_EVENT_UUID', 'TAVIT_PRESENTATION_ID']);
    note('Tags: ' + JSON.stringify(tags), tags.TAVIT_EVENT_UUID !== undefined);
    const presentation = JSON.parse(await call('getPresentation', {}));
    note('Presentation "' + presentation.name + '": ' + presentation.slides.length + ' slides', true);
    const ids = JSON.parse(await call('insertSlides', {insertions: [{type: 'TavitPoll',
        pollUuid: 'b0a1c2d3-0000-4000-8000-000000000002',
        content: {placeholderVersion: 1, interactionType: 'MultipleChoice',
                  title: 'Which topic should we cover next?'}}]}));
    note('Inserted slide ' + ids.join(', '), ids.length === 1);
  } catch (error) {
    note('Host API call failed: ' + error.message, false);
  }
  await call('markLoaded');
})();
</script></body></html>)";

// The host API's answers from the in-memory deck.
class DemoDelegate final : public webview::SidebarHostApiDelegate {
  public:
    // Keeps a reference to the deck, not a share in it, so the deck must outlive the delegate. Run
    // declares the deck first and lets it go last.
    explicit DemoDelegate(ppt::Presentation& deck) : deck_(deck) {}

    // Names of the answered calls in order of arrival, each added before the answer is worked out.
    // Run prints the list and watches its last entry to learn that the page has reacted.
    std::vector<std::string> calls;
    // Slide ids as decimal text, gathered over all insertSlides calls. Run takes the first one as
    // the slide to select.
    std::vector<std::string> insertedIds;

    // Goes through the given pairs only, so a tag the caller does not name is left as it was.
    Task<void> addPresentationTags(std::map<std::string, std::string> tags) override {
        calls.emplace_back("addPresentationTags");
        for (const auto& [name, value] : tags)
            deck_.tags().Set(name, value);
        co_return;
    }
    // A name without a tag is left out of the answer instead of being given an empty value. The
    // page relies on this when it compares TAVIT_EVENT_UUID with undefined.
    Task<Tags> getPresentationTags(std::vector<std::string> names) override {
        calls.emplace_back("getPresentationTags");
        Tags tags;
        for (const auto& name : names) {
            if (auto value = deck_.tags().Get(name))
                tags[name] = *value;
        }
        co_return tags;
    }
    Task<std::optional<models::HostPresentation>> getPresentation(
        webview::HostApiArgs::GetPresentation args) override {
        calls.emplace_back("getPresentation");
        models::HostPresentation presentation;
        presentation.name = deck_.name();
        presentation.eventUuid = deck_.tags().Get("TAVIT_EVENT_UUID");
        presentation.timezone = "UTC";
        // An absent flag counts as false, so the slides are listed unless the caller asks for them
        // to be left out.
        if (!args.withoutSlides.value_or(false)) {
            for (const auto& slide : deck_.slides().items()) {
                models::HostSlide record;
                record.id = std::to_string(slide->slideId());
                // Only a slide that carries the tag has a type. Run's three starting slides are
                // made without it, while those from insertSlides get "TavitPoll".
                record.type = slide->tags().Get("TAVIT_TYPE");
                presentation.slides.push_back(std::move(record));
            }
        }
        co_return presentation;
    }
    Task<std::vector<std::string>> insertSlides(webview::HostApiArgs::InsertSlides args) override {
        calls.emplace_back("insertSlides");
        std::vector<std::string> ids;
        // Each insertion goes to the end of the deck, so with Run's three slides the page's single
        // insertion becomes the fourth. Only the title is read from the insertion; its type, poll
        // id and other content play no part here.
        for (const auto& insertion : args.insertions) {
            ppt::Ref<ppt::Slide> slide = deck_.slides().Append();
            // The title is the first text put on the slide, which is what DrawSlide looks for when
            // it paints the slide.
            slide->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, insertion.content.title);
            slide->tags().Set("TAVIT_TYPE", "TavitPoll");
            ids.push_back(std::to_string(slide->slideId()));
        }
        // Adds to the ids of earlier calls, while the answer holds only those of this call. Run's
        // check for exactly one id therefore also notices a second insertion made by a later call.
        insertedIds.insert(insertedIds.end(), ids.begin(), ids.end());
        co_return ids;
    }
    Task<std::optional<std::int64_t>> getSlideIndexFromSlideId(std::string id) override {
        // The id is part of the entry, so that Run can tell a lookup of the new slide from a
        // lookup of another one.
        calls.emplace_back("getSlideIndexFromSlideId " + id);
        const ppt::Slide* slide = deck_.slides().FindBySlideId(std::atoi(id.c_str()));
        // An unknown id is answered with no value rather than an error, and the page then leaves "
        // at index" out of its note.
        co_return slide ? std::optional<std::int64_t>(slide->SlideIndex()) : std::nullopt;
    }

    // What the test page never asks.
    void copyToClipboard(webview::HostApiArgs::CopyToClipboard) override {}
    Task<void> deletePresentationTags(std::vector<std::string>) override { co_return; }
    void deleteRefreshToken() override {}
    Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() override { co_return std::nullopt; }
    Task<std::optional<std::string>> getCurrentSlideId() override { co_return std::nullopt; }
    Task<std::optional<std::string>> getPresentationAiModelData() override { co_return std::nullopt; }
    Task<std::optional<std::string>> getRefreshToken(webview::HostApiArgs::GetRefreshToken) override {
        co_return std::nullopt;
    }
    Task<std::vector<models::SlideCurrentContent>> getSlidesContent(
        webview::SidebarHostApi::GetSlidesContentArgs) override {
        co_return std::vector<models::SlideCurrentContent>{};
    }
    Task<void> openPresentMode(webview::HostApiArgs::OpenPresentMode) override { co_return; }
    Task<std::int64_t> removeSlides(webview::HostApiArgs::RemoveSlides) override { co_return 0; }
    Task<void> requestAddinUpdate() override { co_return; }
    Task<void> saveFile(webview::HostApiArgs::SaveFile) override { co_return; }
    void tavitUserUpdated(std::optional<models::UserDataModel>) override {}
    // Without a co_return this is an ordinary function, not a coroutine, so the exception leaves
    // at the call itself and not when a Task is awaited.
    Task<webview::StartDeviceAuthorizationResponse> startDeviceAuthorization(
        webview::HostApiArgs::StartDeviceAuthorization) override {
        throw std::runtime_error("Signing in is not part of this demo.");
    }
    Task<void> updatePresentation(webview::HostApiArgs::UpdatePresentation) override { co_return; }
    Task<void> updateSlides(webview::HostApiArgs::UpdateSlides) override { co_return; }
    Task<void> updateSlidesContent(webview::HostApiArgs::UpdateSlidesContent) override { co_return; }

  private:
    ppt::Presentation& deck_;
};

// Prints the sidebar's load telemetry as it would be sent.
class PrintingDestination final : public tavit::common::telemetry::TelemetryDestination {
  public:
    Task<bool> write(tavit::common::telemetry::AnyTelemetryWritable envelope, bool) const override {
        const auto json = tavit::common::telemetry::encodeValue(envelope);
        std::printf("  telemetry: %s\n", json.dump().c_str());
        // Counted after the line is printed, so the output is already there when Run sees the
        // count rise.
        ++written;
        co_return true;
    }
    // Mutable because write is const in the interface. Run takes a value above zero as the sign
    // that the page has loaded.
    mutable std::atomic<int> written{0};
};

// The task pane's part in the demo: closing takes the sidebar out of the window.
class DemoTaskPane final : public tavit::addin::sidebar::TaskPaneDelegate {
  public:
    // The widget is borrowed from the HostingWidget in Run and must live as long as this pane may
    // be asked to close.
    explicit DemoTaskPane(GtkWidget* sidebar) : sidebar_(sidebar) {}
    // Hides the widget but leaves it in the split view, so nothing is destroyed and the page's
    // objects stay as they are.
    void close() override { gtk_widget_set_visible(sidebar_, FALSE); }

  private:
    GtkWidget* sidebar_;
};

// Turns the main loop until `done` holds or `timeout` has passed, times TAVIT_TEST_TIME_SCALE (which a
// sanitized or busy test run raises).
bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    // The steady clock does not follow changes of the system time, so the wait can be neither cut
    // short nor drawn out by them.
    const auto until = std::chrono::steady_clock::now() + timeout * tavit::testing::testTimeScale();
    while (!done() && std::chrono::steady_clock::now() < until) {
        // FALSE means that the call does not block when no event is pending. A blocking call could
        // sleep past the deadline, since the loop tests the time only between turns.
        g_main_context_iteration(nullptr, FALSE);
        // Two milliseconds of rest per turn keep an idle wait from taking a whole processor core.
        g_usleep(2000);
    }
    // Asked once more after the loop, so a condition that came true in the last turn counts even
    // if the time ran out meanwhile. `done` is called many times and should therefore only look,
    // not change anything.
    return done();
}

// Searches depth first, starting with the widget itself, and returns the first match or null. GTK
// gives the type name for a widget without a name of its own, so the comparison has a string in
// either case.
GtkWidget* FindNamed(GtkWidget* widget, const char* name) {
    if (std::strcmp(gtk_widget_get_name(widget), name) == 0)
        return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = FindNamed(child, name))
            return found;
    }
    return nullptr;
}

// PowerPoint draws the selected slide in the editor, scaled to fit.
struct SlidePainter {
    ppt::Presentation* deck;
    // An id instead of a pointer: the slide is looked up at each drawing, and Run can switch
    // slides by changing this number and queueing a redraw.
    std::int32_t slideId;
};

// Called by GTK whenever the editor needs painting, with the SlidePainter that Run registered as
// `data`. It reads the deck afresh each time and keeps nothing between calls.
void DrawSlide(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    const auto* painter = static_cast<const SlidePainter*>(data);
    cairo_set_source_rgb(cr, 0.86, 0.87, 0.89);
    cairo_paint(cr);
    // Leaves a margin of 24 on each side. An editor of 1008 by 588 leaves 960 by 540, which a 16:9
    // slide fills exactly; other proportions leave more grey on two sides.
    const pv::Rect slide = pv::aspect_fit({16, 9}, {24, 24, width - 48.0, height - 48.0});
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, slide.x, slide.y, slide.width, slide.height);
    cairo_fill(cr);
    std::string title;
    // If the id is no longer in the deck, the title stays empty and a blank white slide is drawn.
    if (ppt::Slide* shown = painter->deck->slides().FindBySlideId(painter->slideId)) {
        for (const auto& shape : shown->shapes().items()) {
            // The first shape with text gives the title; shapes with empty text are passed over
            // and later ones ignored.
            if (title.empty())
                title = shape->text();
        }
    }
    cairo_set_source_rgb(cr, 0.11, 0.16, 0.25);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    // Size and position follow the drawn slide, so the text scales with the window. On a slide 540
    // high the font size is 33.75, and the baseline lies 135 below the slide's top edge.
    cairo_set_font_size(cr, slide.height / 16);
    cairo_move_to(cr, slide.x + slide.width / 12, slide.y + slide.height / 4);
    cairo_show_text(cr, title.c_str());
}

// Returns the exit code: 0 if every check held, else 1. GTK must be initialized before the call,
// because widgets are made here.
int Run(const std::filesystem::path& screenshot) {
    int failures = 0;
    // Counts a failure and carries on, so one run reports all its checks and still reaches the
    // screenshot and the closing steps.
    auto check = [&](bool ok, const char* what) {
        std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what);
        failures += ok ? 0 : 1;
        return ok;
    };

    // The service stand-in serves the test page over HTTPS with its test authority, which this process
    // (never the product) tells the engine to trust.
    tavit::standins::service::ServiceStandIn service;
    tavit::standins::service::Reply page;
    page.body = kTestPage;
    page.contentType = "text/html; charset=utf-8";
    // The route is in place before the sidebar is given its address further down.
    service.on("GET", "/sidebar/", page);
    tavit::platform::webkitgtk::allow_tls_certificate_for_host(service.certificatePem(), "127.0.0.1");
    std::printf("Service stand-in at %s\n", service.baseUrl().c_str());

    // The deck, and PowerPoint's document window showing its first slide.
    auto application = ppt::Make<ppt::Application>();
    ppt::Ref<ppt::Presentation> deck =
        application->presentations().Add(std::string("/Users/presenter/Documents/") + kDeckName);
    for (const char* title : {"Quarterly Review", "Revenue by region", "Next steps"}) {
        ppt::Ref<ppt::Slide> slide = deck->slides().Append();
        slide->shapes().AddTextbox(ppt::Bounds{40, 30, 880, 80}, title);
    }
    ppt::StandInWindow window = ppt::MakeDocumentWindow(kDeckName);
    GtkWidget* content = gtk_window_get_child(window.get());
    // front() needs a slide, which the loop above has just provided. The id is replaced later,
    // when the new slide is selected.
    SlidePainter painter{deck.get(), deck->slides().items().front()->slideId()};
    GtkWidget* editor = FindNamed(content, "PPTSlideEditorView");
    // GTK gets the bare address of `painter` and no destroy function, so `painter` must stay where
    // it is while the editor can still draw.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(editor), DrawSlide, &painter, nullptr);

    // Work handed to this executor moves on only while the GLib main loop turns, which in this
    // program happens inside RunUntil. A plain blocking wait in Run would hold up the page's
    // calls.
    tavit::platform::async::GlibMainExecutor main;
    tavit::platform::async::AsyncScope scope("sidebar demo");
    // Where the page's bodies are read, as in the add-in.
    tavit::platform::async::ThreadPool decoding("sidebar demo bodies", 1);
    tavit::platform::async::SteadyClock clock;
    tavit::platform::gtk::GtkPasteboard pasteboard;
    // Shared between the telemetry client, which writes to it, and Run, which reads its count.
    auto destination = std::make_shared<PrintingDestination>();
    auto telemetry = tavit::common::telemetry::TelemetryClient::make(
        {destination}, "addin", {}, {"powerpoint-addin", std::nullopt, "demo", std::nullopt, std::nullopt},
        {}, {&main, &scope});
    auto delegate = std::make_shared<DemoDelegate>(*deck);

    // The demo's page opens no window and no file panel: links are recorded, not opened.
    tavit::platform::notifications::NotificationCenter notifications;
    tavit::platform::workspace::RecordingWorkspace workspace;
    tavit::platform::webkitgtk::GtkOpenPanel openPanel;
    tavit::platform::webkitgtk::GtkSavePanel savePanel;
    const tavit::platform::system::Clocks& clocks = tavit::platform::system::Clocks::real();
    // The parts of the sidebar are given the same executor, scope and clocks, so the steps at the
    // end of Run that close the executor and the scope concern all of them.
    const tavit::addin::sidebar::SidebarViewEnvironment environment{
        .main = main,
        .webView = {
            .makeWebView = [] { return tavit::platform::webkitgtk::WebKitGtkWebView::make(); },
            .viewOfWebView =
                [](const std::shared_ptr<tavit::platform::webview::WebView>& view) {
                    // The static cast holds because makeWebView above makes this very kind of
                    // view. Another kind there needs a change here too.
                    auto* webkit = static_cast<tavit::platform::webkitgtk::WebKitGtkWebView*>(view.get());
                    return tavit::platform::gtk::view_of_widget(webkit->widget(), "WKWebView");
                },
            .hostApi = {.main = main,
                        .scope = scope,
                        .clocks = clocks,
                        .decoding = decoding,
                        .tracing = std::nullopt,
                        .additionallyTrustedOrigins = {service.baseUrl()}},
            .coordinator = {.main = main,
                            .scope = scope,
                            .notificationCenter = notifications,
                            .workspace = workspace,
                            .openPanel = openPanel,
                            .savePanel = savePanel,
                            .errorPage =
                                [](const std::string& title, const std::string& message,
                                   const std::optional<std::string>&) {
                                    return "<h1>" + title + "</h1><p>" + message + "</p>";
                                },
                            .clocks = clocks,
                            .systemMajorVersion = tavit::platform::system::SystemInfo().os_version().major},
            .telemetryClient = [telemetry] { return telemetry; }}};

    auto model = tavit::addin::sidebar::SidebarModel::make(
        tavit::addin::sidebar::SidebarModelEnvironment{main, scope, clock, pasteboard});
    auto sidebar = tavit::addin::sidebar::SidebarView::make(
        delegate, "Tavit (test)", tavit::addin::config::GitBranches{std::nullopt, "demo/wall"},
        *tavit::platform::url::Url::parse(service.url("/sidebar/")), model, environment);
    // The two are tied both ways: the hosting widget asks the sidebar for its view tree, and the
    // sidebar's host callback invalidates the hosting widget. That callback holds `hosting` by
    // reference, so it must not be called once `hosting` is gone.
    tavit::platform::gtk::HostingWidget hosting([sidebar] { return sidebar->tree(); });
    sidebar->setHost([&hosting](const std::shared_ptr<pv::View>&) { hosting.invalidate(); });
    tavit::platform::gtk::GtkCursorStack cursors(hosting.widget());
    // Asks for a width of at least 320 and, with -1, leaves the height to the layout.
    gtk_widget_set_size_request(hosting.widget(), 320, -1);

    // The task pane: the sidebar becomes the last pane of the window's split view.
    GtkWidget* split = FindNamed(content, "NSSplitView");
    gtk_paned_set_end_child(GTK_PANED(split), hosting.widget());
    // Keeps the divider from being moved so far that the sidebar gets less than the width it asked
    // for.
    gtk_paned_set_shrink_end_child(GTK_PANED(split), FALSE);
    // Held in a local variable, so the pane lives to the end of Run however the model keeps its
    // delegate.
    auto pane = std::make_shared<DemoTaskPane>(hosting.widget());
    model->taskPaneDelegate = pane;
    model->footer.set("Tavit 1.0.0 (demo) · Support ID 01HZYDEMO0000000000000000");
    // Shown only after the sidebar has its place, so the first layout already includes it.
    gtk_window_present(window.get());

    std::printf("\n== The page calls the host API\n");
    // markLoaded does not reach the delegate, so the telemetry it leads to is the sign to wait
    // for. The page calls it last, even after a host call has failed; this check alone does not
    // show that the insertion worked, hence the two checks that follow.
    const bool loaded = RunUntil([&] { return destination->written > 0; }, std::chrono::seconds(120));
    check(loaded, "the page loaded and reported markLoaded; the sidebar's load telemetry was sent");
    for (const auto& call : delegate->calls)
        std::printf("  host API: %s\n", call.c_str());
    check(delegate->insertedIds.size() == 1, "the page inserted one slide through the host API");
    check(deck->tags().Get("TAVIT_EVENT_UUID").has_value(), "the page's tag is in the presentation");

    std::printf("\n== PowerPoint selects the new slide\n");
    // Without an inserted slide there is no front() to read. That case has already been counted as
    // a failure above.
    if (!delegate->insertedIds.empty()) {
        painter.slideId = std::atoi(delegate->insertedIds.front().c_str());
        // Changing the painter's id does not repaint anything by itself.
        gtk_widget_queue_draw(editor);
        // This starts the round trip: the model's new slide id reaches the page as
        // CurrentSlideIdChanged, and the page answers with a lookup through the delegate.
        model->slideId.set(delegate->insertedIds.front());
        // If the new id were 259, the awaited entry would be "getSlideIndexFromSlideId 259". Only
        // the newest call is compared, so the lookup has to be the last one made.
        const std::string asked = "getSlideIndexFromSlideId " + delegate->insertedIds.front();
        check(RunUntil([&] { return !delegate->calls.empty() && delegate->calls.back() == asked; },
                       std::chrono::seconds(30)),
              "the page heard CurrentSlideIdChanged and looked the slide up");
    }
    // Let the page and the window draw what they now show.
    RunUntil([] { return false; }, std::chrono::seconds(1));

    std::printf("\n== Screenshot\n");
    const bool saved = tavit::platform::gtk::save_png(content, screenshot);
    check(saved, "the document window with the sidebar was saved");
    if (saved)
        std::printf("  %s (%d x %d)\n", screenshot.c_str(), gtk_widget_get_width(content),
                    gtk_widget_get_height(content));

    // The sidebar is taken down first, while the pool, the executor and the scope it was given are
    // still open.
    sidebar->dismantle();
    // Nobody turns the main loop from here on: close it first, so that closing the scope waits for nothing.
    decoding.close();
    main.close();
    scope.close();
    // The count is passed with either text; printf ignores it where the text has no placeholder.
    std::printf(failures ? "%d check(s) failed\n" : "All checks passed\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

// Exit codes: 0 for success, 1 for a failed check or a missing display, 2 for wrong arguments.
int main(int argc, char** argv) {
    std::filesystem::path screenshot = "sidebar-demo.png";
    for (int i = 1; i < argc; ++i) {
        // A "--screenshot" at the very end has no file name after it and so falls through to the
        // usage text. If the option is repeated, the last file name wins.
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::printf("usage: tavit-sidebar-demo [--screenshot FILE.png]\n");
            return 2;
        }
    }
    // Comes after the arguments are read, so the usage text appears even without a display, and
    // before Run, which needs GTK for its widgets.
    if (!tavit::platform::gtk::initialize_gtk()) {
        std::fprintf(stderr, "tavit-sidebar-demo: no display (run it under scripts/with-xvfb)\n");
        return 1;
    }
    return Run(screenshot);
}
