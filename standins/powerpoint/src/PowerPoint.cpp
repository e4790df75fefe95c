/*
 * Keeps an in-memory object tree that answers PowerPoint automation calls: an application holds
 * presentations, these hold slides, and slides hold shapes, with tags on presentations, slides and
 * shapes. Each constructor registers its members as lambdas that capture `this`, so a call works
 * on the live fields of its object. C++ code fills the tree through Add and Append, while the
 * registered members can change only tags and a shape's name, position and size. Indexes are
 * 1-based for callers and zero-based in the vectors.
 */
#include "tavit/standins/powerpoint/PowerPoint.h"

#include <algorithm>

namespace tavit::standins::powerpoint {
namespace {

// Changes only the ASCII letters a to z; other bytes, including those of multi-byte UTF-8
// characters, pass through, so "café" becomes "CAFé". Stored and requested tag names both go
// through here, which makes tag lookup ignore ASCII case.
std::string Upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Resolves an Item(Index) argument: a 1-based number, or a name matched by `nameOf`.
template <typename T, typename NameOf>
HRESULT ItemOf(const Invocation& call, const std::vector<Ref<T>>& items, NameOf nameOf) {
    const VARIANT* index = call.Param(0);
    if (!index) return DISP_E_PARAMNOTFOUND;
    if (index->vt == VT_I4 || index->vt == VT_I2) {
        std::int32_t i = index->vt == VT_I4 ? index->lVal : index->iVal;
        // The i < 1 test is needed beside the size test: 0 is not greater than the size, and
        // items[-1] would be read. With three items, 1 to 3 pass and 3 selects items[2].
        if (i < 1 || static_cast<std::size_t>(i) > items.size())
            return call.RaiseException(E_INVALIDARG, u"The index into the specified collection is out of bounds.");
        return call.ReturnDispatch(items[static_cast<std::size_t>(i - 1)].get());
    }
    if (index->vt == VT_BSTR) {
        HRESULT error = S_OK;
        auto name = call.StringParam(0, &error);
        // Names are compared exactly, case included, and the first match wins when several items
        // share a name.
        for (const auto& item : items)
            if (nameOf(*item) == ToU8(*name)) return call.ReturnDispatch(item.get());
        return call.RaiseException(E_INVALIDARG, u"Item not found.");
    }
    // No conversion is tried for other variant types, so a VT_R8 index of 1.0 ends here.
    return DISP_E_TYPEMISMATCH;
}

}  // namespace

// --- Tags -----------------------------------------------------------------------------------------

Tags::Tags() : DispatchObject("Tags") {
    AddProperty("Count", [this](const Invocation& c) { return c.ReturnLong(static_cast<std::int32_t>(entries_.size())); });
    AddMethod("Item", [this](const Invocation& c) {
        HRESULT error = S_OK;
        auto name = c.StringParam(0, &error);
        if (FAILED(error)) return error;
        if (!name) return DISP_E_PARAMNOTFOUND;
        // A tag that doesn't exist gives an empty string and success, so the caller can't tell it
        // from a tag stored with an empty value.
        return c.ReturnString(Get(ToU8(*name)).value_or(""));
    });
    AddMethod("Add", [this](const Invocation& c) {
        HRESULT error = S_OK;
        auto name = c.StringParam(0, &error);
        auto value = c.StringParam(1, &error);
        if (FAILED(error)) return error;
        if (!name || !value) return DISP_E_PARAMNOTFOUND;
        Set(ToU8(*name), ToU8(*value));
        return S_OK;
    });
    AddMethod("Delete", [this](const Invocation& c) {
        HRESULT error = S_OK;
        auto name = c.StringParam(0, &error);
        if (FAILED(error)) return error;
        if (!name) return DISP_E_PARAMNOTFOUND;
        // Keys are stored in upper case, so the name must be folded before it is compared.
        // Deleting an unknown tag still returns S_OK.
        const std::string key = Upper(ToU8(*name));
        // Entries behind the erased one move down by one, so a client that deletes while walking
        // by index should go from Count down to 1.
        std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
        return S_OK;
    });
    AddMethod("Name", [this](const Invocation& c) {
        HRESULT error = S_OK;
        auto index = c.LongParam(0, &error);
        if (FAILED(error)) return error;
        // Name and Value share the same positions, so Name(2) and Value(2) describe one tag as
        // long as nothing before it is deleted. A missing index is reported as a bad one too.
        if (!index || *index < 1 || static_cast<std::size_t>(*index) > entries_.size()) return DISP_E_BADINDEX;
        return c.ReturnString(entries_[static_cast<std::size_t>(*index - 1)].first);
    });
    AddMethod("Value", [this](const Invocation& c) {
        HRESULT error = S_OK;
        auto index = c.LongParam(0, &error);
        if (FAILED(error)) return error;
        if (!index || *index < 1 || static_cast<std::size_t>(*index) > entries_.size()) return DISP_E_BADINDEX;
        return c.ReturnString(entries_[static_cast<std::size_t>(*index - 1)].second);
    });
}

// Keeps one entry per folded name. An overwritten tag stays at its position and a new one goes to
// the end: setting "a", "b" and then "A" leaves A first, with the new value.
void Tags::Set(const std::string& name, const std::string& value) {
    const std::string key = Upper(name);
    for (auto& e : entries_)
        if (e.first == key) {
            e.second = value;
            return;
        }
    entries_.emplace_back(key, value);
}

// Returns nullopt for an absent tag, which C++ callers can tell from a tag with an empty value.
std::optional<std::string> Tags::Get(const std::string& name) const {
    const std::string key = Upper(name);
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return std::nullopt;
}

// --- Shape, Shapes --------------------------------------------------------------------------------

Shape::Shape(std::string name, std::int32_t id, float left, float top, float width, float height)
    : DispatchObject("Shape"), name_(std::move(name)), id_(id), left_(left), top_(top), width_(width),
      height_(height), tags_(Make<Tags>()) {
    AddProperty(
        "Name", [this](const Invocation& c) { return c.ReturnString(name_); },
        [this](const Invocation& c) {
            const VARIANT* v = c.PutValue();
            if (!v || v->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
            // A null BSTR stands for an empty string in COM, so it becomes one here instead of
            // being dereferenced.
            name_ = ToU8(v->bstrVal ? std::u16string(v->bstrVal) : std::u16string());
            return S_OK;
        });
    AddProperty("Id", [this](const Invocation& c) { return c.ReturnLong(id_); });
    AddProperty("Tags", [this](const Invocation& c) { return c.ReturnDispatch(tags_.get()); });
    // One pair of accessors serves all four fields through pointers to members. `field` is
    // captured by value because the lambdas outlive the loop variable.
    for (auto [member, field] : {std::pair{"Left", &Shape::left_}, std::pair{"Top", &Shape::top_},
                                 std::pair{"Width", &Shape::width_}, std::pair{"Height", &Shape::height_}}) {
        AddProperty(
            member, [this, field](const Invocation& c) { return c.ReturnFloat(this->*field); },
            [this, field](const Invocation& c) {
                const VARIANT* v = c.PutValue();
                // Only a VT_R4 value is taken; an integer or a double is refused and the field
                // keeps its old value.
                if (!v || v->vt != VT_R4) return DISP_E_TYPEMISMATCH;
                this->*field = v->fltVal;
                return S_OK;
            });
    }
}

Shapes::Shapes() : DispatchObject("Shapes") {
    AddProperty("Count", [this](const Invocation& c) { return c.ReturnLong(static_cast<std::int32_t>(items_.size())); });
    AddMethod("Item", [this](const Invocation& c) { return ItemOf(c, items_, [](Shape& s) { return s.name(); }); });
}

Ref<Shape> Shapes::Add(std::string name, float left, float top, float width, float height) {
    // nextId_ moves on with each added shape, so shapes with equal names still differ by id.
    items_.push_back(Make<Shape>(std::move(name), nextId_++, left, top, width, height));
    return items_.back();
}

// --- Slide, Slides --------------------------------------------------------------------------------

Slide::Slide(std::int32_t slideId, std::vector<Ref<Slide>>* owner)
    : DispatchObject("Slide"), slideId_(slideId), owner_(owner), tags_(Make<Tags>()), shapes_(Make<Shapes>()) {
    AddProperty("SlideID", [this](const Invocation& c) { return c.ReturnLong(slideId_); });
    AddProperty("SlideIndex", [this](const Invocation& c) { return c.ReturnLong(SlideIndex()); });
    AddProperty("Tags", [this](const Invocation& c) { return c.ReturnDispatch(tags_.get()); });
    AddProperty("Shapes", [this](const Invocation& c) { return c.ReturnDispatch(shapes_.get()); });
}

// Works out the index on each call from the slide's place in the owner's vector, so no stored
// number has to follow changes to the list. owner_ must point to a live vector. A slide that isn't
// listed gets 0, which no listed slide can have.
std::int32_t Slide::SlideIndex() const {
    for (std::size_t i = 0; i < owner_->size(); ++i)
        if ((*owner_)[i].get() == this) return static_cast<std::int32_t>(i + 1);
    return 0;
}

Slides::Slides() : DispatchObject("Slides") {
    AddProperty("Count", [this](const Invocation& c) { return c.ReturnLong(static_cast<std::int32_t>(items_.size())); });
    AddMethod("Item", [this](const Invocation& c) {
        // A string is matched against the slide id in decimal, while a number is a position:
        // Item("300") looks for slide id 300, Item(300) for the 300th slide.
        return ItemOf(c, items_, [](Slide& s) { return std::to_string(s.slideId()); });
    });
    AddMethod("FindBySlideID", [this](const Invocation& c) {
        HRESULT error = S_OK;
        auto id = c.LongParam(0, &error);
        if (FAILED(error)) return error;
        if (!id) return DISP_E_PARAMNOTFOUND;
        for (const auto& s : items_)
            if (s->slideId() == *id) return c.ReturnDispatch(s.get());
        return c.RaiseException(E_INVALIDARG, u"Item not found.");
    });
}

Ref<Slide> Slides::Append() {
    // The slide gets the address of the vector itself, not of an element, so the pointer stays
    // good when the vector grows.
    items_.push_back(Make<Slide>(nextSlideId_++, &items_));
    return items_.back();
}

// --- Presentation, Presentations, Application -----------------------------------------------------

Presentation::Presentation(Application* application, std::string fullName)
    : DispatchObject("Presentation"), application_(application), fullName_(std::move(fullName)),
      slides_(Make<Slides>()), tags_(Make<Tags>()) {
    AddProperty("FullName", [this](const Invocation& c) { return c.ReturnString(fullName_); });
    AddProperty("Name", [this](const Invocation& c) {
        // Only '/' counts as a separator: "/docs/a.pptx" gives "a.pptx", and a name without a
        // slash is returned whole.
        auto slash = fullName_.find_last_of('/');
        return c.ReturnString(slash == std::string::npos ? fullName_ : fullName_.substr(slash + 1));
    });
    AddProperty("Slides", [this](const Invocation& c) { return c.ReturnDispatch(slides_.get()); });
    AddProperty("Tags", [this](const Invocation& c) { return c.ReturnDispatch(tags_.get()); });
    AddProperty("Application", [this](const Invocation& c) { return c.ReturnDispatch(application_); });
}

Presentations::Presentations(Application* application) : DispatchObject("Presentations"), application_(application) {
    AddProperty("Count", [this](const Invocation& c) { return c.ReturnLong(static_cast<std::int32_t>(items_.size())); });
    AddMethod("Item", [this](const Invocation& c) {
        // A string index has to be the full name given to Add; the short form returned by the Name
        // property matches only when there is no folder part.
        return ItemOf(c, items_, [](Presentation& p) { return p.fullName(); });
    });
}

Ref<Presentation> Presentations::Add(std::string fullName) {
    items_.push_back(Make<Presentation>(application_, std::move(fullName)));
    return items_.back();
}

// Removes by identity; a pointer that isn't in the list changes nothing. The application's active_
// is not updated here, so activePresentation checks it against the list.
void Presentations::Remove(Presentation* presentation) {
    std::erase_if(items_, [&](const Ref<Presentation>& p) { return p.get() == presentation; });
}

Application::Application(std::string name, std::string version, std::string build)
    : DispatchObject("Application"), name_(std::move(name)), version_(std::move(version)),
      build_(std::move(build)), presentations_(Make<Presentations>(this)) {
    AddProperty("Name", [this](const Invocation& c) { return c.ReturnString(name_); });
    AddProperty("Version", [this](const Invocation& c) { return c.ReturnString(version_); });
    AddProperty("Build", [this](const Invocation& c) { return c.ReturnString(build_); });
    AddProperty("Presentations", [this](const Invocation& c) { return c.ReturnDispatch(presentations_.get()); });
    AddProperty("ActivePresentation", [this](const Invocation& c) {
        Presentation* active = activePresentation();
        if (!active) return c.RaiseException(E_FAIL, u"No presentation is currently active.");
        return c.ReturnDispatch(active);
    });
}

// active_ is only compared, not dereferenced, and counts only while it is in the list. Otherwise
// the last presentation added is taken: with A and B open and active_ matching neither, B is
// returned. Null means that none is open.
Presentation* Application::activePresentation() const {
    const auto& items = presentations_->items();
    for (const auto& p : items)
        if (p.get() == active_) return active_;
    return items.empty() ? nullptr : items.back().get();
}

}  // namespace tavit::standins::powerpoint
