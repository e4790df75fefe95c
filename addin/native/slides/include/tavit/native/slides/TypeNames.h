// Display names of PowerPoint's placeholder and shape types, as the deck text names its items.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tavit::native {

using TypeNameTable = std::unordered_map<std::int32_t, std::string>;

// Keyed by PpPlaceholderType.
extern const TypeNameTable placeholderTypeName;
// Keyed by MsoShapeType.
extern const TypeNameTable shapeTypeName;

const std::string& getTypeNameOrDefault(const TypeNameTable& table, std::int32_t key,
                                        const std::string& defaultName);

}  // namespace tavit::native
