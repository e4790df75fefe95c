// Relays the OAuth2 library's log lines into the add-in's logging front end, so that they reach the same
// handlers as the add-in's own lines: "OAuth2: <message>" at debug or warning level.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include "tavit/addin/oauth2/OAuth2Logger.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::services {

class OAuth2LogRelay final : public oauth2::OAuth2Logger {
  public:
    OAuth2LogRelay(platform::log::Logger log, oauth2::OAuth2LogLevel level)
        : log_(std::move(log)), level_(level) {}

    oauth2::OAuth2LogLevel level() const override { return level_.load(); }
    void setLevel(oauth2::OAuth2LogLevel level) { level_.store(level); }

    void log(oauth2::OAuth2LogLevel level, std::optional<std::string_view> module,
             std::optional<std::string_view> filename, std::optional<int> line,
             std::optional<std::string_view> function, const oauth2::OAuth2LogMessage& msg) override;

  private:
    const platform::log::Logger log_;
    std::atomic<oauth2::OAuth2LogLevel> level_;
};

}  // namespace tavit::addin::services
