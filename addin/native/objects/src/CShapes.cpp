/*
 * Fetches shapes by index and adds new ones. COM expects call arguments in reverse, so each
 * multi-argument call here lists them from last to first.
 */
#include "tavit/native/objects/CShapes.h"

#include "tavit/native/objects/CShape.h"

namespace tavit::native {

std::optional<CShape> CShapes::Item(int index) const {
    return CallMethod<CShape>("Item", MakeVariantLong(index));
}

std::optional<CShape> CShapes::AddShape(MsoAutoShapeType type, float left, float top, float width,
                                        float height) const {
    // For example, an oval at 10, 20 sized 100 by 50 is passed as 50, 100, 20, 10, 9. Swapping two
    // of the floats would still compile but misplace the shape.
    return CallMethod<CShape>("AddShape", MakeVariantFloat(height), MakeVariantFloat(width),
                              MakeVariantFloat(top), MakeVariantFloat(left), MakeVariantLong(type));
}

std::optional<CShape> CShapes::AddPicture(const std::string& path, bool linkToFile, bool saveWithDocument,
                                          float left, float top, float width, float height) const {
    const BstrArgument file(path);  // freed on every way out, exceptions included
    // The path comes last because it is AddPicture's first parameter.
    return CallMethod<CShape>("AddPicture", MakeVariantFloat(height), MakeVariantFloat(width),
                              MakeVariantFloat(top), MakeVariantFloat(left),
                              MakeVariantBool(saveWithDocument), MakeVariantBool(linkToFile), file.get());
}

}  // namespace tavit::native
