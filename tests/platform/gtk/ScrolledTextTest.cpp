// A text that is the whole content of a scroll view, as the renderer draws it by lines: its lines are the
// ones the text system's own wrapping gives (a paragraph longer than the pieces it is shaped in too), a line
// without a break opportunity breaks between characters at the box's width, the scroll view reaches its last
// line (also when sent there before the text is shaped whole, and stays there as it is), and the box's
// outline stays at its edges wherever it is scrolled; the rest of a long text is shaped between turns of
// paced work.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DisplayTest.h"
#include "DrawnLines.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/Turns.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::gtk {
namespace {

constexpr int kBoxWidth = 288;
constexpr int kBoxHeight = 240;
const view::Color kOutline = view::Color::srgb(0xC9, 0xD1, 0xD7);

GtkWidget* named_widget(GtkWidget* widget, const char* name) {
    if (std::string(gtk_widget_get_name(widget)) == name) {
        return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = named_widget(child, name)) {
            return found;
        }
    }
    return nullptr;
}

void settle_box() {
    for (int i = 0; i < 20; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A 288 x 240 box, outlined, scrolling `text` with 8 points of padding, in a window of its own.
class Box {
  public:
    // Settled: shown and shaped whole; else as soon as it is mapped, while the text is still being shaped.
    Box(const std::string& text, const view::Font& font, double spacing, bool settled = true) {
        auto shown = std::make_shared<view::TextView>(text, font, view::Color::grey(0));
        shown->set_identifier("text");
        shown->set_padding(view::Insets::all(8));
        shown->set_line_spacing(spacing);
        shown->set_fills(true, false);
        auto scroll = std::make_shared<view::ScrollView>(shown);
        scroll->set_identifier("box");
        scroll->set_fixed_size({kBoxWidth, kBoxHeight});
        scroll->set_decoration({.border = kOutline, .border_width = 1, .corner_radius = 8});
        root_ = std::make_shared<view::StackView>(view::Axis::vertical);
        root_->add_subview(scroll);
        root_->set_decoration({.fill = view::Color::grey(255)});
        window_ = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
        gtk_window_set_child(GTK_WINDOW(window_), render_view(root_));
        gtk_window_present(GTK_WINDOW(window_));
        tavit::testing::waitUntilInMainContext(
            [&] { return gtk_widget_get_mapped(window_) && gtk_widget_get_height(window_) > 0; },
            "the window to be mapped");
        if (settled) {
            settle_box();
        }
        box_ = named_widget(window_, "box");
        text_ = named_widget(window_, "text");
    }
    ~Box() { gtk_window_destroy(GTK_WINDOW(window_)); }

    GtkWidget* box() const { return box_; }
    GtkWidget* text() const { return text_; }
    GtkAdjustment* scrolled() const { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(box_)); }

  private:
    std::shared_ptr<view::StackView> root_;
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    GtkWidget* text_ = nullptr;
};

// How many lines the text system itself wraps `text` into at `width` pixels (at words, else between
// characters) in the text widget's font.
int lines_of_text_system(GtkWidget* text, const std::string& words, int width) {
    const auto layout = GObjectRef<PangoLayout>::adopt(gtk_widget_create_pango_layout(text, words.c_str()));
    pango_layout_set_width(layout.get(), width * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    return pango_layout_get_line_count(layout.get());
}

// The text widget's font's line, in pixels.
int font_line(GtkWidget* text) {
    PangoContext* context = gtk_widget_get_pango_context(text);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(context, pango_context_get_font_description(context), nullptr);
    const int height = PANGO_PIXELS_CEIL(pango_font_metrics_get_height(metrics));
    pango_font_metrics_unref(metrics);
    return height;
}

// The lines the text holds, from the height it asks for at its width: its 8-point paddings, lines of `line`
// pixels and `spacing` between them.
int lines_in(GtkWidget* text, int line, double spacing) {
    int height = 0;
    gtk_widget_measure(text, GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(text), &height, nullptr, nullptr,
                       nullptr);
    return static_cast<int>(std::lround((height - 16 + spacing) / (line + spacing)));
}

// `piece` repeated to `bytes` or more: a paragraph longer than the pieces the text is shaped in.
std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

TEST(ScrolledText, ItsLinesAreTheOnesTheTextSystemsOwnWrappingGives) {
    TAVIT_REQUIRE_DISPLAY();
    const view::Font fonts[] = {view::Font::system(11, view::FontWeight::regular, true),
                                view::Font::system(13)};
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one short line", "Copy the details"},
        {"words that wrap",
         "The download of the onboarding presentation failed because the service answered "
         "with a status that the app does not accept, after three tries."},
        {"a word longer than the line after a short one",
         "url: https://example.test/" + std::string(120, 'a') + " and more words after it"},
        {"empty lines and a carriage return", "first\n\n\r\nthird line after two empty ones\nlast"},
        {"runs of spaces where the lines end",
         "words   separated   by   three   spaces   each   wrap   where   the   spaces   hang   past   the   "
         "end"},
        {"ideographs",
         "文件夹文件夹文件夹文件夹文件夹文件夹文件夹文件夹文件夹文件夹文件夹文件夹文件夹文件夹"},
        // Longer than a piece: the lines across the places where the pieces were cut are the same.
        {"ten kilobytes of words in one paragraph",
         repeated("The download failed after three tries, with a status the app does not accept. ",
                  10 * 1024)},
        {"ten kilobytes of ideographs in one paragraph", repeated("文件夹", 10 * 1024)},
        {"paragraphs past a piece",
         repeated("a short line\n" + repeated("words and more words ", 600) + "\n", 12 * 1024)},
    };
    for (const view::Font& font : fonts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(font.size));
            const Box box(c.text, font, 0);
            ASSERT_TRUE(box.box() && box.text());
            const int expected = lines_of_text_system(box.text(), c.text, kBoxWidth - 16);
            EXPECT_GE(expected, 1);
            const int line = font_line(box.text());
            EXPECT_EQ(lines_in(box.text(), line, 0), expected);
        }
    }
}

TEST(ScrolledText, AReportWithoutBreakOpportunitiesWrapsAtTheBoxsWidthAndItsOutlineStaysAtTheEdges) {
    TAVIT_REQUIRE_DISPLAY();
    const view::Font font = view::Font::system(11, view::FontWeight::regular, true);
    std::string report = "[Tavit for Mac v1.2.3, instance ID: 0f1e]\n";
    while (report.size() < 64 * 1024) {
        report += "%E6%96%87";
    }
    const Box box(report, font, 4);
    ASSERT_TRUE(box.box() && box.text());
    GtkAdjustment* scrolled = box.scrolled();
    const int line = font_line(box.text());
    // Fixed-width characters: every full line of the long one holds as many as fit in the box's width inside
    // the padding; the first line is the text system's.
    const std::string header = report.substr(0, report.find('\n'));
    const std::string rest = report.substr(report.find('\n') + 1);
    const auto probe =
        GObjectRef<PangoLayout>::adopt(gtk_widget_create_pango_layout(box.text(), "%E6%96%87"));
    PangoRectangle logical{};
    pango_layout_get_extents(probe.get(), nullptr, &logical);
    const double advance = logical.width / 9.0;
    const auto per_line = static_cast<std::size_t>(std::floor((kBoxWidth - 16) * PANGO_SCALE / advance));
    ASSERT_GT(per_line, 10u);
    const int expected = lines_of_text_system(box.text(), header, kBoxWidth - 16) +
                         static_cast<int>((rest.size() + per_line - 1) / per_line);
    const int lines = lines_in(box.text(), line, 4);
    EXPECT_EQ(lines, expected);
    EXPECT_NEAR(gtk_adjustment_get_upper(scrolled), 16 + lines * line + (lines - 1) * 4, 0.5);
    EXPECT_EQ(gtk_adjustment_get_page_size(scrolled), kBoxHeight);

    // Each dump: the text's ink stays inside the padding, and the outline's colour crosses the column just
    // inside the padding's edge at the box's top and bottom rows only, at the top, the middle and the end.
    for (const double at : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(at);
        gtk_adjustment_set_value(scrolled, at * (gtk_adjustment_get_upper(scrolled) - kBoxHeight));
        settle_box();
        const auto texture = render_texture(box.box());
        ASSERT_TRUE(texture);
        ASSERT_EQ(gdk_texture_get_width(texture.get()), kBoxWidth);
        ASSERT_EQ(gdk_texture_get_height(texture.get()), kBoxHeight);
        std::vector<guchar> pixels(static_cast<std::size_t>(kBoxWidth) * kBoxHeight * 4);
        gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(kBoxWidth) * 4);
        const auto pixel = [&](int x, int y) {
            return &pixels[(static_cast<std::size_t>(y) * kBoxWidth + x) * 4];
        };
        const auto is_outline = [&](int x, int y) {
            const guchar* p = pixel(x, y);
            return std::abs(p[2] - 0xC9) <= 8 && std::abs(p[1] - 0xD1) <= 8 && std::abs(p[0] - 0xD7) <= 8;
        };
        std::vector<int> outlined;
        for (int y = 0; y < kBoxHeight; ++y) {
            if (is_outline(7, y)) {
                outlined.push_back(y);
            }
        }
        EXPECT_EQ(outlined, (std::vector<int>{0, kBoxHeight - 1}));
        // Ink (dark) only between the paddings, in a line wherever it is scrolled: the box's rows hold the
        // lines of a full page (a line and its spacing are 17 pixels or so, the box 240).
        int lines = 0;
        bool in_line = false;
        for (int y = 1; y < kBoxHeight - 1; ++y) {
            bool inked = false;
            for (int x = 1; x < kBoxWidth - 1; ++x) {
                const guchar* p = pixel(x, y);
                // Opaque only: outside the rounded corners the box draws nothing.
                if (p[3] == 255 && p[0] + p[1] + p[2] < 3 * 96) {
                    inked = true;
                    EXPECT_TRUE(x >= 8 && x < kBoxWidth - 8) << "ink at " << x << "," << y;
                }
            }
            lines += inked && !in_line ? 1 : 0;
            in_line = inked;
        }
        EXPECT_GE(lines, 12);
    }
}

// A report of short log lines, a paragraph each, of `bytes` or more.
std::string log_report(std::size_t bytes) {
    std::string text = "[Tavit for Mac v1.2.3, instance ID: 0f1e]\n";
    for (int line = 0; text.size() < bytes; ++line) {
        text.append("2026-12-17 06:00:10.123 +0000 [info] installer: retrying the download, attempt ")
            .append(std::to_string(line))
            .append("\n");
    }
    return text;
}

TEST(ScrolledText, SentToTheEndAsItOpensTheViewReachesTheLastLineAndStaysThereAsTheTextIsShaped) {
    TAVIT_REQUIRE_DISPLAY();
    const view::Font font = view::Font::system(11, view::FontWeight::regular, true);
    const struct {
        const char* name;
        // Sends the view towards its end as soon as the box is mapped; `upper` is the whole text's.
        void (*send)(GtkWidget* box, GtkAdjustment* scrolled, double upper);
    } moves[] = {
        {"End",
         [](GtkWidget* box, GtkAdjustment*, double) {
             gboolean handled = FALSE;
             g_signal_emit_by_name(box, "scroll-child", GTK_SCROLL_END, FALSE, &handled);
         }},
        {"Page Down onto the end",
         [](GtkWidget* box, GtkAdjustment* scrolled, double) {
             gtk_adjustment_set_value(scrolled, gtk_adjustment_get_upper(scrolled) -
                                                    gtk_adjustment_get_page_size(scrolled) -
                                                    gtk_adjustment_get_page_increment(scrolled) / 2);
             gboolean handled = FALSE;
             g_signal_emit_by_name(box, "scroll-child", GTK_SCROLL_PAGE_FORWARD, FALSE, &handled);
         }},
        {"the scroll bar to its end",
         [](GtkWidget*, GtkAdjustment* scrolled, double) {
             gtk_adjustment_set_value(scrolled, gtk_adjustment_get_upper(scrolled));
         }},
        // As an animated move does, steps down to the end the text had when it started, however the text's
        // height has changed meanwhile (the toolkit's own animation takes a frame or several, as it happens).
        {"an animated move's steps",
         [](GtkWidget*, GtkAdjustment* scrolled, double upper) {
             const double end = gtk_adjustment_get_upper(scrolled) - gtk_adjustment_get_page_size(scrolled);
             gtk_adjustment_set_value(scrolled, end - 1000);
             tavit::testing::waitUntilInMainContext(
                 [&] { return gtk_adjustment_get_upper(scrolled) == upper; },
                 "the text's height to be the whole text's");
             gtk_adjustment_set_value(scrolled, end);
         }},
    };
    // Reports of 64 and 128 KB; the last one's first piece makes fewer lines per byte than the rest, so that
    // its height is estimated short and grows as it is shaped.
    const struct {
        const char* name;
        std::string text;
    } reports[] = {
        {"64 KB", log_report(64 * 1024)},
        {"128 KB", log_report(128 * 1024)},
        {"128 KB after a long paragraph",
         repeated("The download failed after three tries, and again. ", 48 * 1024) + "\n" +
             repeated("short\n", 80 * 1024)},
    };
    for (const auto& [name, report] : reports) {
        // The whole text's height, from the text system's own lines of the report in the first box.
        double upper = 0;
        for (const auto& move : moves) {
            SCOPED_TRACE(std::string(move.name) + " in " + name);
            const Box box(report, font, 4, false);
            ASSERT_TRUE(box.box() && box.text());
            GtkAdjustment* scrolled = box.scrolled();
            if (upper == 0) {
                const int line = font_line(box.text());
                const auto layout =
                    GObjectRef<PangoLayout>::adopt(gtk_widget_create_pango_layout(box.text(), nullptr));
                pango_layout_set_text(layout.get(), report.data(), static_cast<int>(report.size()));
                pango_layout_set_width(layout.get(), (kBoxWidth - 16) * PANGO_SCALE);
                pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
                // The report ends with a line feed: its last, empty line is a line of the text too.
                const int lines = pango_layout_get_line_count(layout.get());
                upper = 16 + lines * line + (lines - 1) * 4;
            }
            const double upper_then = gtk_adjustment_get_upper(scrolled);
            move.send(box.box(), scrolled, upper);
            tavit::testing::waitUntilInMainContext(
                [&] {
                    return gtk_adjustment_get_upper(scrolled) == upper &&
                           gtk_adjustment_get_value(scrolled) == upper - kBoxHeight;
                },
                "the view at the end of the whole text");
            std::printf("%s in %s: the end moved by %.0f pixels once it was asked for\n", move.name, name,
                        upper - upper_then);
            settle_box();
            EXPECT_EQ(gtk_adjustment_get_upper(scrolled), upper);
            EXPECT_EQ(gtk_adjustment_get_value(scrolled), upper - kBoxHeight);
        }
    }
}

// A report whose lines hold tabs: every line's ink stays inside the box's padding, page by page from the top
// to the end, as a tab is drawn from the start of the line it stands on.
// Work of the main loop cut into turns below the redraw (the main executor's paced queue): `steps` turns.
async::Task<void> turnsOfPacedWork(int steps, int* done) {
    async::TurnBudget turns(std::chrono::nanoseconds(0));
    for (int i = 0; i < steps; ++i) {
        co_await turns.pace();
        ++*done;
    }
}

// The rest of a long text is shaped while work of the main loop cut into paced turns goes on, not once that
// work has ended: the whole text's height is known before the paced work has had all its turns.
TEST(ScrolledText, TheRestOfALongTextIsShapedBetweenTurnsOfPacedWork) {
    TAVIT_REQUIRE_DISPLAY();
    const view::Font font = view::Font::system(11, view::FontWeight::regular, true);
    const std::string report = log_report(128 * 1024);
    constexpr int kSteps = 200'000;
    int done = 0;
    async::GlibMainExecutor main;
    async::AsyncScope scope("paced work");
    scope.spawn(main, turnsOfPacedWork(kSteps, &done));
    tavit::testing::waitUntilInMainContext([&] { return done > 0; }, "the paced work's first turn");
    const Box box(report, font, 4, false);
    ASSERT_TRUE(box.box() && box.text());
    const int line = font_line(box.text());
    const auto layout = GObjectRef<PangoLayout>::adopt(gtk_widget_create_pango_layout(box.text(), nullptr));
    pango_layout_set_text(layout.get(), report.data(), static_cast<int>(report.size()));
    pango_layout_set_width(layout.get(), (kBoxWidth - 16) * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    const int lines = pango_layout_get_line_count(layout.get());
    const double upper = 16 + lines * line + (lines - 1) * 4;
    tavit::testing::waitUntilInMainContext([&] { return gtk_adjustment_get_upper(box.scrolled()) == upper; },
                                           "the whole text shaped");
    EXPECT_LT(done, kSteps) << "the text was shaped only once the paced work had ended";
    main.close();
    scope.close();
}

TEST(ScrolledText, LinesWithTabsStayInsideTheBox) {
    TAVIT_REQUIRE_DISPLAY();
    const view::Font font = view::Font::system(11, view::FontWeight::regular, true);
    // Fields of unbroken text between tabs: a line breaks inside a field, at the box's width, so lines reach
    // its edge wherever their tabs stand.
    std::string report = "[Tavit for Mac v1.2.3, instance ID: 0f1e]\n";
    for (int line = 0; report.size() < 8 * 1024; ++line) {
        report += std::string(1 + line % 5, 'k') + "\t" + repeated("%E6%96%87", 20 + line % 9) + "\tv" +
                  std::to_string(line) + "\t" + repeated("%C3%A9", 9 + line % 4) + "\n";
    }
    const Box box(report, font, 4);
    ASSERT_TRUE(box.box() && box.text());
    GtkAdjustment* scrolled = box.scrolled();
    const double end = gtk_adjustment_get_upper(scrolled) - kBoxHeight;
    int inked = 0;
    int outside = 0;
    for (double at = 0; at < end + kBoxHeight - 16; at += kBoxHeight - 16) {
        gtk_adjustment_set_value(scrolled, std::min(at, end));
        settle_box();
        const auto texture = render_texture(box.box());
        ASSERT_TRUE(texture);
        std::vector<guchar> pixels(static_cast<std::size_t>(kBoxWidth) * kBoxHeight * 4);
        gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(kBoxWidth) * 4);
        for (int y = 1; y < kBoxHeight - 1; ++y) {
            for (int x = 1; x < kBoxWidth - 1; ++x) {
                const guchar* p = &pixels[(static_cast<std::size_t>(y) * kBoxWidth + x) * 4];
                if (p[3] == 255 && p[0] + p[1] + p[2] < 3 * 96) {
                    ++inked;
                    outside += x >= 8 && x < kBoxWidth - 8 ? 0 : 1;
                }
            }
        }
    }
    EXPECT_GT(inked, 0);
    EXPECT_EQ(outside, 0) << "inked pixels outside the padding";
}

// Presses `keyval` with `modifiers` on `widget` as the toolkit dispatches it there: the first of its
// shortcuts for those keys, those that capture the key first, then the rest. False when none handles it.
bool press(GtkWidget* widget, guint keyval, GdkModifierType modifiers) {
    const auto controllers = GObjectRef<GListModel>::adopt(gtk_widget_observe_controllers(widget));
    for (const GtkPropagationPhase phase : {GTK_PHASE_CAPTURE, GTK_PHASE_BUBBLE}) {
        for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
            const auto controller =
                GObjectRef<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
            if (!GTK_IS_SHORTCUT_CONTROLLER(controller.get()) ||
                gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller.get())) != phase) {
                continue;
            }
            GListModel* shortcuts = G_LIST_MODEL(controller.get());
            for (guint j = 0; j < g_list_model_get_n_items(shortcuts); ++j) {
                const auto shortcut =
                    GObjectRef<GtkShortcut>::adopt(GTK_SHORTCUT(g_list_model_get_item(shortcuts, j)));
                GtkShortcutTrigger* trigger = gtk_shortcut_get_trigger(shortcut.get());
                if (GTK_IS_KEYVAL_TRIGGER(trigger) &&
                    gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)) == keyval &&
                    gtk_keyval_trigger_get_modifiers(GTK_KEYVAL_TRIGGER(trigger)) == modifiers &&
                    gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut.get()),
                                                 GTK_SHORTCUT_ACTION_EXCLUSIVE, widget,
                                                 gtk_shortcut_get_arguments(shortcut.get()))) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Ctrl+End and Ctrl+Home take the view to the text's end and start, as End and Home do, as in a desktop
// text view.
TEST(ScrolledText, CtrlEndAndCtrlHomeGoToTheEndAndTheStartOfTheText) {
    TAVIT_REQUIRE_DISPLAY();
    const view::Font font = view::Font::system(11, view::FontWeight::regular, true);
    const Box box(log_report(64 * 1024), font, 4);
    ASSERT_TRUE(box.box() && box.text());
    GtkAdjustment* scrolled = box.scrolled();
    for (const GdkModifierType modifiers : {GDK_CONTROL_MASK, GdkModifierType(0)}) {
        SCOPED_TRACE(modifiers == 0 ? "End, Home" : "Ctrl+End, Ctrl+Home");
        ASSERT_TRUE(press(box.box(), GDK_KEY_End, modifiers));
        tavit::testing::waitUntilInMainContext(
            [&] {
                return gtk_adjustment_get_value(scrolled) > 0 &&
                       gtk_adjustment_get_value(scrolled) ==
                           gtk_adjustment_get_upper(scrolled) - gtk_adjustment_get_page_size(scrolled);
            },
            "the view at the end of the text");
        settle_box();
        EXPECT_EQ(gtk_adjustment_get_value(scrolled),
                  gtk_adjustment_get_upper(scrolled) - gtk_adjustment_get_page_size(scrolled));
        ASSERT_TRUE(press(box.box(), GDK_KEY_Home, modifiers));
        tavit::testing::waitUntilInMainContext([&] { return gtk_adjustment_get_value(scrolled) == 0; },
                                               "the view at the start of the text");
    }
}

}  // namespace
}  // namespace tavit::platform::gtk
