// Mach-O files made byte by byte: headers in this machine's (little-endian) order, universal headers and
// their records big-endian, as the platform's linker writes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavit::app::utils::testing {

constexpr std::uint32_t kX86_64 = 0x01000007;
constexpr std::uint32_t kArm64 = 0x0100000C;

constexpr std::uint32_t packedVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t patch) {
    return major << 16 | minor << 8 | patch;
}

inline void putLittle(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}
inline void putBig(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

struct ThinImage {
    std::uint32_t version = packedVersion(1, 14, 1);
    std::uint32_t magic = 0xFEEDFACF;
    std::uint32_t fileType = 6;
    bool withIdCommand = true;

    // A segment command first, then the identification command with its install name.
    std::string bytes() const {
        std::string commands;
        putLittle(commands, 0x19);  // LC_SEGMENT_64, skipped by its size
        putLittle(commands, 72);
        commands.append(64, '\0');
        std::uint32_t ncmds = 1;
        if (withIdCommand) {
            const std::string name = "@rpath/libTavitAddin.dylib";
            const std::uint32_t size = (24 + static_cast<std::uint32_t>(name.size()) + 1 + 7) & ~7u;
            putLittle(commands, 13);
            putLittle(commands, size);
            putLittle(commands, 24);  // install name offset
            putLittle(commands, 2);   // timestamp
            putLittle(commands, version);
            putLittle(commands, packedVersion(1, 0, 0));
            commands += name;
            commands.append(size - 24 - name.size(), '\0');
            ++ncmds;
        }
        std::string out;
        for (std::uint32_t field : {magic, kX86_64, 3u, fileType, ncmds,
                                    static_cast<std::uint32_t>(commands.size()), 0x00100085u}) {
            putLittle(out, field);
        }
        if (magic == 0xFEEDFACF) {
            putLittle(out, 0);  // reserved
        }
        return out + commands;
    }
};

// An ELF library as this platform's build makes it, reduced to what the readers look at: a header and one
// note section holding the version note and, when given, the digest of the web-process extension.
struct ElfImage {
    std::uint32_t version = packedVersion(1, 14, 1);
    std::string extensionDigest;  // 32 bytes, or empty for no such note

    std::string bytes() const {
        const auto put = [](std::string& out, std::uint64_t value, int size) {
            for (int i = 0; i < size; ++i) {
                out.push_back(static_cast<char>(value >> (8 * i)));
            }
        };
        std::string notes;
        for (const auto& [type, descriptor] :
             {std::pair<std::uint32_t, std::string>{1,
                                                    std::string(reinterpret_cast<const char*>(&version), 4)},
              std::pair<std::uint32_t, std::string>{2, extensionDigest}}) {
            if (descriptor.empty()) {
                continue;
            }
            put(notes, 6, 4);
            put(notes, descriptor.size(), 4);
            put(notes, type, 4);
            notes.append("Tavit\0\0\0", 8);
            notes += descriptor;
        }
        std::string out =
            "\x7f"
            "ELF";
        out += std::string{2, 1, 1};  // 64-bit, little-endian, version 1
        out.append(9, '\0');
        put(out, 3, 2);   // ET_DYN
        put(out, 62, 2);  // x86-64
        put(out, 1, 4);
        put(out, 0, 8);   // entry
        put(out, 0, 8);   // program headers
        put(out, 64, 8);  // section headers right after this header
        put(out, 0, 4);
        put(out, 64, 2);
        put(out, 0, 2);
        put(out, 0, 2);
        put(out, 64, 2);
        put(out, 1, 2);
        put(out, 0, 2);
        put(out, 0, 4);  // the note section: name, type SHT_NOTE, flags SHF_ALLOC
        put(out, 7, 4);
        put(out, 2, 8);
        put(out, 0, 8);
        put(out, 128, 8);  // its offset: after this record
        put(out, notes.size(), 8);
        put(out, 0, 4);
        put(out, 0, 4);
        put(out, 4, 8);
        put(out, 0, 8);
        return out + notes;
    }
};

struct FatSlice {
    std::uint32_t cpuType;
    std::string image;
};

// Slices at 4 KiB boundaries. `claimed` overrides the record count written into the header.
inline std::string fatImage(const std::vector<FatSlice>& slices, std::int64_t claimed = -1) {
    std::string out;
    putBig(out, 0xCAFEBABE);
    putBig(out,
           claimed >= 0 ? static_cast<std::uint32_t>(claimed) : static_cast<std::uint32_t>(slices.size()));
    std::uint32_t offset = 0x1000;
    std::vector<std::uint32_t> offsets;
    for (const FatSlice& slice : slices) {
        offsets.push_back(offset);
        for (std::uint32_t field :
             {slice.cpuType, 0u, offset, static_cast<std::uint32_t>(slice.image.size()), 12u}) {
            putBig(out, field);
        }
        offset += (static_cast<std::uint32_t>(slice.image.size()) + 0xFFF) & ~0xFFFu;
    }
    for (std::size_t i = 0; i < slices.size(); ++i) {
        out.resize(offsets[i], '\0');
        out += slices[i].image;
    }
    return out;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace tavit::app::utils::testing
