/*
 * Owns the ordered slides of a presentation and gives clients access by position, name or id,
 * along with a SlideRange over a chosen set. Beside the list items_ it keeps two lookups: byId_
 * from id to slide, and positions_ from slide to its 1-based place. Each change to the list must
 * keep both in step. Append can extend the positions, while inserting, removing and moving shift
 * other slides and so call Reordered. PositionOf rebuilds the positions the next time they are
 * needed. Slides point back to the list without owning it and are detached when they leave it.
 */
#include "tavit/standins/powerpoint/Slides.h"

#include <algorithm>

#include "Members.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

namespace {

// The placeholders PowerPoint puts on a new slide of a layout.
void AddLayoutPlaceholders(Slide& slide, std::int32_t layout) {
    // Bounds are fractions of the master's size, or of the default size when there is no master.
    // On a 960 by 540 page the centred title starts at 120, is 720 wide and so leaves 120 on the
    // right.
    const SlideSize size = slide.master() ? slide.master()->size() : SlideSize{};
    const float w = size.width, h = size.height;
    Shapes& shapes = slide.shapes();
    switch (layout) {
        case ppLayoutBlank:
            break;
        case ppLayoutTitle:
            shapes.AddPlaceholder(ppPlaceholderCenterTitle,
                                  Bounds{0.125f * w, 0.164f * h, 0.75f * w, 0.348f * h});
            shapes.AddPlaceholder(ppPlaceholderSubtitle,
                                  Bounds{0.125f * w, 0.525f * h, 0.75f * w, 0.241f * h});
            break;
        case ppLayoutTitleOnly:
            shapes.AddPlaceholder(ppPlaceholderTitle,
                                  Bounds{0.069f * w, 0.054f * h, 0.8625f * w, 0.194f * h});
            break;
        // Every layout without a case of its own gets a title and one body placeholder, including
        // layouts with more areas.
        default:
            shapes.AddPlaceholder(ppPlaceholderTitle,
                                  Bounds{0.069f * w, 0.054f * h, 0.8625f * w, 0.194f * h});
            shapes.AddPlaceholder(ppPlaceholderBody, Bounds{0.069f * w, 0.27f * h, 0.8625f * w, 0.635f * h});
            break;
    }
}

}  // namespace

// --- SlideRange -----------------------------------------------------------------------------------

SlideRange::SlideRange(std::vector<Ref<Slide>> slides)
    : DispatchObject(Members()), items_(std::move(slides)) {}

const ClassMembers& SlideRange::Members() {
    static const ClassMembers members("SlideRange", [](ClassMembers& table) {
        detail::ClassDeclarations<SlideRange> d(table);
        d.Long("Count", [](SlideRange& r) { return detail::CountOf(r.items_); });
        d.Method("Item", [](SlideRange& r, const Invocation& c) {
            return detail::ItemByIndex(c, r.items_, u"SlideRange.Item");
        });
        // Members of a single slide: PowerPoint refuses them on a range of several slides (or none).
        static constexpr auto single = [](SlideRange& r, const Invocation& c, const std::u16string& member,
                                          HRESULT* error) -> Slide* {
            // Exactly one slide is required, so an empty range is refused with the same message as
            // one of several.
            if (r.items_.size() == 1)
                return r.items_.front().get();
            *error = c.RaiseException(
                E_FAIL, u"SlideRange." + member + u" : This member can only be accessed for a single slide.");
            return nullptr;
        };
        // single has static storage, so these lambdas can use it without capturing it. When it
        // returns null it has already put the raised error into error.
        d.Property("SlideID", [](SlideRange& r, const Invocation& c) {
            HRESULT error = S_OK;
            Slide* slide = single(r, c, u"SlideID", &error);
            return slide ? c.ReturnLong(slide->slideId()) : error;
        });
        d.Property("SlideIndex", [](SlideRange& r, const Invocation& c) {
            HRESULT error = S_OK;
            Slide* slide = single(r, c, u"SlideIndex", &error);
            return slide ? c.ReturnLong(slide->SlideIndex()) : error;
        });
        d.Object("Shapes", [](SlideRange& r, const Invocation& c, HRESULT* error) -> IDispatch* {
            Slide* slide = single(r, c, u"Shapes", error);
            return slide ? slide->shapes().dispatch() : nullptr;
        });
        d.Object("Tags", [](SlideRange& r, const Invocation& c, HRESULT* error) -> IDispatch* {
            Slide* slide = single(r, c, u"Tags", error);
            return slide ? slide->tags().dispatch() : nullptr;
        });
    });
    return members;
}

// --- Slides ---------------------------------------------------------------------------------------

Slides::Slides(Ref<Master> master) : DispatchObject(Members()), master_(master ? master : Make<Master>()) {}

const ClassMembers& Slides::Members() {
    static const ClassMembers members("Slides", [](ClassMembers& table) {
        detail::ClassDeclarations<Slides> d(table);
        d.Long("Count", [](Slides& s) { return detail::CountOf(s.items_); });
        d.Method("Item", [](Slides& s, const Invocation& c) {
            const VARIANT* index = c.Param(0);
            // A string is compared with the name made from each slide's id, so "Slide300" finds id
            // 300 wherever it stands. It is not read as a position.
            if (index && index->vt == VT_BSTR) {
                Arguments args(c, 1);
                const std::u16string name = args.String(0);
                if (!args.ok())
                    return args.status();
                for (const auto& slide : s.items_)
                    if (u"Slide" + ToU16(std::to_string(slide->slideId())) == name)
                        return c.ReturnDispatch(slide.get());
                return c.RaiseException(E_INVALIDARG, u"Slides.Item : Item " + name + u" not found.");
            }
            return detail::ItemByIndex(c, s.items_, u"Slides.Item");
        });
        d.Method("FindBySlideID", [](Slides& s, const Invocation& c) {
            Arguments args(c, 1);
            const std::int32_t slideId = args.Long(0);
            if (!args.ok())
                return args.status();
            Slide* slide = s.FindBySlideId(slideId);
            if (!slide)
                return c.RaiseException(E_INVALIDARG, u"Slides.FindBySlideID : Item not found.");
            return c.ReturnDispatch(slide);
        });
        d.Method("Add", [](Slides& s, const Invocation& c) {
            Arguments args(c, 2);
            const std::int32_t index = args.Long(0);
            const std::int32_t layout = args.Long(1);
            if (!args.ok())
                return args.status();
            // One past the end is allowed and appends: with three slides, 1 to 4 are valid.
            if (index < 1 || index > detail::CountOf(s.items_) + 1)
                return c.RaiseException(E_INVALIDARG, u"Slides.Add : Index out of bounds.");
            if (layout < ppLayoutTitle || layout > ppLayoutLast)
                return detail::OutOfRange(c, u"Slides.Add");
            return c.ReturnDispatch(s.Insert(index, layout).get());
        });
    });
    return members;
}

// Clients may still hold slides after the list is gone, so each must lose its pointer to it.
Slides::~Slides() {
    for (auto& slide : items_)
        slide->Detach();
}

// Adds an empty slide with the blank layout. Unlike Insert, it places no layout placeholders.
Ref<Slide> Slides::Append() {
    items_.push_back(Make<Slide>(nextSlideId_++, this, master_, ppLayoutBlank));
    Slide* added = items_.back().get();
    // emplace leaves an existing entry alone and reports false, which marks the ids as repeated.
    // It has to stand left of the ||, or a flag already set would skip the insertion.
    repeatedIds_ = !byId_.emplace(added->slideId(), added).second || repeatedIds_;
    // A slide at the end moves no other, so valid positions only need one more entry. If they are
    // not valid, the next PositionOf call rebuilds them all.
    if (positionsKnown_)
        positions_[added] = static_cast<std::int32_t>(items_.size());
    return items_.back();
}

Ref<Slide> Slides::Insert(std::int32_t index, std::int32_t layout) {
    auto slide = Make<Slide>(nextSlideId_++, this, master_, layout);
    AddLayoutPlaceholders(*slide, layout);
    // Clamps the place instead of failing: with three slides, index 0 or -5 inserts at the front
    // and 9 at the end. The Add member rejects such numbers before they get here.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(std::max(index, 1) - 1), items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), slide);
    repeatedIds_ = !byId_.emplace(slide->slideId(), slide.get()).second || repeatedIds_;
    Reordered();
    return slide;
}

void Slides::Remove(Slide* slide) {
    // Zero means the slide is not in this list, and the call then does nothing.
    const std::int32_t position = PositionOf(slide);
    if (position == 0)
        return;
    const auto it = items_.begin() + (position - 1);
    slide->Detach();
    // With repeated ids the entry may belong to another slide, which must keep it.
    if (const auto found = byId_.find(slide->slideId()); found != byId_.end() && found->second == slide)
        byId_.erase(found);
    positions_.erase(slide);
    // Comes after all uses of slide, because the list may hold the last reference to it.
    items_.erase(it);
    Reordered();
}

void Slides::MoveTo(Slide* slide, std::int32_t index) {
    const std::int32_t position = PositionOf(slide);
    if (position == 0 || index < 1 || index > static_cast<std::int32_t>(items_.size()))
        return;
    const auto it = items_.begin() + (position - 1);
    // Holds a reference while the slide is out of the list, so that erasing it cannot destroy it.
    Ref<Slide> moved = *it;
    items_.erase(it);
    // index is the final place, counted after the slide was taken out. Moving A to 3 in A, B, C, D
    // leaves B, C, D and inserts at offset 2, giving B, C, A, D.
    items_.insert(items_.begin() + (index - 1), std::move(moved));
    Reordered();
}

Slide* Slides::FindBySlideId(std::int32_t slideId) const {
    // The map holds one slide per id, so it is only used while ids are unique. Once an id has
    // repeated, the list is searched and the first match in slide order is returned.
    if (!repeatedIds_) {
        const auto found = byId_.find(slideId);
        return found != byId_.end() ? found->second : nullptr;
    }
    for (const auto& slide : items_)
        if (slide->slideId() == slideId)
            return slide.get();
    return nullptr;
}

// Fills the positions on demand, so several changes in a row cost one rebuild. The pointer serves
// only as a key and is not followed, so null or a slide from elsewhere simply gives 0.
std::int32_t Slides::PositionOf(const Slide* slide) const {
    if (!positionsKnown_) {
        positions_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i)
            positions_[items_[i].get()] = static_cast<std::int32_t>(i + 1);
        positionsKnown_ = true;
    }
    const auto found = positions_.find(slide);
    return found != positions_.end() ? found->second : 0;
}

// Takes a 1-based index and returns null outside the list, which callers such as GotoSlide turn
// into an error.
Slide* Slides::At(std::int32_t index) const {
    if (index < 1 || index > detail::CountOf(items_))
        return nullptr;
    return items_[static_cast<std::size_t>(index - 1)].get();
}

}  // namespace tavit::standins::powerpoint
