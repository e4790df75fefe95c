/*
 * Implements fill, line and colour objects whose members are declared once per class in a static
 * table and run against the object each call names. Fill and line objects keep their values in a
 * shared state struct, and their colour child reads and writes its number there through two
 * closures. A colour set through the child is therefore at once the parent's colour, with no copy
 * to keep in step. Handlers check their arguments before changing state, so a refused call leaves
 * the object as it was.
 */
#include "tavit/standins/powerpoint/FillFormat.h"

#include <filesystem>

#include "Members.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

// Both functions must be callable: the RGB handlers invoke them unchecked, and an empty
// std::function would throw.
ColorFormat::ColorFormat(std::function<std::int32_t()> get, std::function<void(std::int32_t)> set)
    : DispatchObject(Members()), get_(std::move(get)), set_(std::move(set)) {}

const ClassMembers& ColorFormat::Members() {
    static const ClassMembers members("ColorFormat", [](ClassMembers& table) {
        detail::ClassDeclarations<ColorFormat> d(table);
        // Any 32-bit value is stored as given: the add-in writes -1 to mean "no colour".
        d.Long(
            "RGB", [](ColorFormat& f) { return f.get_(); },
            [](ColorFormat& f, const Invocation&, std::int32_t value) {
                f.set_(value);
                return S_OK;
            });
    });
    return members;
}

FillFormat::FillFormat(FillState initial)
    : DispatchObject(Members()), state_(std::make_shared<FillState>(std::move(initial))) {
    // The closures capture this local copy, not `this`, so each shares ownership of the state. A
    // colour object that outlives its FillFormat still has valid state to read and write.
    auto state = state_;
    // Setting a colour changes only the colour; the fill's visibility and kind change through Visible,
    // Solid and UserPicture.
    foreColor_ = Make<ColorFormat>([state] { return state->foreColor; },
                                   [state](std::int32_t value) { state->foreColor = value; });
}

const ClassMembers& FillFormat::Members() {
    static const ClassMembers members("FillFormat", [](ClassMembers& table) {
        detail::ClassDeclarations<FillFormat> d(table);
        d.Long("Type", [](FillFormat& f) { return f.state_->type; });
        // Only a bool is kept, so a put of msoCTrue (1) reads back as msoTrue (-1).
        d.TriState(
            "Visible", [](FillFormat& f) { return f.state_->visible ? msoTrue : msoFalse; },
            [](FillFormat& f, bool visible) { f.state_->visible = visible; });
        d.Child("ForeColor", [](FillFormat& f) { return f.foreColor_.get(); });
        d.Method("Solid", [](FillFormat& f, const Invocation& c) {
            Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            f.state_->type = msoFillSolid;
            f.state_->visible = true;
            f.state_->pictureFile.clear();
            return S_OK;
        });
        d.Method("UserPicture", [](FillFormat& f, const Invocation& c) {
            Arguments args(c, 1);
            // A failed read gives an empty string, so the conversion can run before the status is
            // tested. Testing the status first lets a missing argument report DISP_E_PARAMNOTFOUND
            // instead of the file error below.
            const std::string file = ToU8(args.String(0));
            if (!args.ok())
                return args.status();
            // With an error_code, exists() reports a failed lookup as false instead of throwing
            // out of the handler.
            std::error_code ec;
            if (file.empty() || !std::filesystem::exists(file, ec))
                return c.RaiseException(E_INVALIDARG,
                                        u"FillFormat.UserPicture : The specified file wasn't found.");
            f.state_->type = msoFillPicture;
            f.state_->visible = true;
            f.state_->pictureFile = file;
            return S_OK;
        });
    });
    return members;
}

LineFormat::LineFormat(LineState initial)
    : DispatchObject(Members()), state_(std::make_shared<LineState>(initial)) {
    auto state = state_;
    foreColor_ = Make<ColorFormat>([state] { return state->foreColor; },
                                   [state](std::int32_t value) { state->foreColor = value; });
}

const ClassMembers& LineFormat::Members() {
    static const ClassMembers members("LineFormat", [](ClassMembers& table) {
        detail::ClassDeclarations<LineFormat> d(table);
        d.TriState(
            "Visible", [](LineFormat& f) { return f.state_->visible ? msoTrue : msoFalse; },
            [](LineFormat& f, bool visible) { f.state_->visible = visible; });
        d.Single(
            "Weight", [](LineFormat& f) { return f.state_->weight; },
            [](LineFormat& f, const Invocation& c, float value) {
                // Zero is a valid weight; -0.5 is refused and the old weight stays.
                if (value < 0.0f)
                    return detail::OutOfRange(c, u"LineFormat.Weight");
                f.state_->weight = value;
                return S_OK;
            });
        d.Child("ForeColor", [](LineFormat& f) { return f.foreColor_.get(); });
    });
    return members;
}

}  // namespace tavit::standins::powerpoint
