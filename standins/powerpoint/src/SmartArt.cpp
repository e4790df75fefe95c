/*
 * Builds a SmartArt object as a tree of reference-counted automation objects: the SmartArt holds
 * one node collection, the collection holds its nodes, and a node holds its shapes. C++ callers
 * fill the tree through AddNode, AddTextShape and AddPicture, while automation clients read it
 * through the member tables. Each table is a function-local static, so it is created on first use
 * and shared by all objects of its class.
 */
#include "tavit/standins/powerpoint/SmartArt.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Shape.h"
#include "tavit/standins/powerpoint/Shapes.h"

namespace tavit::standins::powerpoint {

SmartArtNode::SmartArtNode() : DispatchObject(Members()) {}

const ClassMembers& SmartArtNode::Members() {
    static const ClassMembers members("SmartArtNode", [](ClassMembers& table) {
        detail::ClassDeclarations<SmartArtNode> d(table);
        // The node's shapes as a new range on every call, as PowerPoint hands them out.
        d.Property("Shapes", [](SmartArtNode& node, const Invocation& c) {
            detail::Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            auto range = Make<ShapeRange>(node.shapes_);
            return c.ReturnDispatch(range.get());
        });
        d.Object("TextFrame2", [](SmartArtNode& node, const Invocation& c, HRESULT* error) -> IDispatch* {
            // A node made by SmartArtNodes::Add starts without shapes, and front() on an empty
            // list is undefined. With several shapes the first one added supplies the text frame,
            // even if it is a picture.
            if (node.shapes_.empty()) {
                *error = c.RaiseException(E_FAIL, u"SmartArtNode.TextFrame2 : The node has no shape.");
                return nullptr;
            }
            return node.shapes_.front()->textFrame2().dispatch();
        });
    });
    return members;
}

SmartArtNode::~SmartArtNode() = default;

Shape& SmartArtNode::AddTextShape(const std::string& text) {
    auto shape = Make<Shape>(ShapeKind::AutoShape, "Node", 0, Bounds{}, msoShapeRectangle);
    shape->SetText(text);
    // The node keeps its own reference, so the returned Shape outlives the local one and lasts at
    // least as long as the node holds it.
    shapes_.push_back(shape);
    return *shape;
}

Shape& SmartArtNode::AddPicture(const std::string& alternativeText) {
    auto shape = Make<Shape>(ShapeKind::Picture, "Node picture", 0, Bounds{}, msoPicture);
    shape->SetAlternativeText(alternativeText);
    shapes_.push_back(shape);
    return *shape;
}

SmartArtNodes::SmartArtNodes() : DispatchObject(Members()) {}

const ClassMembers& SmartArtNodes::Members() {
    static const ClassMembers members("SmartArtNodes", [](ClassMembers& table) {
        detail::ClassDeclarations<SmartArtNodes> d(table);
        d.Long("Count", [](SmartArtNodes& n) { return detail::CountOf(n.items_); });
        d.Method("Item", [](SmartArtNodes& n, const Invocation& c) {
            return detail::ItemByIndex(c, n.items_, u"SmartArtNodes.Item");
        });
    });
    return members;
}

SmartArtNodes::~SmartArtNodes() = default;

SmartArtNode& SmartArtNodes::Add() {
    items_.push_back(Make<SmartArtNode>());
    return *items_.back();
}

SmartArt::SmartArt() : DispatchObject(Members()), nodes_(Make<SmartArtNodes>()) {}

const ClassMembers& SmartArt::Members() {
    static const ClassMembers members("SmartArt", [](ClassMembers& table) {
        detail::ClassDeclarations<SmartArt>(table).Child("AllNodes",
                                                         [](SmartArt& a) { return a.nodes_.get(); });
    });
    return members;
}

SmartArt::~SmartArt() = default;

SmartArtNode& SmartArt::AddNode(const std::string& text) {
    // The node is added empty and then gets its text as its first shape, which is the one
    // TextFrame2 reads. Pictures added later through the returned node do not change that.
    SmartArtNode& node = nodes_->Add();
    node.AddTextShape(text);
    return node;
}

}  // namespace tavit::standins::powerpoint
