#include "tavit/standins/powerpoint/SmartArt.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Shape.h"
#include "tavit/standins/powerpoint/Shapes.h"

namespace tavit::standins::powerpoint {

SmartArtNode::SmartArtNode() : DispatchObject("SmartArtNode") {
    // The node's shapes as a new range on every call, as PowerPoint hands them out.
    AddProperty("Shapes", [this](const Invocation& c) {
        detail::Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        auto range = Make<ShapeRange>(shapes_);
        return c.ReturnDispatch(range.get());
    });
    detail::ObjectProperty(*this, "TextFrame2", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (shapes_.empty()) {
            *error = c.RaiseException(E_FAIL, u"SmartArtNode.TextFrame2 : The node has no shape.");
            return nullptr;
        }
        return shapes_.front()->textFrame2().dispatch();
    });
}

SmartArtNode::~SmartArtNode() = default;

Shape& SmartArtNode::AddTextShape(const std::string& text) {
    auto shape = Make<Shape>(ShapeKind::AutoShape, "Node", 0, Bounds{}, msoShapeRectangle);
    shape->SetText(text);
    shapes_.push_back(shape);
    return *shape;
}

Shape& SmartArtNode::AddPicture(const std::string& alternativeText) {
    auto shape = Make<Shape>(ShapeKind::Picture, "Node picture", 0, Bounds{}, msoPicture);
    shape->SetAlternativeText(alternativeText);
    shapes_.push_back(shape);
    return *shape;
}

SmartArtNodes::SmartArtNodes() : DispatchObject("SmartArtNodes") {
    detail::LongProperty(*this, "Count", [this] { return detail::CountOf(items_); });
    AddMethod("Item",
              [this](const Invocation& c) { return detail::ItemByIndex(c, items_, u"SmartArtNodes.Item"); });
}

SmartArtNodes::~SmartArtNodes() = default;

SmartArtNode& SmartArtNodes::Add() {
    items_.push_back(Make<SmartArtNode>());
    return *items_.back();
}

SmartArt::SmartArt() : DispatchObject("SmartArt"), nodes_(Make<SmartArtNodes>()) {
    detail::ChildProperty<SmartArtNodes>(*this, "AllNodes", [this] { return nodes_.get(); });
}

SmartArt::~SmartArt() = default;

SmartArtNode& SmartArt::AddNode(const std::string& text) {
    SmartArtNode& node = nodes_->Add();
    node.AddTextShape(text);
    return node;
}

}  // namespace tavit::standins::powerpoint
