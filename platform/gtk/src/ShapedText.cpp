#include "tavit/gtk/ShapedText.h"

#include <glib.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::gtk {

namespace {

enum : std::uint8_t { kWordBreak = 1, kCharacterBreak = 2, kWhite = 4 };

}  // namespace

ShapedText::ShapedText(std::string text) : text_(std::move(text)) {
    std::size_t begin = 0;
    while (true) {
        std::size_t end = text_.find('\n', begin);
        const bool last = end == std::string::npos;
        if (last) {
            end = text_.size();
        }
        Paragraph paragraph;
        paragraph.begin = begin;
        // A carriage return before the line feed ends the line too.
        paragraph.end = end > begin && text_[end - 1] == '\r' ? end - 1 : end;
        paragraph.characters = static_cast<std::size_t>(g_utf8_strlen(
            text_.data() + paragraph.begin, static_cast<gssize>(paragraph.end - paragraph.begin)));
        paragraph.bytes.push_back(paragraph.begin);
        paragraphs_.push_back(std::move(paragraph));
        if (last) {
            break;
        }
        begin = end + 1;
    }
}

// The next piece of the first paragraph not yet shaped whole: up to kPieceBytes as one unwrapped line, kept
// up to its last break opportunity in its second half (else its last place between two characters), so that
// the characters on either side of the cut are shaped and broken with the text around them.
void ShapedText::shape_piece(PangoContext* context, const PangoFontDescription* font) {
    if (shaped_whole()) {
        return;
    }
    Paragraph& paragraph = paragraphs_[shaping_];
    const std::size_t from = paragraph.bytes.back();
    std::size_t to = paragraph.end;
    if (to - from > kPieceBytes) {
        // Back to the start of a character.
        const char* limit = text_.data() + from + kPieceBytes + 1;
        to = static_cast<std::size_t>(g_utf8_find_prev_char(text_.data() + from, limit) - text_.data());
    }
    const bool rest = to == paragraph.end;
    const char* start = text_.data() + from;
    const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), font);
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
        paragraph.bytes.push_back(static_cast<std::size_t>(at - text_.data()));
        at = g_utf8_next_char(at);
        // The first character's breaks as the piece before this one found them, with the text before it.
        paragraph.flags.push_back(i == 0 && !first_piece ? paragraph.next_flags : flags_at(i));
        paragraph.widths.push_back(widths[i]);
        shaped_width_ += widths[i];
    }
    shaped_characters_ += kept;
    if (rest) {
        paragraph.bytes.push_back(paragraph.end);
        ++shaping_;
    } else {
        paragraph.bytes.push_back(static_cast<std::size_t>(at - text_.data()));
        paragraph.next_flags = flags_at(kept);
    }
    wrapped_for_ = -1;
}

// Greedily: as many characters as fit, the line ending at the last break opportunity on it, or, when there
// is none, at the last character boundary that fits (one character at least). A line that reaches the end
// of what is shaped of a paragraph is not final: it and the rest are estimated.
void ShapedText::wrap(int width) {
    if (wrapped_for_ == width) {
        return;
    }
    wrapped_for_ = width;
    lines_.clear();
    estimated_ = 0;
    const double mean = shaped_characters_ > 0
                            ? static_cast<double>(shaped_width_) / static_cast<double>(shaped_characters_)
                            : 0;
    const auto estimate = [&](std::size_t characters) {
        return std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(static_cast<double>(characters) *
                                                                           mean / std::max(1, width))));
    };
    for (std::size_t p = 0; p < paragraphs_.size(); ++p) {
        const Paragraph& paragraph = paragraphs_[p];
        const bool complete = p < shaping_;
        const std::size_t count = paragraph.widths.size();
        std::size_t start = 0;
        if (count == 0) {
            if (complete) {
                lines_.push_back({paragraph.begin, paragraph.end, 0});
            } else {
                estimated_ += estimate(paragraph.characters);
            }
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
                estimated_ += estimate(paragraph.characters - start);
                break;
            }
            lines_.push_back({paragraph.bytes[start], paragraph.bytes[end], used});
            start = end;
        }
    }
}

}  // namespace tavit::platform::gtk
