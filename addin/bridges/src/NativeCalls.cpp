#include "NativeCalls.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include "tavit/addin/bridges/NativeBridgeErrors.h"
#include "tavit/addin/models/HresultValue.h"
#include "tavit/base64/Base64.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::bridges::detail {

using common::logmeta::LoggerMetadataKey;
using platform::log::Level;
using platform::log::LogSite;

namespace {

struct NativeTextDeleter {
    void operator()(char* text) const noexcept { std::free(text); }
};

}  // namespace

HRESULT readSlideIds(std::uint64_t presentation, std::vector<std::int32_t>& ids) {
    std::int32_t* block = nullptr;
    std::int64_t count = 0;
    const HRESULT hr = SidebarBridge_GetSlideIds_Native(presentation, &block, &count);
    const std::unique_ptr<std::int32_t, decltype(&std::free)> owned(block, &std::free);
    ids.clear();
    if (FAILED(hr)) {
        return hr;
    }
    if (block != nullptr && count > 0) {
        ids.assign(block, block + count);
    }
    return hr;
}

std::optional<std::string> adoptText(char*& slot) {
    const std::unique_ptr<char, NativeTextDeleter> owned(std::exchange(slot, nullptr));
    if (!owned) {
        return std::nullopt;
    }
    const std::string_view bytes(owned.get());
    if (platform::text::is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    return platform::text::utf16_to_utf8_lenient(platform::text::utf8_to_utf16_lenient(bytes));
}

void logFailedCall(Level level, const std::string& message, HRESULT hr, const LogSite& site) {
    const models::HresultValue code(hr);
    NativeBridge::log().log(level, message + " HRESULT=" + code.description(),
                            common::logmeta::metadata({{LoggerMetadataKey::hresult, code}}), site);
}

[[noreturn]] void logAndThrow(const std::string& message, HRESULT hr, const LogSite& site) {
    logFailedCall(Level::error, message, hr, site);
    throw NativeBridgeErrors::forFailedCall(hr);
}

void logCaughtError(Level level, const std::string& message, const std::exception& error,
                    const LogSite& site) {
    const std::string description = platform::text::quote(error.what());
    NativeBridge::log().log(level, message + " ERROR=" + description,
                            common::logmeta::metadata({{LoggerMetadataKey::error, description}}), site);
}

std::string timelineTagText(const std::vector<models::SlideTimelineItem>& timeline) {
    const std::string json = common::JSONWriter{}.encode(timeline);
    return platform::base64::encode(std::vector<std::uint8_t>(json.begin(), json.end()));
}

std::uint32_t timelineStepsCount(const std::vector<models::SlideTimelineItem>& timeline) {
    if (!std::in_range<std::uint32_t>(timeline.size())) {
        throw std::length_error("The timeline has more steps than a slide can take.");
    }
    return static_cast<std::uint32_t>(timeline.size());
}

std::string keepPollActiveText(std::optional<bool> keepPollActive) {
    if (!keepPollActive) {
        return {};
    }
    return *keepPollActive ? "true" : "false";
}

}  // namespace tavit::addin::bridges::detail
