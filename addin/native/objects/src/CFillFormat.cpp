/*
 * Fills a shape with a picture from a file and gives access to the fill's foreground colour.
 */
#include "tavit/native/objects/CFillFormat.h"

#include "tavit/native/objects/CColorFormat.h"

namespace tavit::native {

ComVariant CFillFormat::UserPicture(const std::string& path) const {
    // Holds the path's BSTR until Invoke has returned.
    const BstrArgument file(path);
    return Invoke("UserPicture", file.get());
}

CColorFormat CFillFormat::ForeColor() const {
    return CallPropertyGetUnsafe<CColorFormat>("ForeColor");
}

}  // namespace tavit::native
