/*
 * Implements a shape of any kind, from AutoShape to table cell, as one class whose ShapeKind
 * decides its defaults and which members work. The constructor sets up the parts that every shape
 * has plus those of its kind; text frames and action settings are made on first use, and a table
 * or SmartArt is attached by a separate call. Parts a shape lacks stay null, and the member table
 * turns a request for them into an automation error. Text and links live in shared state, so the
 * objects handed out work on the same data as the shape.
 */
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
    // A type that isn't listed gets no handles, so its Adjustments object exists but has a Count
    // of 0.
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
    // An AutoShape keeps FillState's own defaults and a background is filled white. The other
    // kinds, such as text boxes and pictures, start with an invisible fill.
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
    // Only AutoShapes start with an outline; for the other kinds the line is hidden and keeps
    // LineState's own colour.
    line.visible = kind == ShapeKind::AutoShape;
    if (line.visible)
        line.foreColor = 0x00953F2F;  // a darker shade of the fill's accent
    return line;
}

}  // namespace

// --- Adjustments, PlaceholderFormat -----------------------------------------------------------------

Adjustments::Adjustments(std::vector<float> values) : DispatchObject(Members()), values_(std::move(values)) {}

const ClassMembers& Adjustments::Members() {
    static const ClassMembers members("Adjustments", [](ClassMembers& table) {
        detail::ClassDeclarations<Adjustments> d(table);
        d.Long("Count", [](Adjustments& a) { return detail::CountOf(a.values_); });
        d.Property(
            "Item",
            [](Adjustments& a, const Invocation& c) {
                Arguments args(c, 1);
                const std::int32_t index = args.Long(0);
                if (!args.ok())
                    return args.status();
                // Positions are 1-based and the list has a fixed length: a rounded rectangle has
                // one handle, so only Item(1) works and 0 or 2 is out of range.
                if (index < 1 || index > detail::CountOf(a.values_))
                    return detail::OutOfRange(c, u"Adjustments.Item");
                return c.ReturnFloat(a.values_[static_cast<std::size_t>(index - 1)]);
            },
            [](Adjustments& a, const Invocation& c) {
                Arguments args(c, 1);
                const std::int32_t index = args.Long(0);
                // For a put, the index is argument 0 and the new value is fetched separately. Both
                // are read before the status check, and nothing is stored unless the arguments and
                // the range are good.
                const float value = args.PutSingle();
                if (!args.ok())
                    return args.status();
                if (index < 1 || index > detail::CountOf(a.values_))
                    return detail::OutOfRange(c, u"Adjustments.Item");
                a.values_[static_cast<std::size_t>(index - 1)] = value;
                return S_OK;
            });
    });
    return members;
}

PlaceholderFormat::PlaceholderFormat(std::int32_t type, std::int32_t containedType)
    : DispatchObject(Members()), type_(type), containedType_(containedType) {}

// Type is fixed at construction, while ContainedType follows the content: it starts as
// msoAutoShape and MakeTable changes it to msoTable.
const ClassMembers& PlaceholderFormat::Members() {
    static const ClassMembers members("PlaceholderFormat", [](ClassMembers& table) {
        detail::ClassDeclarations<PlaceholderFormat> d(table);
        d.Long("Type", [](PlaceholderFormat& f) { return f.type_; });
        d.Long("ContainedType", [](PlaceholderFormat& f) { return f.containedType_; });
    });
    return members;
}

// --- Shape ----------------------------------------------------------------------------------------

Shape::Shape(std::string name, std::int32_t id, float left, float top, float width, float height)
    : Shape(ShapeKind::AutoShape, std::move(name), id, Bounds{left, top, width, height}, msoShapeRectangle) {}

// The meaning of `detail` depends on `kind`: the AutoShape type, the picture type or the
// placeholder type. The other kinds ignore it.
Shape::Shape(ShapeKind kind, std::string name, std::int32_t id, Bounds bounds, std::int32_t detail)
    : DispatchObject(Members()),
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
            // Only this case creates adjustments_, and the Adjustments property relies on it being
            // null for the other kinds.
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
            // Any value other than msoGraphic is stored as msoPicture, so Type() can only report
            // one of these two for a picture.
            pictureType_ = detail == msoGraphic ? msoGraphic : msoPicture;
            break;
        case ShapeKind::Placeholder:
            placeholderFormat_ = Make<PlaceholderFormat>(detail, msoAutoShape);
            break;
        default:
            break;
    }
}

// Defaulted here, where the headers of Table and SmartArt are included, so that releasing table_
// and smartArt_ sees complete types.
Shape::~Shape() = default;

// Reports the kind, not the content: a placeholder that was given a table is still msoPlaceholder,
// and HasTable tells the difference. Backgrounds and table cells have no type of their own here
// and count as msoAutoShape.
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
            // A placeholder holds either text or a table, so it loses its text frame once
            // MakeTable has run.
            return !table_;
        default:
            return false;
    }
}

// Made on first use and then kept, so repeated calls give the same object. This frame and
// textFrame2 share body_ and differ only in the flag, so text set through one is seen through the
// other. Neither checks HasTextFrame; the member table does that before calling.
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
        // The lambdas copy the shared pointer instead of capturing `this`, so an ActionSettings
        // object that a client keeps after the shape is gone still has valid storage. Slot 1 holds
        // the mouse-over link; any other activation value uses slot 0.
        auto links = links_;
        actionSettings_ = Make<ActionSettings>(LinkAccess{
            [links](std::int32_t activation) { return (*links)[activation == ppMouseOver ? 1 : 0]; },
            [links](std::int32_t activation, const std::u16string& address) {
                (*links)[activation == ppMouseOver ? 1 : 0] = address;
            }});
    }
    return *actionSettings_;
}

// Replaces a table made earlier, so a reference returned before must not be used again unless the
// caller owns a Ref to it. In a placeholder, the contained type has to change along with the
// content.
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

const ClassMembers& Shape::Members() {
    static const ClassMembers members("Shape", [](ClassMembers& table) {
        detail::ClassDeclarations<Shape> d(table);
        d.String(
            "Name", [](Shape& s) { return ToU16(s.name_); },
            [](Shape& s, std::u16string name) { s.name_ = ToU8(name); });
        d.Long("Id", [](Shape& s) { return s.id_; });
        d.Long("Type", [](Shape& s) { return s.Type(); });
        // Shapes of other kinds have no AutoShape type and answer msoTriStateMixed instead of
        // raising an error.
        d.Long("AutoShapeType", [](Shape& s) {
            return s.kind_ == ShapeKind::AutoShape ? s.autoShapeType_ : msoTriStateMixed;
        });
        for (auto [member, field] :
             {std::pair{"Left", &Bounds::left}, std::pair{"Top", &Bounds::top},
              std::pair{"Width", &Bounds::width}, std::pair{"Height", &Bounds::height}}) {
            // Only Width and Height refuse negative values; Left and Top may be negative, which
            // places a shape partly or wholly off the slide.
            const bool size = field == &Bounds::width || field == &Bounds::height;
            // Holds a name such as "Shape.Width" for the error text. The setter captures it by
            // value, as the table outlives this loop.
            const std::u16string where = u"Shape." + ToU16(member);
            d.Single(
                member, [field](Shape& s) { return s.bounds_.*field; },
                [field, size, where](Shape& s, const Invocation& c, float value) {
                    if (size && value < 0.0f)
                        return detail::OutOfRange(c, where);
                    s.bounds_.*field = value;
                    return S_OK;
                });
        }
        // Rotation is kept in [0, 360), as PowerPoint keeps it.
        d.Single(
            "Rotation", [](Shape& s) { return s.rotation_; },
            [](Shape& s, const Invocation&, float value) {
                // fmod keeps the sign of its input, so a negative remainder needs a full turn
                // added: 450 gives 90, and -90 gives 270.
                float r = std::fmod(value, 360.0f);
                s.rotation_ = r < 0 ? r + 360.0f : r;
                return S_OK;
            });
        d.String(
            "AlternativeText", [](Shape& s) { return ToU16(s.alternativeText_); },
            [](Shape& s, std::u16string text) { s.alternativeText_ = ToU8(text); });
        d.TriState("HasTextFrame", [](Shape& s) { return s.HasTextFrame() ? msoTrue : msoFalse; });
        d.TriState("HasTable", [](Shape& s) { return s.HasTable() ? msoTrue : msoFalse; });
        d.TriState("HasSmartArt", [](Shape& s) { return s.HasSmartArt() ? msoTrue : msoFalse; });
        d.Child("Tags", [](Shape& s) { return s.tags_.get(); });
        d.Child("Fill", [](Shape& s) { return s.fill_.get(); });
        d.Child("Line", [](Shape& s) { return s.line_.get(); });
        d.Child("ActionSettings", [](Shape& s) { return &s.actionSettings(); });
        d.Object("TextFrame", [](Shape& s, const Invocation& c, HRESULT* error) -> IDispatch* {
            // Checked on each access, because a placeholder can lose its text frame later.
            if (!s.HasTextFrame()) {
                *error =
                    c.RaiseException(E_FAIL, u"Shape.TextFrame : This shape does not have a text frame.");
                return nullptr;
            }
            return s.textFrame().dispatch();
        });
        d.Object("TextFrame2", [](Shape& s, const Invocation& c, HRESULT* error) -> IDispatch* {
            if (!s.HasTextFrame()) {
                *error =
                    c.RaiseException(E_FAIL, u"Shape.TextFrame2 : This shape does not have a text frame.");
                return nullptr;
            }
            return s.textFrame2().dispatch();
        });
        d.Object("Adjustments", [](Shape& s, const Invocation& c, HRESULT* error) -> IDispatch* {
            if (!s.adjustments_) {
                *error = c.RaiseException(
                    E_FAIL, u"Shape.Adjustments : This member can only be accessed for an AutoShape.");
                return nullptr;
            }
            return s.adjustments_->dispatch();
        });
        d.Object("PlaceholderFormat", [](Shape& s, const Invocation& c, HRESULT* error) -> IDispatch* {
            if (!s.placeholderFormat_) {
                *error = c.RaiseException(
                    E_FAIL, u"Shape.PlaceholderFormat : This property applies only to placeholders.");
                return nullptr;
            }
            return s.placeholderFormat_->dispatch();
        });
        d.Object("Table", [](Shape& s, const Invocation& c, HRESULT* error) -> IDispatch* {
            // Tests the content and not the kind, so a placeholder filled by MakeTable gives its
            // table as well.
            if (!s.table_) {
                *error =
                    c.RaiseException(E_FAIL, u"Shape.Table : This member can only be accessed for a table.");
                return nullptr;
            }
            return s.table_->dispatch();
        });
        d.Object("SmartArt", [](Shape& s, const Invocation& c, HRESULT* error) -> IDispatch* {
            if (!s.smartArt_) {
                *error = c.RaiseException(
                    E_FAIL, u"Shape.SmartArt : This member can only be accessed for a SmartArt graphic.");
                return nullptr;
            }
            return s.smartArt_->dispatch();
        });
        d.Method("Delete", [](Shape& s, const Invocation& c) {
            Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            // Tested before owner_, so that a second Delete is reported as a deleted object and
            // not as an invalid request.
            if (s.deleted_)
                return detail::ObjectGone(c, u"Shape.Delete");
            // A shape without an owning collection can't be deleted by a client.
            if (!s.owner_)
                return c.RaiseException(E_FAIL, u"Shape.Delete : Invalid request.");
            s.owner_->Remove(&s);
            return S_OK;
        });
    });
    return members;
}

}  // namespace tavit::standins::powerpoint
