// The Mach-O reader of the app: the bytes as a library file whose version stamp is read. Beside it runs a
// model of the format's rules over the bytes in memory (fat header and first slice, the Mach header, the
// load commands up to LC_ID_DYLIB): for every input that is no ELF file the reader gives exactly the
// model's answer. Any answer is -1 or a 32-bit version.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "tavit/app/utils/DylibUtil.h"

namespace {

// The bytes as a file read front to back, with seeks past the end allowed (reads there fail).
class Bytes {
  public:
    explicit Bytes(std::string_view data) : data_(data) {}

    std::optional<std::uint32_t> word() {
        if (position_ > data_.size() || data_.size() - position_ < 4)
            return std::nullopt;
        std::uint32_t value = 0;
        std::memcpy(&value, data_.data() + position_, 4);
        position_ += 4;
        return value;
    }
    void seek(std::uint64_t position) { position_ = position; }
    void skip(std::uint64_t count) { position_ += count; }

  private:
    std::string_view data_;
    std::uint64_t position_ = 0;
};

std::uint32_t big(std::uint32_t value) {
    return __builtin_bswap32(value);
}

// What the format's rules give; nothing for an ELF file, which the model does not read.
std::optional<std::int64_t> model(std::string_view data) {
    Bytes file(data);
    const auto magic = file.word();
    const auto count = file.word();
    if (!magic || !count)
        return -1;
    std::uint64_t offset = 0;
    if (big(*magic) == 0xCAFEBABE) {
        const std::uint32_t records = big(*count) < 6 ? big(*count) : 6;
        std::optional<std::uint32_t> first;
        for (std::uint32_t i = 0; i < records; ++i) {
            std::optional<std::uint32_t> fields[5];
            for (auto& field : fields)
                field = file.word();
            if (!fields[4])
                return -1;
            if (i == 0)
                first = big(*fields[2]);
        }
        if (first)
            offset = *first;
    }
    if (offset + 4 <= data.size() && std::memcmp(data.data() + offset,
                                                 "\x7f"
                                                 "ELF",
                                                 4) == 0)
        return std::nullopt;
    file.seek(offset);
    std::optional<std::uint32_t> header[7];
    for (auto& field : header)
        field = file.word();
    if (!header[6])
        return -1;
    if (*header[0] != 0xFEEDFACE && *header[0] != 0xFEEDFACF)
        return -1;
    if (*header[3] != 6)
        return -1;
    if (*header[0] == 0xFEEDFACF)
        file.skip(4);
    for (std::uint32_t i = 0; i < *header[4]; ++i) {
        const auto command = file.word();
        const auto size = file.word();
        if (!size)
            return -1;
        if (*command == 13) {
            std::optional<std::uint32_t> body[4];
            for (auto& field : body)
                field = file.word();
            if (!body[3])
                return -1;
            return *body[2];
        }
        file.skip(static_cast<std::uint32_t>(*size - 8u));
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader prints a line per file; the run's own output goes to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::perror("freopen");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const std::string path = (tavit::fuzz::scratchFolder() / "library.dylib").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::int64_t version = DylibUtil_getVersion(path.c_str());
    FUZZ_CHECK(version >= -1 && version <= 0xFFFFFFFFLL, "a version out of range");
    if (const auto expected = model(bytes))
        FUZZ_CHECK(version == *expected, "the reader and the format's rules disagree");
    // The extension's digest is read from the same notes: any input, never past them.
    unsigned char digest[32];
    const int found = DylibUtil_getWebExtensionDigest(path.c_str(), digest);
    FUZZ_CHECK(found == 0 || found == -1, "a digest reading that is neither found nor missing");
    return 0;
}
