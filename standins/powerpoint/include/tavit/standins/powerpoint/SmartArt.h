// SmartArt, SmartArtNodes and SmartArtNode: the nodes of a SmartArt graphic, each with its shapes
// (the first holds the node's text).
#pragma once

#include <string>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

class Shape;

class SmartArtNode final : public DispatchObject {
  public:
    SmartArtNode();
    ~SmartArtNode() override;
    // A shape holding the node's text.
    Shape& AddTextShape(const std::string& text);
    // A picture shape of the node, with its alternative text.
    Shape& AddPicture(const std::string& alternativeText);
    const std::vector<Ref<Shape>>& shapes() const { return shapes_; }

  private:
    static const ClassMembers& Members();

    std::vector<Ref<Shape>> shapes_;
};

class SmartArtNodes final : public DispatchObject {
  public:
    SmartArtNodes();
    ~SmartArtNodes() override;
    SmartArtNode& Add();
    const std::vector<Ref<SmartArtNode>>& items() const { return items_; }

  private:
    static const ClassMembers& Members();

    std::vector<Ref<SmartArtNode>> items_;
};

class SmartArt final : public DispatchObject {
  public:
    SmartArt();
    ~SmartArt() override;
    SmartArtNodes& allNodes() { return *nodes_; }
    // A node with one text shape.
    SmartArtNode& AddNode(const std::string& text);

  private:
    static const ClassMembers& Members();

    Ref<SmartArtNodes> nodes_;
};

}  // namespace tavit::standins::powerpoint
