// Shape, with its Adjustments and PlaceholderFormat. A shape owns its formats, text frames, tags,
// action settings and (for tables and SmartArt graphics) its table or SmartArt; it knows the Shapes
// collection that holds it by a plain pointer, cleared when the collection lets it go.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavit/standins/powerpoint/ActionSettings.h"
#include "tavit/standins/powerpoint/Constants.h"
#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/FillFormat.h"
#include "tavit/standins/powerpoint/Tags.h"
#include "tavit/standins/powerpoint/TextBody.h"
#include "tavit/standins/powerpoint/TextFrame.h"

namespace tavit::standins::powerpoint {

class Shapes;
class Table;
class SmartArt;

// The values of an AutoShape's adjustment handles (1-based in Item).
class Adjustments final : public DispatchObject {
  public:
    explicit Adjustments(std::vector<float> values);
    const std::vector<float>& values() const { return values_; }

  private:
    static const ClassMembers& Members();

    std::vector<float> values_;
};

class PlaceholderFormat final : public DispatchObject {
  public:
    PlaceholderFormat(std::int32_t type, std::int32_t containedType);
    std::int32_t type() const { return type_; }
    std::int32_t containedType() const { return containedType_; }
    void SetContainedType(std::int32_t type) { containedType_ = type; }

  private:
    static const ClassMembers& Members();

    std::int32_t type_;
    std::int32_t containedType_;
};

enum class ShapeKind { AutoShape, TextBox, Picture, Placeholder, Table, SmartArt, Background, TableCell };

struct Bounds {
    float left = 0, top = 0, width = 0, height = 0;
};

class Shape final : public DispatchObject {
  public:
    // An AutoShape rectangle (the kind a test adds with Shapes::Add).
    Shape(std::string name, std::int32_t id, float left, float top, float width, float height);
    // `detail`: the AutoShapeType of an AutoShape, the MsoShapeType of a picture (msoPicture or
    // msoGraphic), the PpPlaceholderType of a placeholder; otherwise unused.
    Shape(ShapeKind kind, std::string name, std::int32_t id, Bounds bounds, std::int32_t detail = 0);
    ~Shape() override;

    ShapeKind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    std::int32_t id() const { return id_; }
    std::int32_t Type() const;
    std::int32_t autoShapeType() const { return autoShapeType_; }
    const Bounds& bounds() const { return bounds_; }
    float rotation() const { return rotation_; }
    void SetBounds(Bounds bounds) { bounds_ = bounds; }
    const std::string& alternativeText() const { return alternativeText_; }
    void SetAlternativeText(std::string text) { alternativeText_ = std::move(text); }
    const std::string& pictureFile() const { return pictureFile_; }
    void SetPictureFile(std::string file) { pictureFile_ = std::move(file); }
    bool HasTextFrame() const;
    bool HasTable() const { return static_cast<bool>(table_); }
    bool HasSmartArt() const { return static_cast<bool>(smartArt_); }

    Tags& tags() { return *tags_; }
    FillFormat& fill() { return *fill_; }
    LineFormat& line() { return *line_; }
    TextBody& textBody() { return *body_; }
    std::string text() const { return body_->Utf8(); }
    void SetText(const std::string& utf8) { body_->SetUtf8(utf8); }
    TextFrame& textFrame();
    TextFrame& textFrame2();
    Adjustments* adjustments() { return adjustments_.get(); }
    PlaceholderFormat* placeholderFormat() { return placeholderFormat_.get(); }
    ActionSettings& actionSettings();
    const std::array<std::u16string, 2>& hyperlinks() const { return *links_; }
    // Makes the shape hold a table (a table shape, or a placeholder holding one).
    Table& MakeTable(std::int32_t rows, std::int32_t columns);
    Table* table() { return table_.get(); }
    SmartArt& MakeSmartArt();
    SmartArt* smartArt() { return smartArt_.get(); }

    // The collection that holds the shape; null once it was deleted or its collection is gone.
    Shapes* owner() const { return owner_; }
    void SetOwner(Shapes* owner) { owner_ = owner; }
    bool deleted() const { return deleted_; }
    void MarkDeleted() {
        deleted_ = true;
        owner_ = nullptr;
    }

  private:
    static const ClassMembers& Members();

    ShapeKind kind_;
    std::string name_;
    std::int32_t id_;
    Bounds bounds_;
    float rotation_ = 0;
    std::int32_t autoShapeType_ = msoShapeRectangle;
    std::int32_t pictureType_ = msoPicture;
    std::string alternativeText_;
    std::string pictureFile_;
    Shapes* owner_ = nullptr;
    bool deleted_ = false;
    std::shared_ptr<TextBody> body_;
    std::shared_ptr<std::array<std::u16string, 2>> links_;
    Ref<Tags> tags_;
    Ref<FillFormat> fill_;
    Ref<LineFormat> line_;
    Ref<TextFrame> textFrame_, textFrame2_;
    Ref<Adjustments> adjustments_;
    Ref<PlaceholderFormat> placeholderFormat_;
    Ref<ActionSettings> actionSettings_;
    Ref<Table> table_;
    Ref<SmartArt> smartArt_;
};

}  // namespace tavit::standins::powerpoint
