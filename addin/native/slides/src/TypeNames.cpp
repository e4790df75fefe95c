/*
 * Turns the numeric placeholder and shape types PowerPoint reports into the English labels written
 * as "type" in the slide content. Both tables go through one lookup, which falls back to the
 * caller's default for a number they lack.
 */
#include "tavit/native/slides/TypeNames.h"

namespace tavit::native {

const TypeNameTable placeholderTypeName = {
    {-2, "Mixed"},        {1, "Title"},         {2, "Body"},
    {3, "Center Title"},  {4, "Subtitle"},      {5, "Vertical Title"},
    {6, "Vertical Body"}, {7, "Object"},        {8, "Chart"},
    {9, "Bitmap"},        {10, "Media Clip"},   {11, "Organization Chart"},
    {12, "Table"},        {13, "Slide Number"}, {14, "Header"},
    {15, "Footer"},       {16, "Date"},         {17, "Vertical Object"},
    {18, "Picture"},      {19, "Cameo"},
};

// Numbers overlap between the tables: 13 is "Image" here but "Slide Number" for a placeholder, so
// the caller must pick the table that matches the value it read.
const TypeNameTable shapeTypeName = {
    {-2, "Mixed shape type"},
    {1, "AutoShape"},
    {2, "Callout"},
    {3, "Chart"},
    {4, "Comment"},
    {5, "Freeform"},
    {6, "Group"},
    {7, "Embedded OLE object"},
    {8, "Form control"},
    {9, "Line"},
    {10, "Linked OLE object"},
    {11, "Linked picture"},
    {12, "OLE control object"},
    {13, "Image"},
    {14, "Placeholder"},
    {15, "Text effect"},
    {16, "Media"},
    {17, "Text box"},
    {18, "Script anchor"},
    {19, "Table"},
    {20, "Canvas"},
    {21, "Diagram"},
    {22, "Ink"},
    {23, "Ink comment"},
    {24, "SmartArt graphic"},
    {25, "Slicer"},
    {26, "Web video"},
    {27, "Content Office Add-in"},
    {28, "Graphic"},
    {29, "Linked graphic"},
    {30, "3D model"},
    {31, "Linked 3D model"},
};

// The result refers to the table's entry or to `defaultName` itself, so a caller that keeps the
// reference must not pass a temporary default.
const std::string& getTypeNameOrDefault(const TypeNameTable& table, std::int32_t key,
                                        const std::string& defaultName) {
    const auto found = table.find(key);
    return found != table.end() ? found->second : defaultName;
}

}  // namespace tavit::native
