// Reads what the X server showed: a window dump in the X Window Dump format (`xwd -id WINDOW`), as a test
// looks at a screenshot.
//
//   screen-probe FILE size                       width and height of the dump
//   screen-probe FILE pixel X Y                  the colour at (X, Y) as #RRGGBB
//   screen-probe FILE box COLOR [X Y W H]        the bounding box "X Y W H" of the pixels of COLOR (each
//                                                channel within 8 of it), in the rectangle when one is given;
//                                                exit status 1 when there is none
//   screen-probe FILE runs X COLOR               the runs "FIRST LAST" of rows whose pixel in column X is
//                                                COLOR (within 8), one a line, top to bottom
//   screen-probe FILE digest X Y W H             a digest of the rectangle's pixels: equal pictures, equal
//                                                digests
//   screen-probe FILE lines COLOR X Y W H        the runs "FIRST LAST" of rows of the rectangle that hold a
//                                                pixel of COLOR (within 8): the lines of a text in that
//                                                colour
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Channels as Dump::channel scales them, with 255 for a channel whose mask bits are all set.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

// Obtained through read, which checks the format and the length once; at relies on those checks
// and tests nothing itself.
class Dump {
  public:
    // Gives nullopt for anything it cannot use. A file that cannot be opened yields no bytes and
    // so fails the length check like one that is too short.
    static std::optional<Dump> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        Dump dump;
        dump.bytes_ = bytes;
        // The header's fields are 32-bit, most significant byte first.
        if (bytes.size() < 100) {
            // 100 bytes hold 25 fields. The highest one read below is field 19, which ends at byte
            // 79, so field needs no bounds check of its own.
            return std::nullopt;
        }
        // Takes a field's index, not its byte offset: field(4) reads bytes 16 to 19, and 00 00 05
        // 00 there gives 1280. Each byte is widened to unsigned 32 bits first, so that a high byte
        // does not end up in the sign bit of an int.
        const auto field = [&bytes](std::size_t index) {
            const std::size_t at = index * 4;
            return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                   (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
        };
        const std::uint32_t header_size = field(0);
        const std::uint32_t format = field(2);
        dump.width_ = static_cast<int>(field(4));
        dump.height_ = static_cast<int>(field(5));
        // The byte order of the pixels, which may differ from the header's fixed one.
        dump.msb_first_ = field(7) == 1;
        dump.bits_per_pixel_ = field(11);
        dump.bytes_per_line_ = field(12);
        // In the order red, green, blue, which at relies on.
        dump.masks_ = {field(14), field(15), field(16)};
        const std::uint32_t colors = field(19);
        constexpr std::uint32_t kZPixmap = 2;
        if (format != kZPixmap || (dump.bits_per_pixel_ != 32 && dump.bits_per_pixel_ != 24)) {
            std::cerr << "screen-probe: only true-colour dumps of 24 or 32 bits a pixel are read\n";
            return std::nullopt;
        }
        // Xvfb's depth-24 dumps say 24 bits a pixel and keep each pixel in 32: the line's length decides.
        dump.bytes_per_pixel_ =
            dump.width_ > 0 ? dump.bytes_per_line_ / static_cast<std::uint32_t>(dump.width_) : 0;
        // A line of 5120 bytes at width 1280 gives 4. The division rounds down, so padding at the
        // end of a line does no harm: 16 bytes for 5 pixels give 3. A width of zero gives 0 and is
        // refused here as well.
        if (dump.bytes_per_pixel_ != 3 && dump.bytes_per_pixel_ != 4) {
            std::cerr << "screen-probe: only true-colour dumps of 3 or 4 bytes a pixel are read\n";
            return std::nullopt;
        }
        // The pixels follow the header and a colour table of 12 bytes an entry: a header of 107
        // bytes and 256 entries put them at 107 + 3072 = 3179.
        dump.data_ = std::size_t{header_size} + std::size_t{colors} * 12;
        // Computed in std::size_t, since the product of two 32-bit fields may not fit in 32 bits.
        // Once this holds, each pixel within width and height lies inside bytes_.
        if (dump.data_ + std::size_t{dump.bytes_per_line_} * static_cast<std::size_t>(dump.height_) >
            bytes.size()) {
            std::cerr << "screen-probe: the dump is cut short\n";
            return std::nullopt;
        }
        return dump;
    }

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }

    // The caller must keep x in 0 to width - 1 and y in 0 to height - 1; the commands in main
    // check or clamp their coordinates first.
    [[nodiscard]] Rgb at(int x, int y) const {
        const std::size_t bytes_per_pixel = bytes_per_pixel_;
        // With data_ 3179, lines of 5120 bytes and 4 bytes a pixel, (10, 2) starts at 3179 + 10240
        // + 40 = 13459.
        const std::size_t at = data_ + std::size_t{bytes_per_line_} * static_cast<std::size_t>(y) +
                               bytes_per_pixel * static_cast<std::size_t>(x);
        std::uint32_t pixel = 0;
        for (std::size_t i = 0; i < bytes_per_pixel; ++i) {
            const std::uint32_t byte = bytes_[at + i];
            // The bytes 11 22 33 become 0x112233 when the most significant comes first, otherwise
            // 0x332211.
            pixel |= msb_first_ ? byte << (8 * (bytes_per_pixel - 1 - i)) : byte << (8 * i);
        }
        return {channel(pixel, masks_[0]), channel(pixel, masks_[1]), channel(pixel, masks_[2])};
    }

  private:
    // Shifts the mask's lowest set bit down to bit 0 and scales by the largest value the mask can
    // hold. Pixel 0x336699 with mask 0xFF0000 gives shift 16, bits 255 and the result 51 (0x33).
    static int channel(std::uint32_t pixel, std::uint32_t mask) {
        // An empty mask has no set bit for the loop below to stop at, and bits would be a zero
        // divisor.
        if (mask == 0) {
            return 0;
        }
        int shift = 0;
        while (((mask >> shift) & 1U) == 0) {
            ++shift;
        }
        const std::uint32_t bits = mask >> shift;
        return static_cast<int>(((pixel & mask) >> shift) * 255 / bits);
    }

    std::vector<std::uint8_t> bytes_;
    int width_ = 0;
    int height_ = 0;
    bool msb_first_ = false;
    std::uint32_t bits_per_pixel_ = 0;
    std::uint32_t bytes_per_line_ = 0;
    // Derived from the line's length; at steps by this and not by bits_per_pixel_.
    std::uint32_t bytes_per_pixel_ = 0;
    std::array<std::uint32_t, 3> masks_{};
    // Offset in bytes_ of the top left pixel, past the header and the colour table.
    std::size_t data_ = 0;
};

// Accepts "#RRGGBB" only, with hex digits in either case: "#FF8000" gives 255, 128, 0.
std::optional<Rgb> parse_color(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + 1, &end, 16);
    // strtoul stops at the first character that is no hex digit, so "#12G456" ends early and is
    // refused.
    if (end != text.c_str() + 7) {
        return std::nullopt;
    }
    return Rgb{static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
               static_cast<int>(value & 0xFF)};
}

// Each channel is compared on its own, and a difference of exactly 8 still matches: #F7F7F7 is
// near #FFFFFF, #F6F6F6 is not.
bool near(const Rgb& a, const Rgb& b) {
    constexpr int kTolerance = 8;
    return std::abs(a.red - b.red) <= kTolerance && std::abs(a.green - b.green) <= kTolerance &&
           std::abs(a.blue - b.blue) <= kTolerance;
}

// Status 2 keeps wrong use apart from the 1 with which box says that it found no pixel.
int usage() {
    std::cerr << "usage: screen-probe FILE size | pixel X Y | box #RRGGBB [X Y W H] | runs X #RRGGBB | "
                 "digest X Y W H | lines #RRGGBB X Y W H\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Without the program's name, args[0] is the dump and args[1] the command, so the sizes tested
    // below count these two: "pixel X Y" makes 4.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) {
        return usage();
    }
    const std::optional<Dump> dump = Dump::read(args[0]);
    if (!dump) {
        std::cerr << "screen-probe: cannot read " << args[0] << "\n";
        return 2;
    }
    const std::string& command = args[1];
    if (command == "size") {
        std::printf("%d %d\n", dump->width(), dump->height());
        return 0;
    }
    if (command == "pixel" && args.size() == 4) {
        const int x = std::atoi(args[2].c_str());
        const int y = std::atoi(args[3].c_str());
        if (x < 0 || y < 0 || x >= dump->width() || y >= dump->height()) {
            std::cerr << "screen-probe: (" << x << ", " << y << ") lies outside the dump\n";
            return 2;
        }
        const Rgb rgb = dump->at(x, y);
        std::printf("#%02X%02X%02X\n", rgb.red, rgb.green, rgb.blue);
        return 0;
    }
    if (command == "box" && (args.size() == 3 || args.size() == 7)) {
        const std::optional<Rgb> color = parse_color(args[2]);
        if (!color) {
            return usage();
        }
        int left = 0;
        int top = 0;
        int right = dump->width();
        int bottom = dump->height();
        // Without a rectangle the whole dump is searched. right and bottom are exclusive and cut
        // at the dump's edge: X 1200 and W 200 in a dump 1280 wide end at 1280.
        if (args.size() == 7) {
            left = std::max(0, std::atoi(args[3].c_str()));
            top = std::max(0, std::atoi(args[4].c_str()));
            right = std::min(dump->width(), left + std::atoi(args[5].c_str()));
            bottom = std::min(dump->height(), top + std::atoi(args[6].c_str()));
        }
        // The minimums start at the far edge and the maximums below zero, so the first match sets
        // all four; max_x still at -1 then means no match.
        int min_x = right;
        int min_y = bottom;
        int max_x = -1;
        int max_y = -1;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                if (near(dump->at(x, y), *color)) {
                    min_x = std::min(min_x, x);
                    max_x = std::max(max_x, x);
                    min_y = std::min(min_y, y);
                    max_y = std::max(max_y, y);
                }
            }
        }
        if (max_x < 0) {
            return 1;
        }
        // Both ends are inclusive, hence the + 1: columns 10 to 14 are 5 wide.
        std::printf("%d %d %d %d\n", min_x, min_y, max_x - min_x + 1, max_y - min_y + 1);
        return 0;
    }
    if (command == "runs" && args.size() == 4) {
        const int x = std::atoi(args[2].c_str());
        const std::optional<Rgb> color = parse_color(args[3]);
        if (!color || x < 0 || x >= dump->width()) {
            return usage();
        }
        int first = -1;
        // Goes one row past the last, where inside is false, so that a run touching the bottom is
        // closed too: in a dump 100 high, a run from row 95 is printed as "95 99" at y = 100.
        for (int y = 0; y <= dump->height(); ++y) {
            // The row test comes first and keeps at from reading the row past the end.
            const bool inside = y < dump->height() && near(dump->at(x, y), *color);
            if (inside && first < 0) {
                first = y;
            } else if (!inside && first >= 0) {
                std::printf("%d %d\n", first, y - 1);
                first = -1;
            }
        }
        return 0;
    }
    if (command == "lines" && args.size() == 7) {
        const std::optional<Rgb> color = parse_color(args[2]);
        if (!color) {
            return usage();
        }
        const int left = std::max(0, std::atoi(args[3].c_str()));
        const int top = std::max(0, std::atoi(args[4].c_str()));
        const int right = std::min(dump->width(), left + std::atoi(args[5].c_str()));
        const int bottom = std::min(dump->height(), top + std::atoi(args[6].c_str()));
        int first = -1;
        // As in runs, the extra pass at y == bottom closes a run that reaches the rectangle's last
        // row; the y < bottom test in the inner loop keeps that pass from reading pixels.
        for (int y = top; y <= bottom; ++y) {
            bool inked = false;
            // One matching pixel is enough for a row, so the scan of the row stops there.
            for (int x = left; y < bottom && x < right && !inked; ++x) {
                inked = near(dump->at(x, y), *color);
            }
            if (inked && first < 0) {
                first = y;
            } else if (!inked && first >= 0) {
                std::printf("%d %d\n", first, y - 1);
                first = -1;
            }
        }
        return 0;
    }
    if (command == "digest" && args.size() == 6) {
        const int left = std::max(0, std::atoi(args[2].c_str()));
        const int top = std::max(0, std::atoi(args[3].c_str()));
        const int right = std::min(dump->width(), left + std::atoi(args[4].c_str()));
        const int bottom = std::min(dump->height(), top + std::atoi(args[5].c_str()));
        // FNV-1a over the rectangle's colours.
        std::uint64_t digest = 1469598103934665603ULL;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const Rgb rgb = dump->at(x, y);
                // Every channel is a step of its own, and the multiplication wraps at 64 bits by
                // design. Neither position nor size is mixed in, so the same colours in the same
                // reading order give the same digest elsewhere in the picture; an empty rectangle
                // leaves the starting value.
                for (const int value : {rgb.red, rgb.green, rgb.blue}) {
                    digest = (digest ^ static_cast<std::uint64_t>(value)) * 1099511628211ULL;
                }
            }
        }
        // Padded to 16 digits, so digests have one length when compared as text.
        std::printf("%016llx\n", static_cast<unsigned long long>(digest));
        return 0;
    }
    // Reached by an unknown command and by a known one with the wrong number of arguments.
    return usage();
}
