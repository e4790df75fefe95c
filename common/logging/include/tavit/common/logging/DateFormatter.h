// Formats dates by a pattern in the process's time zone, as the log lines show them.
//
// Pattern letters: yyyy (year), MM (month), dd (day), HH (hour 00-23), mm (minute), ss (second), S...
// (the first digits of the fraction of a second, one per letter), Z (offset from UTC as +HHMM), ZZZZZ
// (the same as +HH:MM, as ISO 8601 writes it). Text in
// single quotes and every other character stand for themselves. Only the pattern is set: the time zone is
// the process's (TZ), read when the formatter is made.
#pragma once

#include <chrono>
#include <string>

namespace tavit::common::logging {

class DateFormatter {
  public:
    explicit DateFormatter(std::string pattern);

    const std::string& pattern() const { return pattern_; }
    std::string string(std::chrono::system_clock::time_point date) const;

  private:
    std::string pattern_;
};

}  // namespace tavit::common::logging
