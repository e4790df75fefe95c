/*
 * Reads two build stamps out of a library file without loading it: a version number and a 32-byte
 * digest. The version reader first steps through an optional fat header to the first architecture,
 * then either searches ELF notes or walks Mach-O load commands. The digest reader accepts ELF
 * only, from the start of the file, and shares the note search. Both report failure as -1, and
 * diagnostics go to standard output.
 */
#include "tavit/app/utils/DylibUtil.h"

#include <elf.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kMachMagic = 0xFEEDFACE;
constexpr std::uint32_t kMachMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kDylibFileType = 6;
constexpr std::uint32_t kIdDylibCommand = 13;

// Only the first record is ever used; a file may claim more records than the table holds, and those are
// not read at all.
constexpr std::uint32_t kArchitectureTableSize = 6;

// The notes that the build puts into the library: its version (addin/library/VersionNote.c.in) and the
// digest of its web-process extension (addin/library/WebExtensionNote.cmake).
constexpr char kNoteName[] = "Tavit";
// The type tells the two notes apart, since both carry the same name; the version's descriptor is
// 4 bytes long and the digest's is 32.
constexpr std::uint32_t kVersionNoteType = 1;
constexpr std::uint32_t kWebExtensionNoteType = 2;
// Note sections of a library hold a few small notes; a larger one is not ours and is not read.
constexpr std::uint64_t kMaximumNoteSection = 64 * 1024;

// These structures are filled straight from the file, so field order and widths must match the
// format on disk.
struct FatHeader {
    std::uint32_t magic;
    std::uint32_t nfat_arch;
};
struct FatArch {
    std::uint32_t cputype;
    std::uint32_t cpusubtype;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t align;
};
struct MachHeader {
    std::uint32_t magic;
    std::uint32_t cputype;
    std::uint32_t cpusubtype;
    std::uint32_t filetype;
    std::uint32_t ncmds;
    std::uint32_t sizeofcmds;
    std::uint32_t flags;
};
struct LoadCommand {
    std::uint32_t cmd;
    std::uint32_t cmdsize;
};
struct DylibCommandBody {
    std::uint32_t name_offset;
    std::uint32_t timestamp;
    std::uint32_t current_version;
    std::uint32_t compatibility_version;
};
// Padding or a changed field would shift every later read, so the sizes are pinned at compile
// time.
static_assert(sizeof(FatHeader) == 8 && sizeof(FatArch) == 20 && sizeof(MachHeader) == 28 &&
              sizeof(LoadCommand) == 8 && sizeof(DylibCommandBody) == 16);

// unique_ptr does not call its deleter for a null pointer, so a failed open never reaches fclose.
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

std::uint32_t fromBigEndian(std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap32(value);
    }
    return value;
}

// True only when the complete value was read; a file that ends inside it counts as a failure.
template <typename T>
bool readWhole(std::FILE* file, T& value) {
    return std::fread(&value, sizeof value, 1, file) == 1;
}

// Both ELF classes, in the byte order of this machine only, like the Mach-O headers. Copies the descriptor
// of the note "Tavit" of `type`, which must be `size` bytes long, to `out`.
template <typename Ehdr, typename Shdr>
bool readElfNote(std::FILE* file, std::uint64_t base, std::uint32_t type, std::uint32_t size, void* out) {
    Ehdr header{};
    if (std::fseek(file, static_cast<long>(base), SEEK_SET) != 0 || !readWhole(file, header)) {
        std::puts("Error: Unable to read ELF header from the file.");
        return false;
    }
    if (header.e_type != ET_DYN) {
        std::puts("Error: The loaded ELF object is not a valid dynamic library.");
        return false;
    }
    // Entries larger than the structure are accepted, because the walk below steps by the file's
    // own entry size. Without sections the size does not matter: the loop does not run and no note
    // is found.
    if (header.e_shnum != 0 && header.e_shentsize < sizeof(Shdr)) {
        std::puts("Error: Unknown ELF section header size.");
        return false;
    }
    for (unsigned index = 0; index < header.e_shnum; ++index) {
        Shdr section{};
        // Offsets inside the ELF image are relative to its start, hence the base. With base 0, a
        // table at 0x4000 and 64-byte entries, section 3 is at 0x4000 + 3 * 64 = 0x40C0.
        const std::uint64_t at = base + header.e_shoff + std::uint64_t{index} * header.e_shentsize;
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 || !readWhole(file, section)) {
            std::printf("Error: Unable to read ELF section header at position %u.\n", index);
            return false;
        }
        if (section.sh_type != SHT_NOTE || section.sh_size > kMaximumNoteSection) {
            continue;
        }
        std::vector<unsigned char> notes(section.sh_size);
        if (std::fseek(file, static_cast<long>(base + section.sh_offset), SEEK_SET) != 0 ||
            std::fread(notes.data(), 1, notes.size(), file) != notes.size()) {
            std::puts("Error: Unable to read an ELF note section.");
            return false;
        }
        // Each note: namesz, descsz, type (4 bytes each), then the name and the descriptor, each padded
        // to 4 bytes.
        std::size_t position = 0;
        // The position never passes the end of the buffer, because a note is skipped only after
        // its whole length was found to fit; the unsigned subtraction therefore cannot wrap.
        while (notes.size() - position >= 12) {
            std::uint32_t fields[3];
            std::memcpy(fields, notes.data() + position, sizeof fields);
            // Rounds up to a multiple of 4: a name size of 6 becomes 8, a descriptor size of 4
            // stays 4, and such a note takes 12 + 8 + 4 = 24 bytes. The sum is formed in 64 bits
            // because 0xFFFFFFFF + 3 would wrap in 32 bits and pass the bounds check as a tiny
            // size.
            const std::uint64_t nameSize = (std::uint64_t{fields[0]} + 3) & ~std::uint64_t{3};
            const std::uint64_t descriptorSize = (std::uint64_t{fields[1]} + 3) & ~std::uint64_t{3};
            const std::size_t name = position + 12;
            if (nameSize + descriptorSize > notes.size() - name) {
                // Gives up on this section only; the search goes on with the next one.
                break;
            }
            // The name size counts the terminating zero, so it is 6 for "Tavit". The descriptor
            // size must match exactly, which keeps the copy within the caller's buffer.
            if (fields[0] == sizeof kNoteName && fields[2] == type && fields[1] == size &&
                std::memcmp(notes.data() + name, kNoteName, sizeof kNoteName) == 0) {
                std::memcpy(out, notes.data() + name + nameSize, size);
                return true;
            }
            position = name + nameSize + descriptorSize;
        }
    }
    // No matching note was found, which is reported without a message.
    return false;
}

bool readElfNote(std::FILE* file, std::uint64_t base, const unsigned char* ident, std::uint32_t type,
                 std::uint32_t size, void* out) {
    // Header and note fields are used without byte swapping, so a file in the other byte order is
    // refused here rather than misread.
    const bool nativeOrder =
        ident[EI_DATA] == (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB);
    if (nativeOrder && ident[EI_CLASS] == ELFCLASS64) {
        return readElfNote<Elf64_Ehdr, Elf64_Shdr>(file, base, type, size, out);
    }
    if (nativeOrder && ident[EI_CLASS] == ELFCLASS32) {
        return readElfNote<Elf32_Ehdr, Elf32_Shdr>(file, base, type, size, out);
    }
    std::puts("Error: Unknown ELF header.");
    return false;
}

// The version is unsigned 32-bit and widened to 64 bits, so no stored value can be mistaken for
// the -1 of a failure.
std::int64_t readElfVersion(std::FILE* file, std::uint64_t base, const unsigned char* ident) {
    std::uint32_t version = 0;
    return readElfNote(file, base, ident, kVersionNoteType, sizeof version, &version) ? std::int64_t{version}
                                                                                      : -1;
}

}  // namespace

extern "C" int64_t DylibUtil_getVersion(const char* path) {
    File file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    if (!file) {
        std::puts("Error: Unable to open dynamic library file.");
        return -1;
    }

    FatHeader fat{};
    if (!readWhole(file.get(), fat)) {
        std::puts("Error: Unable to read Mach-O Fat header from the file.");
        return -1;
    }
    // Fat headers are big-endian on disk whatever the machine, unlike the headers after them,
    // which are read in native order.
    fat.magic = fromBigEndian(fat.magic);
    fat.nfat_arch = fromBigEndian(fat.nfat_arch);

    // Stays 0 for a file that is not fat, so the seek below returns to the start and reads the
    // first bytes again as a library header.
    std::uint32_t offset = 0;
    if (fat.magic != kFatMagic) {
        std::puts("File is not a fat file.");
    } else {
        FatArch architectures[kArchitectureTableSize]{};
        // A claim of 9 architectures reads 6 records. Each of these must be readable, although
        // only the first one's offset is used.
        const std::uint32_t count =
            fat.nfat_arch < kArchitectureTableSize ? fat.nfat_arch : kArchitectureTableSize;
        for (std::uint32_t index = 0; index < count; ++index) {
            if (!readWhole(file.get(), architectures[index])) {
                std::printf("Error: Unable to read architecture at position %d.\n", static_cast<int>(index));
                return -1;
            }
            FatArch& record = architectures[index];
            record.cputype = fromBigEndian(record.cputype);
            record.cpusubtype = fromBigEndian(record.cpusubtype);
            record.offset = fromBigEndian(record.offset);
            record.size = fromBigEndian(record.size);
            record.align = fromBigEndian(record.align);
        }
        if (fat.nfat_arch > 0) {
            std::printf(
                "Library contains %d architectures. Getting the version form the first one from offset "
                "0x%08x.\n",
                static_cast<int>(fat.nfat_arch), architectures[0].offset);
            offset = architectures[0].offset;
        }
    }

    MachHeader header{};
    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0 || !readWhole(file.get(), header)) {
        std::puts("Error: Unable to read Mach-O header from the file.");
        return -1;
    }
    // The 28 bytes just read cover the 16 identification bytes of an ELF file, so both formats can
    // be told apart from this one read.
    const auto* ident = reinterpret_cast<const unsigned char*>(&header);
    if (std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
        return readElfVersion(file.get(), offset, ident);
    }
    if (header.magic != kMachMagic && header.magic != kMachMagic64) {
        std::printf("Error: Unknown Mach-O header. 0x%08x\n", header.magic);
        return -1;
    }
    if (header.filetype != kDylibFileType) {
        std::puts("Error: The loaded Mach object is not a valid dynamic library.");
        return -1;
    }
    // The structure holds the 28 bytes common to both header sizes; the 64-bit header has 32, and
    // the load commands start after it.
    if (header.magic == kMachMagic64) {
        std::fseek(file.get(), 4, SEEK_CUR);  // the 64-bit header's reserved word
    }

    for (std::uint32_t index = 0; index < header.ncmds; ++index) {
        LoadCommand command{};
        if (!readWhole(file.get(), command)) {
            std::printf("Error: Unable to read load command at position %d.\n", static_cast<int>(index));
            return -1;
        }
        // Mach-O packs the version as 16, 8 and 8 bits, so 1.14.1 is stored as 0x00010E01, or
        // 69121.
        if (command.cmd == kIdDylibCommand) {
            DylibCommandBody body{};
            if (!readWhole(file.get(), body)) {
                std::puts("Error: Unable to read the entire LC_ID_DYLIB load command.");
                return -1;
            }
            return body.current_version;
        }
        // Computed in 32 bits: a command size below 8 wraps to a far forward seek, never backwards, so the
        // walk always moves on through the file.
        const std::uint32_t rest = command.cmdsize - 8u;
        if (std::fseek(file.get(), static_cast<long>(rest), SEEK_CUR) != 0) {
            std::puts("Error: Unable to seek to the next load command.");
            return -1;
        }
    }
    return -1;
}

// Returns 0 on success, unlike the version reader, which returns the value itself. The digest
// buffer needs room for 32 bytes and is written only when the note is found.
extern "C" int DylibUtil_getWebExtensionDigest(const char* path, unsigned char digest[32]) {
    File file(path != nullptr ? std::fopen(path, "rb") : nullptr);
    unsigned char ident[EI_NIDENT]{};
    if (!file || std::fread(ident, 1, sizeof ident, file.get()) != sizeof ident ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return -1;
    }
    return readElfNote(file.get(), 0, ident, kWebExtensionNoteType, 32, digest) ? 0 : -1;
}
