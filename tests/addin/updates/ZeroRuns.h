// Archives that are small as sent and large once decoded: entries of zero runs (tavit/testing/ZeroRuns.h).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tavit/testing/ZeroRuns.h"

namespace tavit::addin::updates::testing {

using tavit::testing::deflatedZeros;

// One entry of zipOf(): its bytes, or (when `zeros` is set) that many zero bytes.
struct ZeroRunEntry {
    std::string name;
    std::string data;
    // Any value but 0 makes zipOf() ignore data. With 0 and empty data the entry is an empty file.
    std::uint64_t zeros = 0;
};

// A ZIP archive of deflated entries, each declaring its true size and CRC-32 (no ZIP64: under 4 GiB).
inline std::string zipOf(const std::vector<ZeroRunEntry>& entries) {
    // Appends the low byte first, as ZIP requires: 0x04034b50 in 4 bytes becomes 50 4b 03 04.
    // Higher bytes that do not fit are dropped silently, hence the limit on sizes and offsets.
    const auto put = [](std::string& out, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    std::string archive;
    // Collected alongside the entries, because each record needs its entry's offset but the
    // directory must follow all of them.
    std::string directory;
    for (const ZeroRunEntry& entry : entries) {
        std::uint32_t crc = 0;
        std::string deflated;
        std::uint64_t size = entry.zeros;
        if (entry.zeros == 0) {
            size = entry.data.size();
            crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                                   reinterpret_cast<const Bytef*>(entry.data.data()),
                                                   static_cast<uInt>(entry.data.size())));
            z_stream stream{};
            // Negative window bits give a raw deflate stream without zlib's header and trailer,
            // which is the form ZIP stores.
            deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            // Room for the worst case lets the single deflate() call with Z_FINISH complete the
            // stream.
            std::vector<unsigned char> out(deflateBound(&stream, entry.data.size()) + 16);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
            stream.avail_in = static_cast<uInt>(entry.data.size());
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, Z_FINISH);
            deflated.assign(reinterpret_cast<const char*>(out.data()), stream.total_out);
            deflateEnd(&stream);
        } else {
            // The checksum comes back through the pointer; size already holds the decoded length.
            deflated = deflatedZeros(entry.zeros, false, &crc);
        }
        // Taken before the header is appended, so it points to the local header and not to the
        // data.
        const std::uint64_t offset = archive.size();
        // Local header: version 2.0, no flags, deflated, 1980-01-01 00:00.
        put(archive, 0x04034b50, 4);
        put(archive, 20, 2);
        put(archive, 0, 2);
        put(archive, 8, 2);
        put(archive, 0, 2);
        // The date packs the day, the month shifted by 5 and the years since 1980 shifted by 9: 1
        // + (1 << 5) + 0 = 0x21.
        put(archive, 0x21, 2);
        put(archive, crc, 4);
        put(archive, deflated.size(), 4);
        put(archive, size, 4);
        put(archive, entry.name.size(), 2);
        put(archive, 0, 2);
        archive += entry.name;
        archive += deflated;
        // Central directory record: made on Unix, a regular file of mode 0644.
        put(directory, 0x02014b50, 4);
        // The high byte 3 marks a Unix host, which makes readers take the upper half of the
        // attributes below as a file mode.
        put(directory, (3 << 8) | 20, 2);
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, 8, 2);
        put(directory, 0, 2);
        put(directory, 0x21, 2);
        put(directory, crc, 4);
        put(directory, deflated.size(), 4);
        put(directory, size, 4);
        put(directory, entry.name.size(), 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        // Octal 0100000 marks a regular file and 0644 its permissions; shifted, the field is
        // 0x81a40000.
        put(directory, std::uint64_t{0100644} << 16, 4);
        put(directory, offset, 4);
        directory += entry.name;
    }
    // Must be read before the directory is appended, since the end record gives where it starts.
    const std::uint64_t directoryOffset = archive.size();
    archive += directory;
    put(archive, 0x06054b50, 4);
    put(archive, 0, 2);
    put(archive, 0, 2);
    // Entries on this disk, then in total; equal in a single-part archive. Two bytes allow at most
    // 65535.
    put(archive, entries.size(), 2);
    put(archive, entries.size(), 2);
    put(archive, directory.size(), 4);
    put(archive, directoryOffset, 4);
    put(archive, 0, 2);
    return archive;
}

}  // namespace tavit::addin::updates::testing
