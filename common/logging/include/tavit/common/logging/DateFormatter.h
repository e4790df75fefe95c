// Formats dates by a pattern in the process's time zone, as the log lines show them.
//
// Pattern letters: yyyy (year), MM (month), dd (day), HH (hour 00-23), mm (minute), ss (second), S...
// (the first digits of the fraction of a second, one per letter), Z (offset from UTC as +HHMM), ZZZZZ
// (the same as +HH:MM, as ISO 8601 writes it). Text in
// single quotes and every other character stand for themselves. Only the pattern is set: the time zone is
// the process's (TZ), read when the formatter is made.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace tavit::common::logging {

class DateFormatter {
  public:
    explicit DateFormatter(std::string pattern);

    const std::string& pattern() const { return pattern_; }
    std::string string(std::chrono::system_clock::time_point date) const;
    // Appends the text of `date` to `out`. Any thread; the text of a second is worked out once per thread
    // and formatter, and only the fraction of a second is written for each date within it.
    void appendTo(std::string& out, std::chrono::system_clock::time_point date) const;

    // Where the fractions of a second stand in a formatted text.
    struct FractionRuns;

  private:
    void render(std::string& out, const std::tm& local, long nanoseconds, FractionRuns* runs) const;

    std::string pattern_;
    std::uint64_t id_;
};

}  // namespace tavit::common::logging
