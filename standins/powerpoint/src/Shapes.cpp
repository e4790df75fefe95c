/*
 * Keeps the shapes of a slide and exposes them to automation clients, both as the growing Shapes
 * list and as a ShapeRange built from a given set. Client calls arrive through the member tables,
 * which read and check the arguments and then hand over to the C++ Add functions. Those build a
 * shape, finish its content and pass it to Append, which sets the owner and stores it. Names and
 * ids both come from nextId_, so the name has to be made before the id is used up. Removal takes
 * the shape off the list first and then tells the registered handler.
 */
#include "tavit/standins/powerpoint/Shapes.h"

#include <algorithm>
#include <filesystem>

#include "Members.h"
#include "tavit/standins/powerpoint/SmartArt.h"
#include "tavit/standins/powerpoint/Table.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

namespace {

// Gives the base to which NextName adds a number. Types without a case of their own share
// "AutoShape", so an unlisted type still gets a usable name.
std::string AutoShapeName(std::int32_t type) {
    switch (type) {
        case msoShapeRectangle:
            return "Rectangle";
        case msoShapeTrapezoid:
            return "Trapezoid";
        case msoShapeRoundedRectangle:
            return "Rounded Rectangle";
        default:
            return "AutoShape";
    }
}

// Compares the last four characters without regard to ASCII case, so "Logo.SVG" matches and "svg"
// does not.
bool EndsWithSvg(const std::string& file) {
    // Without this check size() - 4 would wrap around for a short name and substr would throw.
    if (file.size() < 4)
        return false;
    std::string tail = file.substr(file.size() - 4);
    for (auto& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".svg";
}

// Item(Index): a 1-based number or a shape's name.
HRESULT ItemOf(const Invocation& c, const std::vector<Ref<Shape>>& items, std::u16string_view member) {
    const VARIANT* index = c.Param(0);
    // Only a BSTR is taken as a name. Everything else, including a missing argument, goes on to
    // ItemByIndex.
    if (index && index->vt == VT_BSTR) {
        Arguments args(c, 1);
        const std::string name = ToU8(args.String(0));
        if (!args.ok())
            return args.status();
        // The name must match exactly, case included. If several shapes share a name, the first in
        // list order is returned.
        for (const auto& shape : items)
            if (shape->name() == name)
                return c.ReturnDispatch(shape.get());
        return c.RaiseException(E_INVALIDARG,
                                std::u16string(member) + u" : Item " + ToU16(name) + u" not found.");
    }
    return detail::ItemByIndex(c, items, member);
}

}  // namespace

// --- ShapeRange -----------------------------------------------------------------------------------

ShapeRange::ShapeRange(std::vector<Ref<Shape>> shapes)
    : DispatchObject(Members()), items_(std::move(shapes)) {}

// The table is built once, on the first call, and shared by all instances. That is why the lambdas
// receive the object as a parameter instead of capturing it.
const ClassMembers& ShapeRange::Members() {
    static const ClassMembers members("ShapeRange", [](ClassMembers& table) {
        detail::ClassDeclarations<ShapeRange> d(table);
        d.Long("Count", [](ShapeRange& r) { return detail::CountOf(r.items_); });
        d.Method("Item",
                 [](ShapeRange& r, const Invocation& c) { return ItemOf(c, r.items_, u"ShapeRange.Item"); });
        // A range of several shapes answers with the fill of its first shape; the others are not
        // consulted.
        d.Object("Fill", [](ShapeRange& r, const Invocation& c, HRESULT* error) -> IDispatch* {
            // front() on an empty vector is undefined, so the empty range has to be turned into an
            // error first.
            if (r.items_.empty()) {
                *error = c.RaiseException(E_FAIL, u"ShapeRange.Fill : Invalid request. The range is empty.");
                return nullptr;
            }
            return r.items_.front()->fill().dispatch();
        });
    });
    return members;
}

// --- Shapes ---------------------------------------------------------------------------------------

Shapes::Shapes() : DispatchObject(Members()) {}

const ClassMembers& Shapes::Members() {
    static const ClassMembers members("Shapes", [](ClassMembers& table) {
        detail::ClassDeclarations<Shapes> d(table);
        d.Long("Count", [](Shapes& s) { return detail::CountOf(s.items_); });
        d.Method("Item", [](Shapes& s, const Invocation& c) { return ItemOf(c, s.items_, u"Shapes.Item"); });
        d.Method("AddShape", [](Shapes& s, const Invocation& c) {
            Arguments args(c, 5);
            const std::int32_t type = args.Long(0);
            // Braced initialisation evaluates left to right, so the arguments are read in order. A
            // failed conversion is kept in args and reported by the single ok() check below,
            // before any of the values are used.
            const Bounds bounds{args.Single(1), args.Single(2), args.Single(3), args.Single(4)};
            if (!args.ok())
                return args.status();
            if (type < msoShapeRectangle || type > msoShapeLastType)
                return detail::OutOfRange(c, u"Shapes.AddShape");
            // Zero is accepted for either size; only negative values are refused.
            if (bounds.width < 0 || bounds.height < 0)
                return detail::OutOfRange(c, u"Shapes.AddShape");
            return c.ReturnDispatch(s.AddAutoShape(type, bounds).get());
        });
        d.Method("AddTextbox", [](Shapes& s, const Invocation& c) {
            Arguments args(c, 5);
            const std::int32_t orientation = args.Long(0);
            const Bounds bounds{args.Single(1), args.Single(2), args.Single(3), args.Single(4)};
            if (!args.ok())
                return args.status();
            if (orientation < msoTextOrientationHorizontal || orientation > 6)
                return detail::OutOfRange(c, u"Shapes.AddTextbox");
            if (bounds.width < 0 || bounds.height < 0)
                return detail::OutOfRange(c, u"Shapes.AddTextbox");
            return c.ReturnDispatch(s.AddTextbox(bounds).get());
        });
        d.Method("AddPicture", [](Shapes& s, const Invocation& c) {
            Arguments args(c, 7);
            const std::string file = ToU8(args.String(0));
            const bool linkToFile = args.TriState(1);
            const bool saveWithDocument = args.TriState(2);
            const float left = args.Single(3);
            const float top = args.Single(4);
            // An omitted width or height becomes -1, which Shapes::AddPicture takes as a request
            // for its default size. An explicit negative value is treated the same way, so sizes
            // are not range-checked here as they are in AddShape.
            const float width = args.OptionalSingle(5).value_or(-1.0f);
            const float height = args.OptionalSingle(6).value_or(-1.0f);
            if (!args.ok())
                return args.status();
            // A picture neither linked nor saved with the document would be nowhere.
            if (!linkToFile && !saveWithDocument)
                return c.RaiseException(E_INVALIDARG,
                                        u"Shapes.AddPicture : Invalid request. SaveWithDocument must be true "
                                        u"when LinkToFile is false.");
            // The overload with an error code does not throw. A path that cannot be examined
            // yields false and is reported as not found.
            std::error_code ec;
            if (file.empty() || !std::filesystem::exists(file, ec))
                return c.RaiseException(E_INVALIDARG,
                                        u"Shapes.AddPicture : The specified file wasn't found.");
            return c.ReturnDispatch(s.AddPicture(file, Bounds{left, top, width, height}).get());
        });
    });
    return members;
}

// Clients may still hold references to shapes after the list is gone, so each shape's raw back
// pointer is cleared.
Shapes::~Shapes() {
    for (auto& shape : items_)
        shape->SetOwner(nullptr);
}

// Every Add function ends here. The list keeps one reference and the caller gets another, so the
// returned shape stays valid even if it is removed from the list.
Ref<Shape> Shapes::Append(Ref<Shape> shape) {
    shape->SetOwner(this);
    items_.push_back(shape);
    return shape;
}

// The number is one less than the id the next shape will get: with nextId_ at 5, a rectangle is
// named "Rectangle 4" and gets id 5. Call it before nextId_ is incremented.
std::string Shapes::NextName(const std::string& base) const {
    return base + " " + std::to_string(nextId_ - 1);
}

// Uses the caller's name unchanged but still takes an id, so the numbers in later generated names
// move on as well.
Ref<Shape> Shapes::Add(std::string name, float left, float top, float width, float height) {
    return Append(Make<Shape>(std::move(name), nextId_++, left, top, width, height));
}

Ref<Shape> Shapes::AddAutoShape(std::int32_t type, Bounds bounds) {
    // Made in a statement of its own because the evaluation order of function arguments is
    // unspecified. Inside the Make call, NextName could run before or after nextId_++ and give a
    // different number.
    std::string name = NextName(AutoShapeName(type));
    return Append(Make<Shape>(ShapeKind::AutoShape, std::move(name), nextId_++, bounds, type));
}

// Does not look at the file itself; the check that it exists is made by the automation member.
// Other C++ callers may pass an empty path, which gives an ordinary picture.
Ref<Shape> Shapes::AddPicture(const std::string& file, Bounds bounds) {
    constexpr float kOwnSize = 96.0f;
    // Each side is replaced on its own, without keeping proportions: a width of 200 with a height
    // of -1 gives 200 by 96. Zero is kept.
    if (bounds.width < 0)
        bounds.width = kOwnSize;
    if (bounds.height < 0)
        bounds.height = kOwnSize;
    std::string name = NextName(EndsWithSvg(file) ? "Graphic" : "Picture");
    auto shape = Make<Shape>(ShapeKind::Picture, std::move(name), nextId_++, bounds,
                             EndsWithSvg(file) ? msoGraphic : msoPicture);
    shape->SetPictureFile(file);
    return Append(std::move(shape));
}

Ref<Shape> Shapes::AddTextbox(Bounds bounds, const std::string& text) {
    std::string name = NextName("TextBox");
    auto shape = Make<Shape>(ShapeKind::TextBox, std::move(name), nextId_++, bounds);
    if (!text.empty())
        shape->SetText(text);
    return Append(std::move(shape));
}

// Both kinds of title share the base name "Title"; all other placeholder types are called
// "Placeholder". With empty text SetText is not called at all.
Ref<Shape> Shapes::AddPlaceholder(std::int32_t placeholderType, Bounds bounds, const std::string& text) {
    std::string name = NextName(
        placeholderType == ppPlaceholderTitle || placeholderType == ppPlaceholderCenterTitle ? "Title"
                                                                                             : "Placeholder");
    auto shape = Make<Shape>(ShapeKind::Placeholder, std::move(name), nextId_++, bounds, placeholderType);
    if (!text.empty())
        shape->SetText(text);
    return Append(std::move(shape));
}

Ref<Shape> Shapes::AddTable(std::int32_t rows, std::int32_t columns, Bounds bounds) {
    std::string name = NextName("Table");
    auto shape = Make<Shape>(ShapeKind::Table, std::move(name), nextId_++, bounds);
    // The table is made before Append, so the shape is already complete when it appears in the
    // list.
    shape->MakeTable(rows, columns);
    return Append(std::move(shape));
}

Ref<Shape> Shapes::AddSmartArt(Bounds bounds) {
    std::string name = NextName("Diagram");
    auto shape = Make<Shape>(ShapeKind::SmartArt, std::move(name), nextId_++, bounds);
    shape->MakeSmartArt();
    return Append(std::move(shape));
}

// A pointer that is not in this list, null included, is ignored without an error.
void Shapes::Remove(Shape* shape) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const Ref<Shape>& s) { return s.get() == shape; });
    if (it == items_.end())
        return;
    // The list may hold the last reference, and erasing it would then destroy the shape before
    // MarkDeleted and the handler have run.
    Ref<Shape> keep = *it;  // alive until the handler has seen it
    items_.erase(it);
    keep->MarkDeleted();
    // Runs after the erase, so a handler that looks at the list no longer finds the shape there.
    if (onRemoved_)
        onRemoved_(keep.get());
}

// Matches by the identity of the dispatch pointer, so an object from another list gives null. The
// result is borrowed and carries no reference of its own.
Shape* Shapes::Find(IDispatch* dispatch) const {
    for (const auto& shape : items_)
        if (shape->dispatch() == dispatch)
            return shape.get();
    return nullptr;
}

}  // namespace tavit::standins::powerpoint
