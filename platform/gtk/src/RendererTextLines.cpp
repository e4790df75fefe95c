// A text that is the whole content of a scroll view, drawn by lines as the scroll view shows them: a widget
// of its own that is the scroll view's scrollable, so that a text of any length, with or without places to
// break it, opens at once and scrolls smoothly.
//
// The toolkit's label lays a text out as one layout for every width it is asked about, and the text system
// breaks a long line without break opportunities in time that grows with the square of its length (tens of
// seconds for ten kilobytes). Here the text is shaped once, from its start, in pieces of a few kilobytes,
// each as one unwrapped line, which takes time in proportion to its length; its lines are then found for the
// width the widget has from the widths of its characters: at a break opportunity when one lies on the line,
// else between two characters (inside a word, as a word that is wider than the line breaks). Only the lines
// in sight are laid out and drawn, each as a short layout of its own.
//
// The first frame waits for no more than the lines it shows: the pieces up to them are shaped when they are
// drawn, the rest while the main loop is idle, one piece at a time below drawing and layout; until then the
// height of what is not yet shaped (and so the scroll bar's extent) is estimated from the lines the shaped
// bytes made, and made exact as the pieces come.
//
// The text drawn is the shaped text's own (valid UTF-8 made once from the view's bytes), and every line is
// laid out from its offsets into it. A view that shows the text's end keeps showing it while the height
// changes: whether it got there by a direct move or by an animated one (End, Page Down), which aims at the
// end the text had when it started and so, when the estimate grows meanwhile, arrives at one of the ends it
// had since; a view at the end shapes the rest at once, so that its end is the text's.
//
// The look is the label's: the text's font and colour (its CSS), its padding inside the scrolled area (the
// padding scrolls with the text), and its line spacing between lines only, each line as high as the font's
// line plus the spacing.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Renderer.h"
#include "tavit/gtk/ShapedText.h"

namespace tavit::platform::gtk::renderer::text_lines {

struct Lines {
    std::string text;
    view::Font font{"", 13, view::FontWeight::regular, false};
    view::Alignment alignment = view::Alignment::leading;
    double spacing = 0;
    view::Insets padding;

    // Made when the widget is first measured or drawn, and again when the text or its font changes.
    std::unique_ptr<ShapedText> shaped;
    // The font's line, in pixels.
    int line_height = 0;
    // Shapes the rest while the main loop is idle.
    guint idle = 0;
    // Whether the view shows the text's end; the value it was last at; the ends it had since the text was
    // set, until a move up (an animated move towards the end arrives at the end it had when it started).
    bool at_end = false;
    double last_value = 0;
    std::vector<double> former_ends;

    GObjectRef<GtkAdjustment> hadjustment;
    GObjectRef<GtkAdjustment> vadjustment;
    SignalConnection vchanged;
    GtkScrollablePolicy hpolicy = GTK_SCROLL_MINIMUM;
    GtkScrollablePolicy vpolicy = GTK_SCROLL_MINIMUM;
};

}  // namespace tavit::platform::gtk::renderer::text_lines

using tavit::platform::gtk::renderer::text_lines::Lines;

struct _TavitTextLines {
    GtkWidget parent_instance;
    Lines* lines;
};

G_DECLARE_FINAL_TYPE(TavitTextLines, tavit_text_lines, TAVIT, TEXT_LINES, GtkWidget)

static void tavit_text_lines_init(TavitTextLines* self);
static void tavit_text_lines_class_init(TavitTextLinesClass* klass);
static gpointer tavit_text_lines_parent_class = nullptr;

// The type is registered under a name of its own each time this code is loaded. The add-in's library, which
// holds it, may be unloaded and loaded again in one process, and the type system keeps a type, with the class
// functions of the code that registered it, for as long as the process lives: a second load never takes the
// first load's type (whose functions are gone with it), nor fails to register its own under a taken name.
GType tavit_text_lines_get_type() {
    static const GType type = [] {
        std::string name = "TavitTextLines";
        for (int load = 2; g_type_from_name(name.c_str()) != 0; ++load) {
            name = "TavitTextLines" + std::to_string(load);
        }
        const GType registered = g_type_register_static_simple(
            GTK_TYPE_WIDGET, g_intern_string(name.c_str()), sizeof(TavitTextLinesClass),
            [](gpointer klass, gpointer) {
                tavit_text_lines_parent_class = g_type_class_peek_parent(klass);
                tavit_text_lines_class_init(static_cast<TavitTextLinesClass*>(klass));
            },
            sizeof(TavitTextLines),
            [](GTypeInstance* instance, gpointer) {
                tavit_text_lines_init(reinterpret_cast<TavitTextLines*>(instance));
            },
            G_TYPE_FLAG_FINAL);
        const GInterfaceInfo scrollable{nullptr, nullptr, nullptr};
        g_type_add_interface_static(registered, GTK_TYPE_SCROLLABLE, &scrollable);
        return registered;
    }();
    return type;
}

namespace tavit::platform::gtk::renderer::text_lines {

enum Property { kHadjustment = 1, kVadjustment, kHscrollPolicy, kVscrollPolicy };

Lines& lines_of(GtkWidget* widget) {
    return *TAVIT_TEXT_LINES(widget)->lines;
}

int pixels(double points) {
    return static_cast<int>(std::lround(points));
}

// The distance from one line's top to the next one's.
int step(const Lines& lines) {
    return lines.line_height + pixels(lines.spacing);
}

FontDescriptionPtr description_for(GtkWidget* widget, const Lines& lines) {
    return font_description(lines.font, gtk_widget_get_pango_context(widget));
}

bool shaped_whole(const Lines& lines) {
    return lines.shaped && lines.shaped->shaped_whole();
}

void shape_piece(GtkWidget* widget, Lines& lines) {
    lines.shaped->shape_piece(gtk_widget_get_pango_context(widget), description_for(widget, lines).get());
}

void wrap(Lines& lines, int width) {
    lines.shaped->wrap(width);
}

int content_height(const Lines& lines) {
    const int count =
        lines.shaped ? static_cast<int>(lines.shaped->lines().size() + lines.shaped->estimated()) : 0;
    return pixels(lines.padding.top) + count * lines.line_height +
           std::max(0, count - 1) * pixels(lines.spacing) + pixels(lines.padding.bottom);
}

int inner_width(const Lines& lines, int width) {
    return std::max(1, width - pixels(lines.padding.leading) - pixels(lines.padding.trailing)) * PANGO_SCALE;
}

gboolean shape_when_idle(gpointer data);

// Ready to measure and draw: split, its first piece shaped (the start of the text, and a mean width to
// estimate the rest with), and the rest shaped while the main loop is idle.
void prepare(GtkWidget* widget, Lines& lines) {
    if (lines.shaped) {
        return;
    }
    lines.shaped = std::make_unique<ShapedText>(lines.text);
    {
        PangoContext* context = gtk_widget_get_pango_context(widget);
        const FontDescriptionPtr description = description_for(widget, lines);
        PangoFontMetrics* metrics = pango_context_get_metrics(context, description.get(), nullptr);
        lines.line_height = PANGO_PIXELS_CEIL(pango_font_metrics_get_height(metrics));
        pango_font_metrics_unref(metrics);
    }
    shape_piece(widget, lines);
    if (!shaped_whole(lines) && lines.idle == 0) {
        // Below drawing and layout: a frame is never held back by more than one piece; above paced work.
        lines.idle = g_idle_add_full(kViewFollowUpPriority, shape_when_idle, widget, nullptr);
    }
}

void stop_shaping(Lines& lines) {
    if (lines.idle != 0) {
        g_source_remove(lines.idle);
        lines.idle = 0;
    }
}

// One more piece; the widget is laid out again when the estimate of its height changed.
gboolean shape_when_idle(gpointer data) {
    auto* widget = static_cast<GtkWidget*>(data);
    Lines& lines = lines_of(widget);
    const int before = content_height(lines);
    shape_piece(widget, lines);
    const int width = gtk_widget_get_width(widget);
    if (width > 0) {
        wrap(lines, inner_width(lines, width));
        if (content_height(lines) != before) {
            gtk_widget_queue_resize(widget);
        }
    }
    if (shaped_whole(lines)) {
        lines.idle = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void configure(GtkWidget* widget) {
    Lines& lines = lines_of(widget);
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    if (lines.vadjustment) {
        GtkAdjustment* adjustment = lines.vadjustment.get();
        const double upper = std::max(content_height(lines), height);
        const double end = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
        if (end > 0 && end != upper - height &&
            std::find(lines.former_ends.begin(), lines.former_ends.end(), end) == lines.former_ends.end()) {
            lines.former_ends.push_back(end);
        }
        const double value = lines.at_end
                                 ? upper - height
                                 : std::clamp(gtk_adjustment_get_value(adjustment), 0.0, upper - height);
        gtk_adjustment_configure(adjustment, value, 0, upper, step(lines), height * 0.9, height);
        if (lines.at_end) {
            // A direct move, which ends an animated one that still aims at an end the text had before.
            gtk_adjustment_set_value(adjustment, upper - height);
        }
    }
    if (lines.hadjustment) {
        gtk_adjustment_configure(lines.hadjustment.get(), 0, 0, width, width * 0.1, width * 0.9, width);
    }
}

// At the end (the present one, past it, or one the text had before, reached moving down): the view keeps to
// the end, laid out again to reach the present one. Moving up leaves it.
void value_changed(GtkAdjustment* adjustment, gpointer data) {
    auto* widget = GTK_WIDGET(data);
    Lines& lines = lines_of(widget);
    const double value = gtk_adjustment_get_value(adjustment);
    const double upper = gtk_adjustment_get_upper(adjustment);
    const double page = gtk_adjustment_get_page_size(adjustment);
    const bool down = value > lines.last_value;
    lines.last_value = value;
    const auto reached = [value](double end) { return std::abs(value - end) < 0.5; };
    if (upper > page && value >= upper - page - 0.5) {
        lines.at_end = true;
        if (value > upper - page) {
            // Past it: an animated move whose end was further than the text's turned out to be.
            gtk_widget_queue_allocate(widget);
        }
    } else if (down && std::any_of(lines.former_ends.begin(), lines.former_ends.end(), reached)) {
        lines.at_end = true;
        lines.former_ends.clear();
        gtk_widget_queue_allocate(widget);
    } else if (!down) {
        lines.at_end = false;
        lines.former_ends.clear();
    }
    gtk_widget_queue_draw(widget);
}

void set_vadjustment(GtkWidget* widget, GtkAdjustment* adjustment) {
    Lines& lines = lines_of(widget);
    if (adjustment == nullptr) {
        adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
    }
    if (lines.vadjustment.get() == adjustment) {
        return;
    }
    lines.vchanged.disconnect();
    lines.vadjustment = GObjectRef<GtkAdjustment>::sink(adjustment);
    lines.vchanged =
        SignalConnection::connect(adjustment, "value-changed", G_CALLBACK(value_changed), widget);
    configure(widget);
}

void set_hadjustment(GtkWidget* widget, GtkAdjustment* adjustment) {
    Lines& lines = lines_of(widget);
    if (adjustment == nullptr) {
        adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
    }
    lines.hadjustment = GObjectRef<GtkAdjustment>::sink(adjustment);
    configure(widget);
}

}  // namespace tavit::platform::gtk::renderer::text_lines

namespace tl = tavit::platform::gtk::renderer::text_lines;

static void tavit_text_lines_init(TavitTextLines* self) {
    self->lines = new Lines();
    gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
}

static void tavit_text_lines_dispose(GObject* object) {
    Lines& state = *TAVIT_TEXT_LINES(object)->lines;
    tl::stop_shaping(state);
    state.vchanged.disconnect();
    state.vadjustment = {};
    state.hadjustment = {};
    G_OBJECT_CLASS(tavit_text_lines_parent_class)->dispose(object);
}

static void tavit_text_lines_finalize(GObject* object) {
    delete TAVIT_TEXT_LINES(object)->lines;
    G_OBJECT_CLASS(tavit_text_lines_parent_class)->finalize(object);
}

static void tavit_text_lines_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    GtkWidget* widget = GTK_WIDGET(object);
    Lines& state = *TAVIT_TEXT_LINES(object)->lines;
    switch (id) {
        case tl::kHadjustment:
            tl::set_hadjustment(widget, GTK_ADJUSTMENT(g_value_get_object(value)));
            break;
        case tl::kVadjustment:
            tl::set_vadjustment(widget, GTK_ADJUSTMENT(g_value_get_object(value)));
            break;
        case tl::kHscrollPolicy:
            state.hpolicy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
            break;
        case tl::kVscrollPolicy:
            state.vpolicy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

static void tavit_text_lines_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    const Lines& state = *TAVIT_TEXT_LINES(object)->lines;
    switch (id) {
        case tl::kHadjustment:
            g_value_set_object(value, state.hadjustment.get());
            break;
        case tl::kVadjustment:
            g_value_set_object(value, state.vadjustment.get());
            break;
        case tl::kHscrollPolicy:
            g_value_set_enum(value, state.hpolicy);
            break;
        case tl::kVscrollPolicy:
            g_value_set_enum(value, state.vpolicy);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// As wide as its padding (the text wraps at any width); as high as its lines at the width it is offered.
static void tavit_text_lines_measure(GtkWidget* widget, GtkOrientation orientation, int for_size,
                                     int* minimum, int* natural, int* minimum_baseline,
                                     int* natural_baseline) {
    Lines& state = tl::lines_of(widget);
    *minimum_baseline = *natural_baseline = -1;
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        *minimum = *natural = tl::pixels(state.padding.leading) + tl::pixels(state.padding.trailing);
        return;
    }
    tl::prepare(widget, state);
    // Without a width to wrap at yet: the width it was given last, else one line's height.
    const int width = for_size >= 0 ? for_size : gtk_widget_get_width(widget);
    if (width <= 0) {
        *minimum = *natural =
            tl::pixels(state.padding.top) + state.line_height + tl::pixels(state.padding.bottom);
        return;
    }
    tl::wrap(state, tl::inner_width(state, width));
    *minimum = *natural = tl::content_height(state);
}

// Its height depends on its width.
static GtkSizeRequestMode tavit_text_lines_request_mode(GtkWidget*) {
    return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

static void tavit_text_lines_size_allocate(GtkWidget* widget, int width, int, int) {
    Lines& state = tl::lines_of(widget);
    tl::prepare(widget, state);
    tl::wrap(state, tl::inner_width(state, width));
    tl::configure(widget);
}

// The lines in sight, each laid out on its own.
static void tavit_text_lines_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    Lines& state = tl::lines_of(widget);
    tl::prepare(widget, state);
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    const int inner = tl::inner_width(state, width);
    tl::wrap(state, inner);
    const double offset = state.vadjustment ? gtk_adjustment_get_value(state.vadjustment.get()) : 0;
    const int top = tl::pixels(state.padding.top);
    const int line_step = std::max(1, tl::step(state));
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor((offset - top) / line_step)));
    const auto last = static_cast<std::size_t>(std::max(0.0, std::ceil((offset + height - top) / line_step)));
    // The lines in sight are final ones: what is not yet shaped up to them is shaped now; all of it when the
    // view shows the end.
    if (!tl::shaped_whole(state) && (state.at_end || state.shaped->lines().size() <= last)) {
        const int before = tl::content_height(state);
        while (!tl::shaped_whole(state) && (state.at_end || state.shaped->lines().size() <= last)) {
            tl::shape_piece(widget, state);
            tl::wrap(state, inner);
        }
        if (tl::content_height(state) != before) {
            gtk_widget_queue_resize(widget);
        }
    }
    GdkRGBA color{0, 0, 0, 1};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(widget), &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const tavit::platform::gtk::renderer::FontDescriptionPtr description = tl::description_for(widget, state);
    const auto layout = tavit::platform::gtk::GObjectRef<PangoLayout>::adopt(
        pango_layout_new(gtk_widget_get_pango_context(widget)));
    pango_layout_set_font_description(layout.get(), description.get());
    state.shaped->set_tabs(layout.get());
    const std::vector<tavit::platform::gtk::ShapedText::Line>& lines = state.shaped->lines();
    const std::string& shown = state.shaped->text();
    for (std::size_t i = first; i < lines.size() && i <= last; ++i) {
        const auto& line = lines[i];
        pango_layout_set_text(layout.get(), shown.data() + line.begin,
                              static_cast<int>(line.end - line.begin));
        const double room = static_cast<double>(inner - line.width) / PANGO_SCALE;
        const double shift = state.alignment == tavit::platform::view::Alignment::center     ? room / 2
                             : state.alignment == tavit::platform::view::Alignment::trailing ? room
                                                                                             : 0;
        graphene_point_t at;
        graphene_point_init(&at, static_cast<float>(tl::pixels(state.padding.leading) + std::max(0.0, shift)),
                            static_cast<float>(top + static_cast<double>(i) * line_step - offset));
        gtk_snapshot_save(snapshot);
        gtk_snapshot_translate(snapshot, &at);
        gtk_snapshot_append_layout(snapshot, layout.get(), &color);
        gtk_snapshot_restore(snapshot);
    }
}

static void tavit_text_lines_class_init(TavitTextLinesClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->dispose = tavit_text_lines_dispose;
    object->finalize = tavit_text_lines_finalize;
    object->set_property = tavit_text_lines_set_property;
    object->get_property = tavit_text_lines_get_property;
    g_object_class_override_property(object, tl::kHadjustment, "hadjustment");
    g_object_class_override_property(object, tl::kVadjustment, "vadjustment");
    g_object_class_override_property(object, tl::kHscrollPolicy, "hscroll-policy");
    g_object_class_override_property(object, tl::kVscrollPolicy, "vscroll-policy");
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
    widget->measure = tavit_text_lines_measure;
    widget->get_request_mode = tavit_text_lines_request_mode;
    widget->size_allocate = tavit_text_lines_size_allocate;
    widget->snapshot = tavit_text_lines_snapshot;
}

namespace tavit::platform::gtk::renderer {

using text_lines::lines_of;

bool is_text_lines(GtkWidget* widget) {
    return TAVIT_IS_TEXT_LINES(widget);
}

// The text's words, font, colour and alignment on its widget: when it is drawn and each time it changes.
void show_text_lines(GtkWidget* widget, const view::TextView& text) {
    Lines& state = lines_of(widget);
    if (!state.shaped || state.text != text.text() || !(state.font == text.font()) ||
        state.spacing != text.line_spacing()) {
        state.text = text.text();
        state.font = text.font();
        state.spacing = text.line_spacing();
        state.shaped.reset();
        state.at_end = false;
        state.former_ends.clear();
        text_lines::stop_shaping(state);
        gtk_widget_queue_resize(widget);
    }
    state.alignment = text.alignment();
    std::string css = font_css(text.font());
    if (const std::string color = css_color(text.color()); !color.empty()) {
        css.append("color: ").append(color).append(";");
    }
    apply_css(widget, css);
    gtk_widget_queue_draw(widget);
}

// The padding lies inside the scrolled area, around the lines: it scrolls with them.
void pad_text_lines(GtkWidget* widget, const view::Insets& padding) {
    Lines& state = lines_of(widget);
    if (state.padding != padding) {
        state.padding = padding;
        gtk_widget_queue_resize(widget);
    }
}

GtkWidget* render_text_lines(const view::TextView& text) {
    GtkWidget* widget = GTK_WIDGET(g_object_new(tavit_text_lines_get_type(), nullptr));
    show_text_lines(widget, text);
    return widget;
}

}  // namespace tavit::platform::gtk::renderer
