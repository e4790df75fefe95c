// The argument domain of the settings store: "-Key value" pairs from a command line.
//
// These values outrank everything else and are never written to disk. They arrive as text; a typed read
// converts the text (see UserDefaults) and a text that does not convert reads as absent.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::platform::settings {

class ArgumentDomain {
  public:
    ArgumentDomain() = default;

    // Parses arguments without the program name. An argument "-Key" followed by another argument sets
    // Key to that argument, whatever it looks like (so "-Offset -5" works); the pair is consumed. Any
    // other argument is skipped. The last occurrence of a key wins.
    static ArgumentDomain parse(const std::vector<std::string>& arguments);
    // The running process's command line (from /proc/self/cmdline), without the program name.
    static ArgumentDomain from_process();

    std::optional<std::string> find(std::string_view key) const;
    const std::map<std::string, std::string, std::less<>>& values() const { return values_; }

  private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace tavit::platform::settings
