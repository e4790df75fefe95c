// Shapes (the shapes of a slide, a master or a notes page) and ShapeRange (a set of shapes: a slide's
// background, the shapes of a SmartArt node).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/Shape.h"

namespace tavit::standins::powerpoint {

class ShapeRange final : public DispatchObject {
  public:
    explicit ShapeRange(std::vector<Ref<Shape>> shapes);
    const std::vector<Ref<Shape>>& items() const { return items_; }

  private:
    static const ClassMembers& Members();

    std::vector<Ref<Shape>> items_;
};

class Shapes final : public DispatchObject {
  public:
    Shapes();
    ~Shapes() override;

    // An AutoShape rectangle with a name of the test's choosing.
    Ref<Shape> Add(std::string name, float left, float top, float width, float height);
    Ref<Shape> AddAutoShape(std::int32_t type, Bounds bounds);
    // A picture; width or height -1 take the picture's own size (the stand-in's pictures are 96 points
    // square). Files ending in .svg become graphics (msoGraphic), as PowerPoint makes them.
    Ref<Shape> AddPicture(const std::string& file, Bounds bounds);
    Ref<Shape> AddTextbox(Bounds bounds, const std::string& text = "");
    Ref<Shape> AddPlaceholder(std::int32_t placeholderType, Bounds bounds, const std::string& text = "");
    Ref<Shape> AddTable(std::int32_t rows, std::int32_t columns, Bounds bounds);
    Ref<Shape> AddSmartArt(Bounds bounds);
    // Takes the shape out of the collection (Shape.Delete).
    void Remove(Shape* shape);
    const std::vector<Ref<Shape>>& items() const { return items_; }
    // The shape of this collection behind a dispatch pointer a caller passed, or null.
    Shape* Find(IDispatch* dispatch) const;
    // Told of every shape deleted (the slide drops the shape's animations).
    void SetRemovedHandler(std::function<void(Shape*)> handler) { onRemoved_ = std::move(handler); }

  private:
    static const ClassMembers& Members();

    Ref<Shape> Append(Ref<Shape> shape);
    std::string NextName(const std::string& base) const;

    std::vector<Ref<Shape>> items_;
    std::int32_t nextId_ = 2;
    std::function<void(Shape*)> onRemoved_;
};

}  // namespace tavit::standins::powerpoint
