// A text shaped for drawing by lines: shaped once, from its start, in pieces of a few kilobytes (each as one
// unwrapped line, in time proportional to its length), and wrapped greedily at any width from the widths of
// its characters: a line ends at the last break opportunity on it, else between two characters (inside a
// word, as a word wider than the line breaks); white space hangs past its end.
//
// The text it shows is made once, when it is made, from whatever bytes it is given, as every other place
// shows them (text::utf8_shown): they stay as they are where they are UTF-8, each maximal ill-formed
// subsequence becomes U+FFFD (the platform's lenient decoder), and so does each control character but the
// tab and the line breaks (NUL, at which the text system would end the text, and those it would draw as a
// box). Every offset it gives is into that text.
//
// A paragraph ends at each mandatory break of the line-breaking rules (LF, CR, CR LF, VT, FF, NEL, U+2028,
// U+2029): where the text system breaks a line whatever its width. The break characters belong to no line, so
// a line laid out on its own never breaks again.
//
// Paragraphs are found as the text is shaped, not all at once when it is made, and a run of empty ones is
// passed a piece's worth of bytes at a time: the first screen of any text, a report of line feeds only too,
// costs its first piece.
//
// A piece holds as many paragraphs as fit in it, so a report of short lines is shaped in as few pieces as one
// long line of its size; a paragraph longer than what is left of a piece is cut at a break opportunity and
// goes on in the next one. Wrapping goes on from the first line that is not final: the lines that are stay as
// they are, so shaping and wrapping a text piece by piece takes time in proportion to its length.
//
// A tab reaches the next tab stop (every eight spaces) from the start of the line it stands on, which is
// where each line is drawn from: the wrap measures it so, and a line's layout takes the same stops
// (set_tabs()), so a line with tabs is as wide drawn as measured.
//
// Until the text is shaped whole, the lines of what is shaped are final up to the last one that reaches its
// end; that one and the rest are counted by an estimate, from the lines the shaped bytes made.
//
// Pango's objects are the main thread's: so is this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace tavit::platform::gtk {

class ShapedText {
  public:
    struct Line {
        // Bytes of text(): the line's characters, without the break characters that end its paragraph.
        std::size_t begin = 0;
        std::size_t end = 0;
        // Pango units.
        int width = 0;
    };

    // A piece holds at most this many bytes; when it ends inside a paragraph, its last characters are shaped
    // again with the next piece, from the place where it was cut.
    static constexpr std::size_t kPieceBytes = 4096;

    explicit ShapedText(std::string_view bytes);

    // What `bytes` are shown as: valid UTF-8 without NUL or another control character than the tab and the
    // line breaks, U+FFFD in place of what is not.
    static std::string shown_text(std::string_view bytes);

    const std::string& text() const { return text_; }
    bool shaped_whole() const { return found_all_ && shaping_ >= paragraphs_.size(); }

    // Shapes the next piece in `font`; nothing once the text is shaped whole.
    void shape_piece(PangoContext* context, const PangoFontDescription* font);

    // The lines at `width` (Pango units): those that are final, and how many more the rest makes, as
    // estimated. Kept until the width changes or another piece is shaped.
    void wrap(int width);
    const std::vector<Line>& lines() const { return lines_; }
    std::size_t estimated() const { return estimated_; }

    // Gives a line's layout the tab stops its wrap measured tabs with (once a piece is shaped).
    void set_tabs(PangoLayout* layout) const;

  private:
    struct Paragraph {
        // Its characters are [begin, end), its break characters [end, next).
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t next = 0;
        // Where its shaped characters start in the per-character arrays, and how many there are.
        std::size_t first = 0;
        std::size_t shaped = 0;
    };

    // Past the paragraphs that `resume_` has reached the end of, up to the first that begins at `limit` or
    // past it.
    void complete_paragraphs(std::size_t limit);
    // Finds the paragraphs up to the one that byte `at` stands in (its text or its break characters).
    void find_paragraphs(std::size_t at);
    void estimate(int width);

    std::string text_;
    // The paragraphs found so far, in order: as far as the text is shaped and the piece after it.
    std::vector<Paragraph> paragraphs_;
    std::size_t scanned_ = 0;
    bool found_all_ = false;
    // Per shaped character, in text order, the break characters left out: its byte in the text; its width in
    // Pango units; whether a line may start before it at a break opportunity, between two characters, or not
    // at all, and whether it is white space.
    std::vector<std::size_t> bytes_;
    std::vector<int> widths_;
    std::vector<std::uint8_t> flags_;
    // The first paragraph not yet shaped whole, and the byte where the next piece starts.
    std::size_t shaping_ = 0;
    std::size_t resume_ = 0;
    // The flags of the character at resume_, as the piece before it found them with the text before it.
    std::uint8_t next_flags_ = 0;
    // The shaped characters' widths in all, for an estimate before any line is final.
    long long shaped_width_ = 0;
    // The distance between two tab stops, in Pango units; 0 before the first piece.
    int tab_stop_ = 0;

    int wrapped_for_ = -1;
    bool shaped_since_wrap_ = false;
    // Where the first line that is not final starts: its paragraph, and its character in that paragraph.
    std::size_t wrapped_paragraph_ = 0;
    std::size_t wrapped_character_ = 0;
    std::vector<Line> lines_;
    std::size_t estimated_ = 0;
};

}  // namespace tavit::platform::gtk
