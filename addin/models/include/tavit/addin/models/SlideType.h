// The kind of a slide; its raw value is what the slide's type tag stores.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

enum class SlideType {
    Standard,
    TavitIdeas,
    TavitJoining,
    TavitPoll,
    TavitQA,
};

inline constexpr std::array<SlideType, 5> allSlideTypes{
    SlideType::Standard,  SlideType::TavitIdeas, SlideType::TavitJoining,
    SlideType::TavitPoll, SlideType::TavitQA,
};

std::string_view rawValue(SlideType value);
// Exact, case-sensitive match of the whole text.
std::optional<SlideType> slideTypeFromRawValue(std::string_view text);

SlideType decodeValue(const common::Json& value, const common::CodingPath& path, common::DecodeAs<SlideType>);
common::Json encodeValue(SlideType value);

}  // namespace tavit::addin::models
