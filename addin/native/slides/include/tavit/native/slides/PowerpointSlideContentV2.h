// The content document of a second-layout placeholder slide: the JSON text the main code hands to the
// placeholder-slide natives, and the records it is read into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavit::native::json {

// One styled or linked stretch of an element's text. `start` is zero-based in the document.
struct TextRange {
    std::optional<bool> fontBold;
    std::optional<float> fontSize;
    std::int32_t length = 0;
    std::optional<std::string> link;
    std::int32_t start = 0;
};

// One text element: title, footer or corner.
struct PlaceholderShape {
    std::optional<std::string> backgroundColor;
    bool fontBold = false;
    std::string fontColor;
    float fontSize = 0.0f;
    std::string text;
    std::vector<TextRange> textRanges;
};

struct PowerpointSlideContentV2 {
    std::string interactionType;
    std::string interactionImageUrl;
    std::string speakerNotes;
    std::optional<PlaceholderShape> corner;
    std::optional<PlaceholderShape> footer;
    std::optional<PlaceholderShape> title;
    std::int32_t placeholderVersion = 0;
    std::string slideBackgroundColor;
};

// Conversions of parsed values; a value of the wrong type throws nlohmann::json::type_error, a number out
// of the field's range nlohmann::json::out_of_range. JSON null gives the record's defaults.
void from_json(const nlohmann::json& value, TextRange& range);
void from_json(const nlohmann::json& value, PlaceholderShape& shape);
void from_json(const nlohmann::json& value, PowerpointSlideContentV2& content);

// Parses and converts a content document (UTF-8, strict JSON). Throws nlohmann::json::exception (a
// parse_error, type_error or out_of_range) whose what() is the reader's message.
PowerpointSlideContentV2 ReadPowerpointSlideContentV2(std::string_view utf8);

}  // namespace tavit::native::json
