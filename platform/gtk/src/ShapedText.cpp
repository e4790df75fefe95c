#include "tavit/gtk/ShapedText.h"

#include <glib.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/text/Codec.h"

namespace tavit::platform::gtk {

namespace {

enum : std::uint8_t { kWordBreak = 1, kCharacterBreak = 2, kWhite = 4, kTab = 8 };

bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the mandatory break that starts at `at` of a valid UTF-8 text, 0 when none does: LF, CR,
// CR LF, VT, FF, NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
std::size_t break_at(std::string_view text, std::size_t at) {
    switch (static_cast<unsigned char>(text[at])) {
        case '\n':
        case '\v':
        case '\f':
            return 1;
        case '\r':
            return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        case 0xC2:
            return at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85 ? 2 : 0;
        case 0xE2:
            return at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[at + 2]) == 0xA9)
                       ? 3
                       : 0;
        default:
            return 0;
    }
}

}  // namespace

std::string ShapedText::shown_text(std::string_view bytes) {
    return text::utf8_shown(bytes);
}

ShapedText::ShapedText(std::string_view bytes) : text_(shown_text(bytes)) {
    find_paragraphs(0);
}

// One paragraph at a time, from where the last one found ended: a report of a million empty lines costs only
// what has been shaped of it.
void ShapedText::find_paragraphs(std::size_t at) {
    while (!found_all_ && (paragraphs_.empty() || paragraphs_.back().next <= at)) {
        const std::size_t begin = scanned_;
        std::size_t length = 0;
        std::size_t end = begin;
        for (; end < text_.size(); ++end) {
            if ((length = break_at(text_, end)) > 0) {
                break;
            }
        }
        found_all_ = end >= text_.size();
        scanned_ = found_all_ ? text_.size() : end + length;
        paragraphs_.push_back({.begin = begin, .end = end, .next = scanned_});
        if (paragraphs_.size() - 1 == shaping_) {
            paragraphs_.back().first = bytes_.size();
        }
    }
}

void ShapedText::set_tabs(PangoLayout* layout) const {
    if (tab_stop_ > 0) {
        PangoTabArray* tabs = pango_tab_array_new_with_positions(1, FALSE, PANGO_TAB_LEFT, tab_stop_);
        pango_layout_set_tabs(layout, tabs);
        pango_tab_array_free(tabs);
    }
}

// Up to the first paragraph that begins at `limit` or past it: a run of empty lines is completed a piece's
// worth at a time, as any other text is shaped.
void ShapedText::complete_paragraphs(std::size_t limit) {
    find_paragraphs(resume_);
    while (shaping_ < paragraphs_.size() && paragraphs_[shaping_].end <= resume_ &&
           paragraphs_[shaping_].begin < limit) {
        resume_ = std::max(resume_, paragraphs_[shaping_].next);
        ++shaping_;
        if (shaping_ < paragraphs_.size()) {
            paragraphs_[shaping_].first = bytes_.size();
        }
        find_paragraphs(resume_);
    }
}

// The next piece: up to kPieceBytes from where the last one stopped, as one unwrapped line. It ends with the
// text of the paragraph it reaches into when its limit falls in that paragraph's break characters; when it
// falls inside the paragraph's text, the piece is kept up to its last break opportunity in its second half
// (else its last place between two characters) after that paragraph's start, so that the characters on either
// side of the cut are shaped and broken with the text around them; else up to that paragraph's start.
void ShapedText::shape_piece(PangoContext* context, const PangoFontDescription* font) {
    if (shaped_whole()) {
        return;
    }
    // Where the last piece left empty paragraphs (a report of line feeds only): a piece's worth of them,
    // which the text system has nothing to shape in.
    if (shaping_ < paragraphs_.size() && paragraphs_[shaping_].end <= resume_) {
        complete_paragraphs(resume_ + kPieceBytes);
        shaped_since_wrap_ = true;
        return;
    }
    const std::size_t from = resume_;
    std::size_t to = std::min(text_.size(), from + kPieceBytes);
    while (to > from && to < text_.size() && continuation(text_[to])) {
        --to;
    }
    // The paragraph the piece's limit falls in.
    find_paragraphs(to);
    const auto after =
        std::upper_bound(paragraphs_.begin() + static_cast<std::ptrdiff_t>(shaping_), paragraphs_.end(), to,
                         [](std::size_t at, const Paragraph& p) { return at < p.begin; });
    const Paragraph& last = *std::prev(after);
    bool cut_inside = false;
    if (to >= last.end) {
        to = last.end;
    } else if (to > last.begin) {
        cut_inside = true;
    }
    if (to == from) {
        // Only break characters, or an empty paragraph, where the piece would start.
        complete_paragraphs(from + kPieceBytes);
        shaped_since_wrap_ = true;
        return;
    }

    const char* start = text_.data() + from;
    // Per character of the piece, its byte in the piece, and one more entry for the piece's end.
    std::vector<std::size_t> offsets;
    offsets.reserve(to - from + 1);
    for (const char* at = start; at < text_.data() + to; at = g_utf8_next_char(at)) {
        offsets.push_back(static_cast<std::size_t>(at - start));
    }
    const std::size_t characters = offsets.size();
    offsets.push_back(to - from);

    const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), font);
    if (tab_stop_ == 0) {
        // Eight spaces, as the text system's own tab stops are.
        pango_layout_set_text(layout.get(), "        ", 8);
        PangoRectangle logical{};
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        tab_stop_ = std::max(1, logical.width);
    }
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), start, static_cast<int>(to - from));
    int count = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout.get(), &count);
    // The text is valid and holds no NUL, so the text system counts the same characters; past what it counts,
    // a character may only be broken before.
    const auto counted = static_cast<std::size_t>(std::max(count, 0));
    const auto flags_at = [attributes, counted](std::size_t i) {
        if (i >= counted) {
            return static_cast<std::uint8_t>(kCharacterBreak);
        }
        return static_cast<std::uint8_t>((attributes[i].is_line_break ? kWordBreak : 0) |
                                         (attributes[i].is_char_break ? kCharacterBreak : 0) |
                                         (attributes[i].is_white ? kWhite : 0));
    };
    std::size_t kept = characters;
    if (cut_inside && characters > 1) {
        // The first of the last paragraph's characters in the piece.
        const std::size_t own =
            last.begin <= from
                ? 0
                : static_cast<std::size_t>(
                      std::lower_bound(offsets.begin(), offsets.end(), last.begin - from) - offsets.begin());
        std::size_t cut = 0;
        for (std::size_t i = characters - 1; i > std::max(own, characters / 2) && cut == 0; --i) {
            cut = (flags_at(i) & kWordBreak) != 0 ? i : 0;
        }
        for (std::size_t i = characters - 1; i > own && cut == 0; --i) {
            cut = (flags_at(i) & kCharacterBreak) != 0 ? i : 0;
        }
        kept = cut > 0 ? cut : (own > 0 ? own : characters);
    }

    std::vector<int> widths(characters, 0);
    // Each run's characters' widths (a run is one item: its characters are consecutive in the text).
    for (GSList* line = pango_layout_get_lines_readonly(layout.get()); line != nullptr; line = line->next) {
        for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run != nullptr; run = run->next) {
            auto* item = static_cast<PangoGlyphItem*>(run->data);
            const auto offset = static_cast<std::size_t>(item->item->offset);
            const auto first = static_cast<std::size_t>(
                std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin());
            const auto in_run = static_cast<std::size_t>(item->item->num_chars);
            if (first >= characters || offsets[first] != offset || first + in_run > characters) {
                continue;
            }
            pango_glyph_item_get_logical_widths(item, start, widths.data() + first);
        }
    }

    std::size_t i = 0;
    while (i < kept) {
        Paragraph& paragraph = paragraphs_[shaping_];
        for (; i < kept && from + offsets[i] < paragraph.end; ++i) {
            bytes_.push_back(from + offsets[i]);
            // A paragraph's first character in this piece, when an earlier piece shaped the ones before it:
            // its breaks as that piece found them, with the text before it.
            flags_.push_back((i == 0 && from > paragraph.begin ? next_flags_ : flags_at(i)) |
                             (text_[from + offsets[i]] == '\t' ? kTab : 0));
            widths_.push_back(widths[i]);
            shaped_width_ += widths[i];
            ++paragraph.shaped;
        }
        if (i == kept) {
            break;
        }
        for (; i < kept && from + offsets[i] < paragraph.next; ++i) {
        }
        ++shaping_;
        if (shaping_ < paragraphs_.size()) {
            paragraphs_[shaping_].first = bytes_.size();
        }
    }
    resume_ = from + offsets[kept];
    next_flags_ = flags_at(kept);
    complete_paragraphs(from + kPieceBytes);
    shaped_since_wrap_ = true;
}

// Greedily: as many characters as fit, the line ending at the last break opportunity on it, or, when there
// is none, at the last character boundary that fits (one character at least). A line that reaches the end
// of what is shaped of a paragraph is not final: wrapping goes on from its start after the next piece.
void ShapedText::wrap(int width) {
    if (wrapped_for_ != width) {
        wrapped_for_ = width;
        lines_.clear();
        wrapped_paragraph_ = 0;
        wrapped_character_ = 0;
    } else if (!shaped_since_wrap_) {
        return;
    }
    shaped_since_wrap_ = false;
    for (; wrapped_paragraph_ < paragraphs_.size() && wrapped_paragraph_ <= shaping_;
         ++wrapped_paragraph_, wrapped_character_ = 0) {
        const Paragraph& paragraph = paragraphs_[wrapped_paragraph_];
        const bool complete = wrapped_paragraph_ < shaping_;
        const std::size_t count = paragraph.shaped;
        if (count == 0) {
            if (!complete) {
                break;
            }
            lines_.push_back({paragraph.begin, paragraph.end, 0});
            continue;
        }
        const std::size_t* bytes = bytes_.data() + paragraph.first;
        const int* widths = widths_.data() + paragraph.first;
        const std::uint8_t* flags = flags_.data() + paragraph.first;
        // A character's advance where the line has used `used`: a tab's reaches the next tab stop from the
        // line's own start, as the line is drawn (see set_tabs()).
        const auto advance = [&](std::size_t i, int used) {
            return (flags[i] & kTab) == 0 ? widths[i] : (used / tab_stop_ + 1) * tab_stop_ - used;
        };
        std::size_t start = wrapped_character_;
        bool open = false;
        while (start < count) {
            int used = 0;
            std::size_t word = start;
            std::size_t i = start;
            int used_at_word = 0;
            for (; i < count; ++i) {
                if (i > start && (flags[i] & kWordBreak) != 0) {
                    word = i;
                    used_at_word = used;
                }
                const int step = advance(i, used);
                if (i > start && used + step > width && (flags[i] & kWhite) == 0) {
                    break;
                }
                used += step;
            }
            std::size_t end = i;
            if (i < count) {
                if (word > start) {
                    end = word;
                    used = used_at_word;
                } else {
                    // Inside a word: back to a place between two characters (a cluster stays whole).
                    while (end > start + 1 && (flags[end] & kCharacterBreak) == 0) {
                        --end;
                    }
                    used = 0;
                    for (std::size_t k = start; k < end; ++k) {
                        used += advance(k, used);
                    }
                }
            } else if (!complete) {
                open = true;
                break;
            }
            lines_.push_back({bytes[start], end < count ? bytes[end] : paragraph.end, used});
            start = end;
        }
        if (open) {
            wrapped_character_ = start;
            break;
        }
    }
    estimate(width);
}

// The lines of what is not final, in proportion to the lines the bytes before it made; before any line is
// final, from the shaped characters' mean width per byte.
void ShapedText::estimate(int width) {
    if (wrapped_paragraph_ >= paragraphs_.size()) {
        // Past every paragraph found: the rest is only not found yet when more text follows.
        estimated_ = found_all_ ? 0 : 1;
        return;
    }
    const Paragraph& paragraph = paragraphs_[wrapped_paragraph_];
    const std::size_t done =
        wrapped_character_ == 0 ? paragraph.begin : bytes_[paragraph.first + wrapped_character_];
    const auto rest = static_cast<double>(text_.size() - done);
    double lines = 0;
    if (!lines_.empty() && done > 0) {
        lines = static_cast<double>(lines_.size()) * rest / static_cast<double>(done);
    } else if (resume_ > 0) {
        lines = rest * static_cast<double>(shaped_width_) / static_cast<double>(resume_) / std::max(1, width);
    }
    estimated_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(lines)));
}

}  // namespace tavit::platform::gtk
