/*
 * Ties together the parts of one slide: shapes, tags, timeline, transition and background, along
 * with the notes page, which is itself a Slide. The constructor connects shapes and timeline
 * through two callbacks, so that removing a shape also drops its effects and the timeline can turn
 * a dispatch pointer into a shape of this slide. The notes page is made on first use and points
 * back to its slide through notesOf_. A slide's position is not stored here but asked of the
 * owning Slides list, which also carries out deletion.
 */
#include "tavit/standins/powerpoint/Slide.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Slides.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

// Holds the hidden flag of a slide, stored as a bool and given to clients as msoTrue or msoFalse.
SlideShowTransition::SlideShowTransition() : DispatchObject(Members()) {}

const ClassMembers& SlideShowTransition::Members() {
    static const ClassMembers members("SlideShowTransition", [](ClassMembers& table) {
        detail::ClassDeclarations<SlideShowTransition>(table).TriState(
            "Hidden", [](SlideShowTransition& t) { return t.hidden_ ? msoTrue : msoFalse; },
            [](SlideShowTransition& t, bool hidden) { t.hidden_ = hidden; });
    });
    return members;
}

// The owner is kept as a raw pointer and may be null, as it is for notes pages. The background is
// a shape with id 0 and empty bounds that stays outside shapes_, so it does not show up in
// Shapes.Count or Shapes.Item.
Slide::Slide(std::int32_t slideId, Slides* owner, Ref<Master> master, std::int32_t layout)
    : DispatchObject(Members()),
      slideId_(slideId),
      owner_(owner),
      master_(std::move(master)),
      layout_(layout),
      tags_(Make<Tags>()),
      shapes_(Make<Shapes>()),
      timeLine_(Make<TimeLine>()),
      transition_(Make<SlideShowTransition>()),
      background_(Make<Shape>(ShapeKind::Background, "Background", 0, Bounds{})) {
    // Both callbacks capture a raw this, so the destructor must clear them: a client can keep the
    // shapes or the timeline longer than the slide.
    shapes_->SetRemovedHandler([this](Shape* shape) { timeLine_->mainSequence().RemoveEffectsOf(shape); });
    timeLine_->mainSequence().SetShapeResolver(
        [this](IDispatch* dispatch) { return shapes_->Find(dispatch); });
}

// Builds a notes page. It shares the slide id of its slide and has no owner, so it is never an
// entry in the Slides list.
Slide::Slide(Slide* notesOf, Ref<Master> master)
    : Slide(notesOf->slideId_, nullptr, std::move(master), ppLayoutBlank) {
    notesOf_ = notesOf;
    const SlideSize size = master_ ? master_->size() : SlideSize{};
    // The picture has to be added before the body text, since SetNotesText finds the body by its
    // place in the list. The picture covers 5 to 50 percent of the height and the body 55 to 95
    // percent. On a page 1000 wide both start at 100 and are 800 wide.
    shapes_->AddPicture(
        "", Bounds{size.width * 0.1f, size.height * 0.05f, size.width * 0.8f, size.height * 0.45f});
    shapes_->AddPlaceholder(ppPlaceholderBody, Bounds{size.width * 0.1f, size.height * 0.55f,
                                                      size.width * 0.8f, size.height * 0.4f});
}

Slide::~Slide() {
    // Nothing that outlives the slide may call back into it.
    shapes_->SetRemovedHandler(nullptr);
    timeLine_->mainSequence().SetShapeResolver(nullptr);
    // A client may still hold the notes page. With notesOf_ cleared it no longer reaches the
    // destroyed slide, and its SlideIndex becomes 0.
    if (notes_) {
        notes_->notesOf_ = nullptr;
        notes_->notesDetached_ = true;
    }
}

// The position counts from 1. A notes page reports the position of its slide, and a slide without
// an owner reports 0.
std::int32_t Slide::SlideIndex() const {
    if (notesOf_)
        return notesOf_->SlideIndex();
    if (!owner_)
        return 0;
    return owner_->PositionOf(this);
}

// Created on the first call and kept, so later calls return the same page with its text. It takes
// over the slide's master.
Slide& Slide::notesPage() {
    if (!notes_)
        notes_ = Ref<Slide>::Adopt(new Slide(this, master_));
    return *notes_;
}

void Slide::SetNotesText(const std::string& text) {
    // Index 1 is the body placeholder, because the notes constructor adds the picture at 0 first.
    // Calling this creates the notes page if there is none yet.
    notesPage().shapes().items().at(1)->SetText(text);
}

const ClassMembers& Slide::Members() {
    static const ClassMembers members("Slide", [](ClassMembers& table) {
        detail::ClassDeclarations<Slide> d(table);
        d.Long("SlideID", [](Slide& s) { return s.slideId_; });
        d.Long("SlideIndex", [](Slide& s) { return s.SlideIndex(); });
        // Gives the same value as SlideIndex; there is no separate numbering offset.
        d.Long("SlideNumber", [](Slide& s) { return s.SlideIndex(); });
        // Built from the id and not the position, so it stays the same when slides move: id 300 is
        // "Slide300". Slides.Item builds the same string to find a slide by name, so the two must
        // change together.
        d.String("Name", [](Slide& s) { return u"Slide" + ToU16(std::to_string(s.slideId_)); });
        d.Long(
            "Layout", [](Slide& s) { return s.layout_; },
            [](Slide& s, const Invocation& c, std::int32_t layout) {
                if (layout < ppLayoutTitle || layout > ppLayoutLast)
                    return detail::OutOfRange(c, u"Slide.Layout");
                // Only the number is stored. Existing shapes stay as they are, and no placeholders
                // are added or removed.
                s.layout_ = layout;
                return S_OK;
            });
        d.Child("Shapes", [](Slide& s) { return s.shapes_.get(); });
        d.Child("Tags", [](Slide& s) { return s.tags_.get(); });
        d.Child("TimeLine", [](Slide& s) { return s.timeLine_.get(); });
        d.Child("SlideShowTransition", [](Slide& s) { return s.transition_.get(); });
        d.Object("Master", [](Slide& s, const Invocation& c, HRESULT* error) -> IDispatch* {
            if (!s.master_) {
                *error = c.RaiseException(E_FAIL, u"Slide.Master : Object does not exist.");
                return nullptr;
            }
            return s.master_->dispatch();
        });
        d.Property("Background", [](Slide& s, const Invocation& c) {
            Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            // Each read makes a new one-shape range around the same background shape, so changes
            // made through one range are seen through the next.
            auto range = Make<ShapeRange>(std::vector<Ref<Shape>>{s.background_});
            return c.ReturnDispatch(range.get());
        });
        d.TriState(
            "FollowMasterBackground", [](Slide& s) { return s.followMasterBackground_ ? msoTrue : msoFalse; },
            [](Slide& s, bool follow) { s.followMasterBackground_ = follow; });
        d.TriState(
            "DisplayMasterShapes", [](Slide& s) { return s.displayMasterShapes_ ? msoTrue : msoFalse; },
            [](Slide& s, bool display) { s.displayMasterShapes_ = display; });
        d.TriState("HasNotesPage",
                   [](Slide& s) { return s.hasNotesPage_ && !s.isNotesPage() ? msoTrue : msoFalse; });
        d.Property("NotesPage", [](Slide& s, const Invocation& c) {
            Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            // Must come before notesPage(), which creates a page unconditionally and would give a
            // notes page one of its own.
            if (!s.hasNotesPage_ || s.isNotesPage())
                return c.RaiseException(E_FAIL, u"Slide.NotesPage : This slide has no notes page.");
            // Retain adds a reference of the range's own, next to the one the slide holds in
            // notes_.
            auto range = Make<SlideRange>(std::vector<Ref<Slide>>{Ref<Slide>::Retain(&s.notesPage())});
            return c.ReturnDispatch(range.get());
        });
        d.Method("Delete", [](Slide& s, const Invocation& c) {
            Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            if (s.isNotesPage())
                return c.RaiseException(E_FAIL,
                                        u"Slide.Delete : Invalid request. A notes page cannot be deleted.");
            if (!s.owner_)
                return detail::ObjectGone(c, u"Slide.Delete");
            // Remove drops the list's reference to this slide, so s is not touched afterwards.
            s.owner_->Remove(&s);
            return S_OK;
        });
    });
    return members;
}

}  // namespace tavit::standins::powerpoint
