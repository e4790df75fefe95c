// A text shaped for drawing by lines: shaped once, from its start, in pieces of a few kilobytes (each as one
// unwrapped line, in time proportional to its length), and wrapped greedily at any width from the widths of
// its characters: a line ends at the last break opportunity on it, else between two characters (inside a
// word, as a word wider than the line breaks); white space hangs past its end. A paragraph ends at a line
// feed (a carriage return before it ends it too).
//
// Until the text is shaped whole, the lines of what is shaped are final up to the last one that reaches its
// end; that one and the rest are counted by an estimate from the shaped characters' mean width.
//
// Pango's objects are the main thread's: so is this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;

namespace tavit::platform::gtk {

class ShapedText {
  public:
    struct Line {
        // Bytes of the text.
        std::size_t begin = 0;
        std::size_t end = 0;
        // Pango units.
        int width = 0;
    };

    // A piece holds at most this many bytes; its last characters are shaped again with the next piece, from
    // the place where it was cut.
    static constexpr std::size_t kPieceBytes = 4096;

    explicit ShapedText(std::string text);

    const std::string& text() const { return text_; }
    bool shaped_whole() const { return shaping_ >= paragraphs_.size(); }

    // Shapes the next piece in `font`; nothing once the text is shaped whole.
    void shape_piece(PangoContext* context, const PangoFontDescription* font);

    // The lines at `width` (Pango units): those that are final, and how many more the rest makes, as
    // estimated. Kept until the width changes or another piece is shaped.
    void wrap(int width);
    const std::vector<Line>& lines() const { return lines_; }
    std::size_t estimated() const { return estimated_; }

  private:
    // One paragraph, shaped piece by piece from its start.
    struct Paragraph {
        std::size_t begin = 0;
        std::size_t end = 0;
        // All of its characters, shaped or not.
        std::size_t characters = 0;
        // Per shaped character, and one more entry for where the shaped part ends: its byte in the text.
        std::vector<std::size_t> bytes;
        // Per shaped character, in Pango units.
        std::vector<int> widths;
        // Per shaped character: a line may start before it at a break opportunity, between two characters,
        // or not at all; whether it is white space.
        std::vector<std::uint8_t> flags;
        // The flags of the first character not yet shaped, as the piece before it found them.
        std::uint8_t next_flags = 0;
    };

    std::string text_;
    std::vector<Paragraph> paragraphs_;
    // The first paragraph not yet shaped whole.
    std::size_t shaping_ = 0;
    // The shaped characters and their widths in all, for the estimate.
    std::size_t shaped_characters_ = 0;
    long long shaped_width_ = 0;

    int wrapped_for_ = -1;
    std::vector<Line> lines_;
    std::size_t estimated_ = 0;
};

}  // namespace tavit::platform::gtk
