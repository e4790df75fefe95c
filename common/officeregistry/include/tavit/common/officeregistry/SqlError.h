// An error of the registration database's SQL layer: the SQLite result code and message.
#pragma once

#include <stdexcept>
#include <string>

namespace tavit::common::officeregistry {

class SqlError : public std::runtime_error {
  public:
    SqlError(int code, std::string message);

    // The plain SQLite result code (extended result codes are not enabled on our connections).
    int code() const { return code_; }
    const std::string& message() const { return message_; }

  private:
    int code_;
    std::string message_;
};

}  // namespace tavit::common::officeregistry
