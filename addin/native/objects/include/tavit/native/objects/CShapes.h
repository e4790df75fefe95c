/*
 * Wraps a PowerPoint shapes collection: callers count its shapes, fetch one by index, or add an
 * autoshape or picture and get the new shape back as a wrapper.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CShape;

class CShapes : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CShapes)

    std::int32_t Count() const { return GetLong("Count"); }
    // PowerPoint collections count from 1, so valid indexes run from 1 to Count().
    std::optional<CShape> Item(int index) const;
    // Position and size are in points, PowerPoint's unit of 1/72 inch.
    std::optional<CShape> AddShape(MsoAutoShapeType type, float left, float top, float width,
                                   float height) const;
    std::optional<CShape> AddPicture(const std::string& path, bool linkToFile, bool saveWithDocument,
                                     float left, float top, float width, float height) const;
};

}  // namespace tavit::native
