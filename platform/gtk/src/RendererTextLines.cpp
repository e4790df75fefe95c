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
// height of what is not yet shaped (and so the scroll bar's extent) is estimated from the shaped characters'
// mean width, and made exact as the pieces come.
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

namespace tavit::platform::gtk::renderer::text_lines {

// One paragraph (the text between two line feeds), shaped piece by piece from its start: where each shaped
// character starts in the text, how wide it is, and where the text may be broken before it.
struct Paragraph {
    std::size_t begin = 0;
    std::size_t end = 0;
    // All of its characters, shaped or not.
    std::size_t characters = 0;
    // Per shaped character, and one more entry for where the shaped part ends: the character's byte in the
    // text.
    std::vector<std::size_t> bytes;
    // Per shaped character, in Pango units.
    std::vector<int> widths;
    // Per shaped character: a line may start before it at a break opportunity (`word`), between two
    // characters (`character`), or not at all; whether it is white space, which may hang past the line's end.
    std::vector<std::uint8_t> flags;
    // The flags of the first character not yet shaped, as the piece before it found them.
    std::uint8_t next_flags = 0;
};

enum : std::uint8_t { kWordBreak = 1, kCharacterBreak = 2, kWhite = 4 };

struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    int width = 0;
};

struct Lines {
    std::string text;
    view::Font font{"", 13, view::FontWeight::regular, false};
    view::Alignment alignment = view::Alignment::leading;
    double spacing = 0;
    view::Insets padding;

    // Split into paragraphs (the text is then shaped from its start, a piece at a time).
    bool split = false;
    std::vector<Paragraph> paragraphs;
    // The first paragraph not yet shaped whole.
    std::size_t shaping = 0;
    // The shaped characters and their widths in all, for an estimate of the lines of what is not yet shaped.
    std::size_t shaped_characters = 0;
    long long shaped_width = 0;
    // The font's line, in pixels.
    int line_height = 0;
    // Shapes the rest while the main loop is idle.
    guint idle = 0;

    int wrapped_for = -1;
    // The lines of the shaped text that are final; then how many more the rest will make, as estimated.
    std::vector<Line> lines;
    std::size_t estimated = 0;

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
G_DEFINE_TYPE_WITH_CODE(TavitTextLines, tavit_text_lines, GTK_TYPE_WIDGET,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, nullptr))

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

// A piece is shaped as one unwrapped line of at most this many bytes; its last characters are shaped again
// with the next piece, from the place where it was cut.
constexpr std::size_t kPieceBytes = 4096;

bool shaped_whole(const Lines& lines) {
    return lines.split && lines.shaping >= lines.paragraphs.size();
}

// The text's paragraphs, none shaped yet, and the font's line.
void split(GtkWidget* widget, Lines& lines) {
    if (lines.split) {
        return;
    }
    lines.split = true;
    lines.paragraphs.clear();
    lines.shaping = 0;
    lines.shaped_characters = 0;
    lines.shaped_width = 0;
    lines.wrapped_for = -1;
    {
        PangoContext* context = gtk_widget_get_pango_context(widget);
        const FontDescriptionPtr description = description_for(widget, lines);
        const auto metrics_of = pango_context_get_metrics(context, description.get(), nullptr);
        lines.line_height = PANGO_PIXELS_CEIL(pango_font_metrics_get_height(metrics_of));
        pango_font_metrics_unref(metrics_of);
    }
    const std::string& text = lines.text;
    std::size_t begin = 0;
    while (true) {
        std::size_t end = text.find('\n', begin);
        const bool last = end == std::string::npos;
        if (last) {
            end = text.size();
        }
        Paragraph paragraph;
        paragraph.begin = begin;
        // A carriage return before the line feed ends the line too.
        paragraph.end = end > begin && text[end - 1] == '\r' ? end - 1 : end;
        paragraph.characters = static_cast<std::size_t>(g_utf8_strlen(
            text.data() + paragraph.begin, static_cast<gssize>(paragraph.end - paragraph.begin)));
        paragraph.bytes.push_back(paragraph.begin);
        lines.paragraphs.push_back(std::move(paragraph));
        if (last) {
            break;
        }
        begin = end + 1;
    }
}

// Shapes the next piece of the first paragraph not yet shaped whole: up to kPieceBytes as one unwrapped
// line, kept up to its last break opportunity (else its last place between two characters), so that the
// characters on either side of the cut are shaped and broken with the text around them.
void shape_piece(GtkWidget* widget, Lines& lines) {
    if (shaped_whole(lines)) {
        return;
    }
    Paragraph& paragraph = lines.paragraphs[lines.shaping];
    const std::string& text = lines.text;
    const std::size_t from = paragraph.bytes.back();
    std::size_t to = paragraph.end;
    if (to - from > kPieceBytes) {
        // Back to the start of a character.
        to = static_cast<std::size_t>(
            g_utf8_find_prev_char(text.data() + from, text.data() + from + kPieceBytes + 1) - text.data());
    }
    const bool rest = to == paragraph.end;
    const char* start = text.data() + from;
    const auto layout =
        GObjectRef<PangoLayout>::adopt(pango_layout_new(gtk_widget_get_pango_context(widget)));
    const FontDescriptionPtr description = description_for(widget, lines);
    pango_layout_set_font_description(layout.get(), description.get());
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), start, static_cast<int>(to - from));
    int count = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout.get(), &count);
    const std::size_t characters = count > 0 ? static_cast<std::size_t>(count - 1) : 0;
    const auto flags_at = [attributes](std::size_t i) {
        return static_cast<std::uint8_t>((attributes[i].is_line_break ? kWordBreak : 0) |
                                         (attributes[i].is_char_break ? kCharacterBreak : 0) |
                                         (attributes[i].is_white ? kWhite : 0));
    };
    // The characters kept: all of the paragraph's rest, else those before the piece's last break
    // opportunity in its second half, else before its last place between two characters.
    std::size_t kept = characters;
    if (!rest) {
        std::size_t cut = 0;
        for (std::size_t i = characters - 1; i > characters / 2 && cut == 0; --i) {
            cut = attributes[i].is_line_break ? i : 0;
        }
        for (std::size_t i = characters - 1; i > 0 && cut == 0; --i) {
            cut = attributes[i].is_char_break ? i : 0;
        }
        kept = cut > 0 ? cut : characters;
    }
    std::vector<int> widths(characters, 0);
    // Each run's characters' widths (a run is one item: its characters are consecutive in the text).
    if (PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0)) {
        for (GSList* run = line->runs; run != nullptr; run = run->next) {
            auto* item = static_cast<PangoGlyphItem*>(run->data);
            const std::size_t first =
                static_cast<std::size_t>(g_utf8_pointer_to_offset(start, start + item->item->offset));
            const auto in_run = static_cast<std::size_t>(item->item->num_chars);
            if (first + in_run > characters) {
                continue;
            }
            pango_glyph_item_get_logical_widths(item, start, widths.data() + first);
        }
    }
    const bool first_piece = paragraph.widths.empty();
    paragraph.bytes.pop_back();
    const char* at = start;
    for (std::size_t i = 0; i < kept; ++i) {
        paragraph.bytes.push_back(static_cast<std::size_t>(at - text.data()));
        at = g_utf8_next_char(at);
        // The first character's breaks as the piece before this one found them, with the text before it.
        paragraph.flags.push_back(i == 0 && !first_piece ? paragraph.next_flags : flags_at(i));
        paragraph.widths.push_back(widths[i]);
        lines.shaped_width += widths[i];
    }
    lines.shaped_characters += kept;
    if (rest) {
        paragraph.bytes.push_back(paragraph.end);
        ++lines.shaping;
    } else {
        paragraph.bytes.push_back(static_cast<std::size_t>(at - text.data()));
        paragraph.next_flags = flags_at(kept);
    }
    lines.wrapped_for = -1;
}

// The lines of each shaped paragraph at `width` (Pango units), greedily: as many characters as fit, the line
// ending at the last break opportunity on it, or, when there is none, at the last character boundary that
// fits (one character at least). White space hangs past the end. A line that reaches the end of what is
// shaped of a paragraph is not final; it and the rest are estimated from the shaped characters' mean width.
void wrap(Lines& lines, int width) {
    if (lines.wrapped_for == width) {
        return;
    }
    lines.wrapped_for = width;
    lines.lines.clear();
    lines.estimated = 0;
    const double mean = lines.shaped_characters > 0 ? static_cast<double>(lines.shaped_width) /
                                                          static_cast<double>(lines.shaped_characters)
                                                    : 0;
    const auto estimate = [&](std::size_t characters) {
        return std::max<std::size_t>(
            1, static_cast<std::size_t>(std::ceil(static_cast<double>(characters) * mean / width)));
    };
    for (std::size_t p = 0; p < lines.paragraphs.size(); ++p) {
        const Paragraph& paragraph = lines.paragraphs[p];
        const bool complete = p < lines.shaping;
        const std::size_t count = paragraph.widths.size();
        std::size_t start = 0;
        if (!complete && count == 0) {
            lines.estimated += estimate(paragraph.characters);
            continue;
        }
        if (count == 0) {
            lines.lines.push_back({paragraph.begin, paragraph.end, 0});
            continue;
        }
        while (start < count) {
            int used = 0;
            std::size_t word = start;
            std::size_t i = start;
            int used_at_word = 0;
            for (; i < count; ++i) {
                if (i > start && (paragraph.flags[i] & kWordBreak) != 0) {
                    word = i;
                    used_at_word = used;
                }
                if (i > start && used + paragraph.widths[i] > width && (paragraph.flags[i] & kWhite) == 0) {
                    break;
                }
                used += paragraph.widths[i];
            }
            std::size_t end = i;
            if (i < count) {
                if (word > start) {
                    end = word;
                    used = used_at_word;
                } else {
                    // Inside a word: back to a place between two characters (a cluster stays whole).
                    while (end > start + 1 && (paragraph.flags[end] & kCharacterBreak) == 0) {
                        used -= paragraph.widths[end - 1];
                        --end;
                    }
                }
            } else if (!complete) {
                lines.estimated += estimate(paragraph.characters - start);
                break;
            }
            lines.lines.push_back({paragraph.bytes[start], paragraph.bytes[end], used});
            start = end;
        }
    }
}

int content_height(const Lines& lines) {
    const int count = static_cast<int>(lines.lines.size() + lines.estimated);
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
    if (lines.split) {
        return;
    }
    split(widget, lines);
    shape_piece(widget, lines);
    if (!shaped_whole(lines) && lines.idle == 0) {
        // Below drawing and layout: a frame is never held back by more than one piece.
        lines.idle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, shape_when_idle, widget, nullptr);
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
        const double value = std::clamp(gtk_adjustment_get_value(adjustment), 0.0, upper - height);
        gtk_adjustment_configure(adjustment, value, 0, upper, step(lines), height * 0.9, height);
    }
    if (lines.hadjustment) {
        gtk_adjustment_configure(lines.hadjustment.get(), 0, 0, width, width * 0.1, width * 0.9, width);
    }
}

void value_changed(GtkAdjustment*, gpointer widget) {
    gtk_widget_queue_draw(GTK_WIDGET(widget));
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
    // The lines in sight are final ones: what is not yet shaped up to them is shaped now.
    if (!tl::shaped_whole(state) && state.lines.size() <= last) {
        const int before = tl::content_height(state);
        while (!tl::shaped_whole(state) && state.lines.size() <= last) {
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
    for (std::size_t i = first; i < state.lines.size() && i <= last; ++i) {
        const auto& line = state.lines[i];
        pango_layout_set_text(layout.get(), state.text.data() + line.begin,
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
    if (!state.split || state.text != text.text() || !(state.font == text.font()) ||
        state.spacing != text.line_spacing()) {
        state.text = text.text();
        state.font = text.font();
        state.spacing = text.line_spacing();
        state.split = false;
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
        state.wrapped_for = -1;
        gtk_widget_queue_resize(widget);
    }
}

GtkWidget* render_text_lines(const view::TextView& text) {
    GtkWidget* widget = GTK_WIDGET(g_object_new(tavit_text_lines_get_type(), nullptr));
    show_text_lines(widget, text);
    return widget;
}

}  // namespace tavit::platform::gtk::renderer
