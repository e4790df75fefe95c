// The typed error of every JSON reader of the system: what went wrong, where, and a readable text.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/text/Quote.h"

namespace tavit::common {

// Keys of the objects and "[index]" entries of the arrays leading to the value being read.
using CodingPath = std::vector<std::string>;

// "insertions[0].content": the path as one text, for error messages and logs.
std::string describeCodingPath(const CodingPath& path);

// A description, and the text of an error with its path, keep at most this many bytes: a reader's reason may
// quote the text it read, and a path the keys of the text, each as long as the text itself.
inline constexpr std::size_t kDecodingErrorMaximumTextBytes = platform::text::kQuoteMaximumBytes;

class DecodingError : public std::runtime_error {
  public:
    enum class Kind {
        typeMismatch,   // the JSON value has another type than the one asked for
        valueNotFound,  // a null where a value is required
        keyNotFound,    // a required key is missing
        dataCorrupted,  // the value has the right type but is not acceptable
    };

    // The description and the text are cut to kDecodingErrorMaximumTextBytes, at a character's start, with
    // "…" in place of what was left out.
    DecodingError(Kind kind, CodingPath codingPath, std::string description);

    Kind kind() const noexcept { return kind_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }
    const std::string& description() const noexcept { return description_; }

  private:
    Kind kind_;
    CodingPath codingPath_;
    std::string description_;
};

}  // namespace tavit::common
