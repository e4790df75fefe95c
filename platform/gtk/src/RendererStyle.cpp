// The look of a rendered view in CSS: colours, fonts, decoration, alignment and symbols.
#include "Renderer.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavit::platform::gtk::renderer {

// Widgets know their view weakly: a view dropped from its tree is not driven any more, and a hosted view's
// drawing, which the view keeps, does not keep the view.
void bind(GtkWidget* widget, const std::shared_ptr<View>& view) {
    attach(widget, kViewKey, std::make_unique<std::weak_ptr<View>>(view));
}

std::shared_ptr<View> bound(gpointer widget) {
    auto* weak = static_cast<std::weak_ptr<View>*>(g_object_get_data(G_OBJECT(widget), kViewKey));
    return weak ? weak->lock() : nullptr;
}

std::string px(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%gpx", points);
    return text;
}

std::map<std::string, view::Color>& named_colors() {
    static std::map<std::string, view::Color> colors;
    return colors;
}

// A named colour of the bundle as its value; any other colour as it is.
view::Color resolved(const view::Color& color) {
    if (color.is_clear() || color.rgb()) {
        return color;
    }
    const auto found = named_colors().find(color.name);
    return found != named_colors().end() ? found->second : color;
}

// A colour as CSS: "#RRGGBB" as it is, clear transparent, a named colour as its value; a named colour
// without one is left out, so the toolkit's own colour shows.
std::string css_color(const view::Color& color) {
    const view::Color value = resolved(color);
    if (value.is_clear()) {
        return "transparent";
    }
    return value.rgb() ? value.name : std::string();
}

void apply_css(GtkWidget* widget, const std::string& declarations, CssSlot slot) {
    const char* key = slot == CssSlot::kind ? "tavit-kind-css" : "tavit-frame-css";
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), key));
    if (provider == nullptr) {
        if (declarations.empty()) {
            return;
        }
        auto owned = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
        provider = owned.get();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_USER);
        G_GNUC_END_IGNORE_DEPRECATIONS
        // The widget keeps the provider: it is found again under the key for the next change.
        attach(widget, key, std::move(owned));
    }
    const std::string css = "* {" + declarations + "}";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
}

std::map<std::string, FontFace>& font_faces() {
    static std::map<std::string, FontFace> faces;
    return faces;
}

ResolvedFont resolve_font(const view::Font& font) {
    ResolvedFont resolved;
    resolved.size = font.size;
    if (font.is_system()) {
        resolved.generic = font.monospaced ? "monospace" : "sans-serif";
    } else if (const auto face = font_faces().find(font.name); face != font_faces().end()) {
        resolved.family = face->second.family;
        resolved.weight = face->second.weight;
    } else {
        resolved.family = font.name;
    }
    // A fixed-width face named but absent falls back to the system's monospace face, not to a proportional
    // one.
    if (!resolved.family.empty() && font.monospaced) {
        resolved.generic = "monospace";
    }
    if (!resolved.weight) {
        switch (font.weight) {
            case view::FontWeight::regular:
                resolved.weight = 400;
                break;
            case view::FontWeight::medium:
                resolved.weight = 500;
                break;
            case view::FontWeight::semibold:
                resolved.weight = 600;
                break;
            case view::FontWeight::bold:
                resolved.weight = 700;
                break;
            case view::FontWeight::heavy:
                resolved.weight = 800;
                break;
        }
    }
    return resolved;
}

std::string font_css(const view::Font& font) {
    const ResolvedFont resolved = resolve_font(font);
    std::string css;
    if (!resolved.family.empty()) {
        css.append("font-family: \"").append(resolved.family).append("\"");
        if (!resolved.generic.empty()) {
            css.append(", ").append(resolved.generic);
        }
        css.append(";");
    } else if (!resolved.generic.empty()) {
        css.append("font-family: ").append(resolved.generic).append(";");
    }
    if (resolved.size > 0) {
        css.append("font-size: ").append(px(resolved.size)).append(";");
    }
    css.append("font-weight: ").append(std::to_string(resolved.weight.value_or(400))).append(";");
    return css;
}

FontDescriptionPtr font_description(const view::Font& font, PangoContext* context) {
    const ResolvedFont resolved = resolve_font(font);
    // What the font does not say comes from the context (the toolkit's default face).
    FontDescriptionPtr description(pango_font_description_copy(pango_context_get_font_description(context)));
    std::string families = resolved.family;
    if (!resolved.generic.empty()) {
        families.append(families.empty() ? "" : ",").append(resolved.generic);
    }
    if (!families.empty()) {
        pango_font_description_set_family(description.get(), families.c_str());
    }
    if (resolved.size > 0) {
        pango_font_description_set_absolute_size(description.get(), resolved.size * PANGO_SCALE);
    }
    pango_font_description_set_weight(description.get(),
                                      static_cast<PangoWeight>(resolved.weight.value_or(400)));
    return description;
}

std::string decoration_css(const view::Decoration& decoration, bool over_content) {
    if (decoration == view::Decoration{}) {
        return {};
    }
    std::string css;
    const std::string fill = css_color(decoration.fill);
    const std::string fill_end =
        decoration.gradient_end.is_clear() ? std::string() : css_color(decoration.gradient_end);
    if (!fill.empty() && !fill_end.empty()) {
        css.append("background-color: transparent; background-image: linear-gradient(to bottom, ")
            .append(fill)
            .append(", ")
            .append(fill_end)
            .append(");");
    } else if (!fill.empty()) {
        css.append("background-color: ").append(fill).append("; background-image: none;");
    }
    css.append("border-radius: ")
        .append(decoration.capsule ? std::string("9999px") : px(decoration.corner_radius))
        .append(";");
    if (decoration.border_width > 0) {
        if (const std::string border = css_color(decoration.border); !border.empty() && over_content) {
            // The outline is drawn after the children, inside the edge, along the rounded corners.
            css.append("outline: ").append(px(decoration.border_width)).append(" solid ").append(border);
            css.append("; outline-offset: ").append(px(-decoration.border_width)).append(";");
        } else if (!border.empty()) {
            // An inner line: the outline adds nothing to the size, as a stroke over the shape.
            css.append("box-shadow: inset 0 0 0 ").append(px(decoration.border_width)).append(" ");
            css.append(border).append(";");
        }
    }
    return css;
}

GtkAlign align_of(view::Alignment alignment) {
    switch (alignment) {
        case view::Alignment::leading:
            return GTK_ALIGN_START;
        case view::Alignment::trailing:
            return GTK_ALIGN_END;
        case view::Alignment::center:
            break;
    }
    return GTK_ALIGN_CENTER;
}

// The icon of the symbol theme that stands for a system symbol name; an icon theme's own name as it is.
const char* icon_name(const std::string& symbol) {
    if (symbol == "xmark") {
        return "window-close-symbolic";
    }
    if (symbol == "arrow.triangle.branch") {
        return "media-playlist-shuffle-symbolic";
    }
    if (symbol.find('-') != std::string::npos && symbol.find('.') == std::string::npos) {
        return symbol.c_str();
    }
    return "image-missing-symbolic";
}

}  // namespace tavit::platform::gtk::renderer
