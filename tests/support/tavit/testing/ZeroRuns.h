// Bodies that are small as sent and large once decoded: runs of zero bytes, deflated a block at a time, so
// that making them never holds their decoded size in memory.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavit::testing {

// `zeros` zero bytes deflated: a gzip stream (`gzipStream`) or a raw deflate stream as a ZIP entry holds.
// `crc` receives their CRC-32.
inline std::string deflatedZeros(std::uint64_t zeros, bool gzipStream, std::uint32_t* crc = nullptr) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, gzipStream ? 31 : -15, 8, Z_RLE) != Z_OK)
        throw std::runtime_error("deflateInit2");
    const std::vector<unsigned char> block(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    std::string deflated;
    uLong sum = crc32(0, nullptr, 0);
    std::uint64_t left = zeros;
    int status = Z_OK;
    do {
        const uInt take = static_cast<uInt>(std::min<std::uint64_t>(left, block.size()));
        stream.next_in = const_cast<unsigned char*>(block.data());
        stream.avail_in = take;
        sum = crc32(sum, block.data(), take);
        left -= take;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = deflate(&stream, flush);
            deflated.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    if (crc != nullptr)
        *crc = static_cast<std::uint32_t>(sum);
    return deflated;
}

}  // namespace tavit::testing
