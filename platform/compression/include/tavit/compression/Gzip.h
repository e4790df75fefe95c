// gzip streams (RFC 1952) over zlib: request bodies are sent compressed, and the service stand-in and the
// tests read them back.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tavit::platform::compression {

class CompressionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Deflate at zlib's default level with a 15-bit window, wrapped in the gzip header and trailer.
// Throws CompressionError when zlib fails (out of memory).
std::string gzip(std::string_view data);

// The data of a gzip stream; several members are read one after another. Throws CompressionError for
// anything that is not a complete, intact gzip stream.
std::string gunzip(std::string_view data);

}  // namespace tavit::platform::compression
