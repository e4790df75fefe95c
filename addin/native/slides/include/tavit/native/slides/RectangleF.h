// A rectangle in slide points, in the order PowerPoint's AddShape and AddPicture take the four values.
#pragma once

namespace tavit::native {

struct RectangleF {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

}  // namespace tavit::native
