#include "tavit/standins/powerpoint/Shape.h"

#include <cmath>

#include "Members.h"
#include "tavit/standins/powerpoint/Shapes.h"
#include "tavit/standins/powerpoint/SmartArt.h"
#include "tavit/standins/powerpoint/Table.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

namespace {

// Adjustment handles of the AutoShapes the add-in draws, with PowerPoint's default values.
std::vector<float> DefaultAdjustments(std::int32_t autoShapeType) {
    switch (autoShapeType) {
        case msoShapeRoundedRectangle:
            return {0.16667f};
        case msoShapeTrapezoid:
            return {0.25f};
        default:
            return {};
    }
}

FillState DefaultFill(ShapeKind kind) {
    FillState fill;
    switch (kind) {
        case ShapeKind::AutoShape:
            break;
        case ShapeKind::Background:
            fill.foreColor = 0xFFFFFF;
            break;
        default:
            fill.visible = false;
            break;
    }
    return fill;
}

LineState DefaultLine(ShapeKind kind) {
    LineState line;
    line.visible = kind == ShapeKind::AutoShape;
    if (line.visible)
        line.foreColor = 0x00953F2F;  // a darker shade of the fill's accent
    return line;
}

}  // namespace

// --- Adjustments, PlaceholderFormat -----------------------------------------------------------------

Adjustments::Adjustments(std::vector<float> values)
    : DispatchObject("Adjustments"), values_(std::move(values)) {
    detail::LongProperty(*this, "Count", [this] { return detail::CountOf(values_); });
    AddProperty(
        "Item",
        [this](const Invocation& c) {
            Arguments args(c, 1);
            const std::int32_t index = args.Long(0);
            if (!args.ok())
                return args.status();
            if (index < 1 || index > detail::CountOf(values_))
                return detail::OutOfRange(c, u"Adjustments.Item");
            return c.ReturnFloat(values_[static_cast<std::size_t>(index - 1)]);
        },
        [this](const Invocation& c) {
            Arguments args(c, 1);
            const std::int32_t index = args.Long(0);
            const float value = args.PutSingle();
            if (!args.ok())
                return args.status();
            if (index < 1 || index > detail::CountOf(values_))
                return detail::OutOfRange(c, u"Adjustments.Item");
            values_[static_cast<std::size_t>(index - 1)] = value;
            return S_OK;
        });
}

PlaceholderFormat::PlaceholderFormat(std::int32_t type, std::int32_t containedType)
    : DispatchObject("PlaceholderFormat"), type_(type), containedType_(containedType) {
    detail::LongProperty(*this, "Type", [this] { return type_; });
    detail::LongProperty(*this, "ContainedType", [this] { return containedType_; });
}

// --- Shape ----------------------------------------------------------------------------------------

Shape::Shape(std::string name, std::int32_t id, float left, float top, float width, float height)
    : Shape(ShapeKind::AutoShape, std::move(name), id, Bounds{left, top, width, height}, msoShapeRectangle) {}

Shape::Shape(ShapeKind kind, std::string name, std::int32_t id, Bounds bounds, std::int32_t detail)
    : DispatchObject("Shape"),
      kind_(kind),
      name_(std::move(name)),
      id_(id),
      bounds_(bounds),
      body_(std::make_shared<TextBody>()),
      links_(std::make_shared<std::array<std::u16string, 2>>()),
      tags_(Make<Tags>()),
      fill_(Make<FillFormat>(DefaultFill(kind))),
      line_(Make<LineFormat>(DefaultLine(kind))) {
    switch (kind) {
        case ShapeKind::AutoShape:
            autoShapeType_ = detail;
            adjustments_ = Make<Adjustments>(DefaultAdjustments(detail));
            // PowerPoint centres an AutoShape's text, in white, in the middle of the shape.
            body_->defaults.alignment = ppAlignCenter;
            body_->defaults.color = 0xFFFFFF;
            body_->verticalAnchor = msoAnchorMiddle;
            break;
        case ShapeKind::TextBox:
            body_->autoSize = msoAutoSizeShapeToFitText;
            break;
        case ShapeKind::Picture:
            pictureType_ = detail == msoGraphic ? msoGraphic : msoPicture;
            break;
        case ShapeKind::Placeholder:
            placeholderFormat_ = Make<PlaceholderFormat>(detail, msoAutoShape);
            break;
        default:
            break;
    }
    Declare();
}

Shape::~Shape() = default;

std::int32_t Shape::Type() const {
    switch (kind_) {
        case ShapeKind::AutoShape:
            return msoAutoShape;
        case ShapeKind::TextBox:
            return msoTextBox;
        case ShapeKind::Picture:
            return pictureType_;
        case ShapeKind::Placeholder:
            return msoPlaceholder;
        case ShapeKind::Table:
            return msoTable;
        case ShapeKind::SmartArt:
            return msoSmartArt;
        case ShapeKind::Background:
        case ShapeKind::TableCell:
            return msoAutoShape;
    }
    return msoAutoShape;
}

bool Shape::HasTextFrame() const {
    switch (kind_) {
        case ShapeKind::AutoShape:
        case ShapeKind::TextBox:
        case ShapeKind::TableCell:
            return true;
        case ShapeKind::Placeholder:
            return !table_;
        default:
            return false;
    }
}

TextFrame& Shape::textFrame() {
    if (!textFrame_)
        textFrame_ = Make<TextFrame>(body_, false);
    return *textFrame_;
}

TextFrame& Shape::textFrame2() {
    if (!textFrame2_)
        textFrame2_ = Make<TextFrame>(body_, true);
    return *textFrame2_;
}

ActionSettings& Shape::actionSettings() {
    if (!actionSettings_) {
        auto links = links_;
        actionSettings_ = Make<ActionSettings>(LinkAccess{
            [links](std::int32_t activation) { return (*links)[activation == ppMouseOver ? 1 : 0]; },
            [links](std::int32_t activation, const std::u16string& address) {
                (*links)[activation == ppMouseOver ? 1 : 0] = address;
            }});
    }
    return *actionSettings_;
}

Table& Shape::MakeTable(std::int32_t rows, std::int32_t columns) {
    table_ = Make<Table>(rows, columns);
    if (placeholderFormat_)
        placeholderFormat_->SetContainedType(msoTable);
    return *table_;
}

SmartArt& Shape::MakeSmartArt() {
    smartArt_ = Make<SmartArt>();
    return *smartArt_;
}

void Shape::Declare() {
    detail::StringProperty(
        *this, "Name", [this] { return ToU16(name_); }, [this](std::u16string name) { name_ = ToU8(name); });
    detail::LongProperty(*this, "Id", [this] { return id_; });
    detail::LongProperty(*this, "Type", [this] { return Type(); });
    detail::LongProperty(*this, "AutoShapeType", [this] {
        return kind_ == ShapeKind::AutoShape ? autoShapeType_ : msoTriStateMixed;
    });
    for (auto [member, field] : {std::pair{"Left", &Bounds::left}, std::pair{"Top", &Bounds::top},
                                 std::pair{"Width", &Bounds::width}, std::pair{"Height", &Bounds::height}}) {
        const bool size = field == &Bounds::width || field == &Bounds::height;
        const std::u16string where = u"Shape." + ToU16(member);
        detail::SingleProperty(
            *this, member, [this, field] { return bounds_.*field; },
            [this, field, size, where](const Invocation& c, float value) {
                if (size && value < 0.0f)
                    return detail::OutOfRange(c, where);
                bounds_.*field = value;
                return S_OK;
            });
    }
    // Rotation is kept in [0, 360), as PowerPoint keeps it.
    detail::SingleProperty(
        *this, "Rotation", [this] { return rotation_; },
        [this](const Invocation&, float value) {
            float r = std::fmod(value, 360.0f);
            rotation_ = r < 0 ? r + 360.0f : r;
            return S_OK;
        });
    detail::StringProperty(
        *this, "AlternativeText", [this] { return ToU16(alternativeText_); },
        [this](std::u16string text) { alternativeText_ = ToU8(text); });
    detail::TriStateProperty(*this, "HasTextFrame", [this] { return HasTextFrame() ? msoTrue : msoFalse; });
    detail::TriStateProperty(*this, "HasTable", [this] { return HasTable() ? msoTrue : msoFalse; });
    detail::TriStateProperty(*this, "HasSmartArt", [this] { return HasSmartArt() ? msoTrue : msoFalse; });
    detail::ChildProperty<Tags>(*this, "Tags", [this] { return tags_.get(); });
    detail::ChildProperty<FillFormat>(*this, "Fill", [this] { return fill_.get(); });
    detail::ChildProperty<LineFormat>(*this, "Line", [this] { return line_.get(); });
    detail::ChildProperty<ActionSettings>(*this, "ActionSettings", [this] { return &actionSettings(); });
    detail::ObjectProperty(*this, "TextFrame", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!HasTextFrame()) {
            *error = c.RaiseException(E_FAIL, u"Shape.TextFrame : This shape does not have a text frame.");
            return nullptr;
        }
        return textFrame().dispatch();
    });
    detail::ObjectProperty(*this, "TextFrame2", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!HasTextFrame()) {
            *error = c.RaiseException(E_FAIL, u"Shape.TextFrame2 : This shape does not have a text frame.");
            return nullptr;
        }
        return textFrame2().dispatch();
    });
    detail::ObjectProperty(*this, "Adjustments", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!adjustments_) {
            *error = c.RaiseException(
                E_FAIL, u"Shape.Adjustments : This member can only be accessed for an AutoShape.");
            return nullptr;
        }
        return adjustments_->dispatch();
    });
    detail::ObjectProperty(
        *this, "PlaceholderFormat", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
            if (!placeholderFormat_) {
                *error = c.RaiseException(
                    E_FAIL, u"Shape.PlaceholderFormat : This property applies only to placeholders.");
                return nullptr;
            }
            return placeholderFormat_->dispatch();
        });
    detail::ObjectProperty(*this, "Table", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!table_) {
            *error = c.RaiseException(E_FAIL, u"Shape.Table : This member can only be accessed for a table.");
            return nullptr;
        }
        return table_->dispatch();
    });
    detail::ObjectProperty(*this, "SmartArt", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!smartArt_) {
            *error = c.RaiseException(
                E_FAIL, u"Shape.SmartArt : This member can only be accessed for a SmartArt graphic.");
            return nullptr;
        }
        return smartArt_->dispatch();
    });
    AddMethod("Delete", [this](const Invocation& c) {
        Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        if (deleted_)
            return detail::ObjectGone(c, u"Shape.Delete");
        if (!owner_)
            return c.RaiseException(E_FAIL, u"Shape.Delete : Invalid request.");
        owner_->Remove(this);
        return S_OK;
    });
}

}  // namespace tavit::standins::powerpoint
