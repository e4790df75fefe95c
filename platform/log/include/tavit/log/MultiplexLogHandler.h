// One handler over an ordered list of handlers, each with its own level: a record goes, in list order, to
// every handler whose level is at or below the record's.
#pragma once

#include <memory>
#include <vector>

#include "tavit/log/LogHandler.h"

namespace tavit::platform::log {

class MultiplexLogHandler final : public LogHandler {
  public:
    explicit MultiplexLogHandler(std::vector<std::shared_ptr<LogHandler>> handlers);

    const std::vector<std::shared_ptr<LogHandler>>& handlers() const { return handlers_; }

    // The lowest level of the handlers, so that a logger builds a record whenever any handler wants it.
    // Setting it sets every handler's level.
    Level logLevel() const override;
    void setLogLevel(Level level) override;
    // The handlers' metadata together, an earlier handler's entry winning; setting sets every handler's.
    Metadata metadata() const override;
    void setMetadata(Metadata metadata) override;
    std::optional<MetadataValue> metadataValue(const std::string& key) const override;
    void setMetadataValue(const std::string& key, std::optional<MetadataValue> value) override;

    void log(const LogRecord& record) override;

  private:
    std::vector<std::shared_ptr<LogHandler>> handlers_;
};

}  // namespace tavit::platform::log
