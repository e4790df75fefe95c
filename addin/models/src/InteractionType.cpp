/*
 * Gives each interaction type its JSON text and its image name, and turns JSON text back into the
 * type. Both names come from one switch, and the reverse lookup compares against the same names,
 * so a spelling is changed in one place for both directions.
 */
#include "tavit/addin/models/InteractionType.h"

#include <string>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

namespace {

struct Names {
    std::string_view rawValue;
    std::string_view imageName;
};

Names names(InteractionType value) {
    // There is no default label, so a compiler can warn when a new enumerator has no case.
    switch (value) {
        case InteractionType::Broken:
            return {"Broken", "broken"};
        case InteractionType::Join:
            return {"Join", "join"};
        case InteractionType::QA:
            return {"QA", "qa"};
        case InteractionType::Ideas:
            return {"Ideas", "ideas"};
        case InteractionType::MultipleChoice:
            return {"MultipleChoice", "multiple-choice"};
        case InteractionType::OpenText:
            return {"OpenText", "open-text"};
        case InteractionType::Ranking:
            return {"Ranking", "ranking"};
        case InteractionType::Rating:
            return {"Rating", "rating"};
        case InteractionType::WordCloud:
            return {"WordCloud", "word-cloud"};
        case InteractionType::Quiz:
            return {"Quiz", "quiz"};
        case InteractionType::Survey:
            return {"Survey", "survey"};
    }
    // Reached only by a value outside the enumerators above; both names are then empty.
    return {};
}

}  // namespace

std::string_view rawValue(InteractionType value) {
    return names(value).rawValue;
}

std::string_view imageName(InteractionType value) {
    return names(value).imageName;
}

// The match is exact, including case: "MultipleChoice" is found, the image name "multiple-choice"
// is not. An enumerator left out of allInteractionTypes would still encode but could not be
// decoded.
std::optional<InteractionType> interactionTypeFromRawValue(std::string_view text) {
    for (const auto candidate : allInteractionTypes)
        if (rawValue(candidate) == text)
            return candidate;
    return std::nullopt;
}

InteractionType decodeValue(const common::Json& value, const common::CodingPath& path,
                            common::DecodeAs<InteractionType>) {
    return common::decodeRawValue<InteractionType>(value, path, "InteractionType",
                                                   interactionTypeFromRawValue);
}

common::Json encodeValue(InteractionType value) {
    return std::string(rawValue(value));
}

}  // namespace tavit::addin::models
