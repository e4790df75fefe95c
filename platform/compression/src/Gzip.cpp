/*
 * Compresses and expands whole strings in memory through zlib's streaming calls. Both functions
 * feed the input in pieces that fit zlib's counters, collect output until zlib reports the end of
 * the stream, and turn zlib failures into CompressionError, with the stream released on every way
 * out.
 */
#include "tavit/compression/Gzip.h"

#include <zlib.h>

#include <gsl/util>
#include <limits>

namespace tavit::platform::compression {

namespace {

// 15-bit window; +16 asks for the gzip wrapper instead of the zlib one.
constexpr int kGzipWindowBits = 15 + 16;
// deflateInit2 has no default for this argument; 8 is the level deflateInit uses.
constexpr int kDefaultMemoryLevel = 8;
// zlib counts in uInt; larger inputs go in pieces.
constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();

// zlib leaves msg null for some errors, so the generic text for the status stands in.
std::string describe(const z_stream& stream, int status, const char* what) {
    return std::string(what) + ": " + (stream.msg != nullptr ? stream.msg : zError(status));
}

Bytef* input(std::string_view data) {
    // zlib's next_in is not const-qualified but is only read.
    return reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
}

}  // namespace

std::string gzip(std::string_view data) {
    // Zeroed allocator fields make zlib use its own memory functions.
    z_stream stream{};
    int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                              kDefaultMemoryLevel, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        throw CompressionError(describe(stream, status, "deflateInit2"));
    }
    auto end = gsl::finally([&stream] { deflateEnd(&stream); });

    std::string out;
    out.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    std::size_t produced = 0;
    std::size_t consumed = 0;
    // Runs once even for empty data, which then goes straight to Z_FINISH and yields a valid empty
    // gzip stream.
    do {
        const std::size_t chunk = std::min(data.size() - consumed, kMaxChunk);
        stream.next_in = input(data.substr(consumed));
        stream.avail_in = static_cast<uInt>(chunk);
        consumed += chunk;
        const int flush = consumed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            if (produced == out.size()) {
                // The added 64 lets the buffer grow even from size zero.
                out.resize(out.size() * 2 + 64);
            }
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            stream.avail_out = static_cast<uInt>(std::min(out.size() - produced, kMaxChunk));
            const uInt before = stream.avail_out;
            status = deflate(&stream, flush);
            // Z_BUF_ERROR is let through: it only means that no progress was possible in this
            // call.
            if (status == Z_STREAM_ERROR) {
                throw CompressionError(describe(stream, status, "deflate"));
            }
            produced += before - stream.avail_out;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    } while (consumed < data.size());
    out.resize(produced);
    return out;
}

std::string gunzip(std::string_view data) {
    z_stream stream{};
    int status = inflateInit2(&stream, kGzipWindowBits);
    if (status != Z_OK) {
        throw CompressionError(describe(stream, status, "inflateInit2"));
    }
    auto end = gsl::finally([&stream] { inflateEnd(&stream); });

    std::string out;
    std::size_t consumed = 0;
    char buffer[16384];
    bool outputFull = false;
    for (;;) {
        // After a full buffer, inflate may still hold output although its input is used up, so it
        // is called again before input is demanded. Empty data ends in the truncation error.
        if (stream.avail_in == 0 && !outputFull) {
            if (consumed == data.size()) {
                throw CompressionError("inflate: the gzip stream is truncated");
            }
            const std::size_t chunk = std::min(data.size() - consumed, kMaxChunk);
            stream.next_in = input(data.substr(consumed));
            stream.avail_in = static_cast<uInt>(chunk);
            consumed += chunk;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            throw CompressionError(describe(stream, status, "inflate"));
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
        outputFull = stream.avail_out == 0;
        if (status == Z_STREAM_END) {
            // Only a member that ends exactly at the end of the data finishes the loop. The reset
            // keeps the unread input, so trailing bytes must form another gzip member or inflate
            // fails.
            if (stream.avail_in == 0 && consumed == data.size()) {
                break;
            }
            // Another member follows.
            inflateReset(&stream);
        }
    }
    return out;
}

}  // namespace tavit::platform::compression
