// The kind of interaction a placeholder slide stands for. The raw value (the case name) is what travels
// in JSON and tags; the image name only names the interaction's picture.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

enum class InteractionType {
    Broken,
    Join,
    QA,
    Ideas,
    MultipleChoice,
    OpenText,
    Ranking,
    Rating,
    WordCloud,
    Quiz,
    Survey,
};

inline constexpr std::array<InteractionType, 11> allInteractionTypes{
    InteractionType::Broken,  InteractionType::Join,           InteractionType::QA,
    InteractionType::Ideas,   InteractionType::MultipleChoice, InteractionType::OpenText,
    InteractionType::Ranking, InteractionType::Rating,         InteractionType::WordCloud,
    InteractionType::Quiz,    InteractionType::Survey,
};

// "MultipleChoice"
std::string_view rawValue(InteractionType value);
// "multiple-choice": the interaction image is this name followed by ".svg".
std::string_view imageName(InteractionType value);
// Exact, case-sensitive match of a raw value; an image name is not a raw value.
std::optional<InteractionType> interactionTypeFromRawValue(std::string_view text);

InteractionType decodeValue(const common::Json& value, const common::CodingPath& path,
                            common::DecodeAs<InteractionType>);
common::Json encodeValue(InteractionType value);

}  // namespace tavit::addin::models
