#include "tavit/standins/powerpoint/Slide.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Slides.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

SlideShowTransition::SlideShowTransition() : DispatchObject("SlideShowTransition") {
    detail::TriStateProperty(
        *this, "Hidden", [this] { return hidden_ ? msoTrue : msoFalse; },
        [this](bool hidden) { hidden_ = hidden; });
}

Slide::Slide(std::int32_t slideId, Slides* owner, Ref<Master> master, std::int32_t layout)
    : DispatchObject("Slide"),
      slideId_(slideId),
      owner_(owner),
      master_(std::move(master)),
      layout_(layout),
      tags_(Make<Tags>()),
      shapes_(Make<Shapes>()),
      timeLine_(Make<TimeLine>()),
      transition_(Make<SlideShowTransition>()),
      background_(Make<Shape>(ShapeKind::Background, "Background", 0, Bounds{})) {
    Declare();
}

Slide::Slide(Slide* notesOf, Ref<Master> master)
    : Slide(notesOf->slideId_, nullptr, std::move(master), ppLayoutBlank) {
    notesOf_ = notesOf;
    const SlideSize size = master_ ? master_->size() : SlideSize{};
    shapes_->AddPicture(
        "", Bounds{size.width * 0.1f, size.height * 0.05f, size.width * 0.8f, size.height * 0.45f});
    shapes_->AddPlaceholder(ppPlaceholderBody, Bounds{size.width * 0.1f, size.height * 0.55f,
                                                      size.width * 0.8f, size.height * 0.4f});
}

Slide::~Slide() {
    // Nothing that outlives the slide may call back into it.
    shapes_->SetRemovedHandler(nullptr);
    timeLine_->mainSequence().SetShapeResolver(nullptr);
    if (notes_) {
        notes_->notesOf_ = nullptr;
        notes_->notesDetached_ = true;
    }
}

std::int32_t Slide::SlideIndex() const {
    if (notesOf_)
        return notesOf_->SlideIndex();
    if (!owner_)
        return 0;
    const auto& items = owner_->items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this)
            return static_cast<std::int32_t>(i + 1);
    return 0;
}

Slide& Slide::notesPage() {
    if (!notes_)
        notes_ = Ref<Slide>::Adopt(new Slide(this, master_));
    return *notes_;
}

void Slide::SetNotesText(const std::string& text) {
    notesPage().shapes().items().at(1)->SetText(text);
}

void Slide::Declare() {
    shapes_->SetRemovedHandler([this](Shape* shape) { timeLine_->mainSequence().RemoveEffectsOf(shape); });
    timeLine_->mainSequence().SetShapeResolver(
        [this](IDispatch* dispatch) { return shapes_->Find(dispatch); });

    detail::LongProperty(*this, "SlideID", [this] { return slideId_; });
    detail::LongProperty(*this, "SlideIndex", [this] { return SlideIndex(); });
    detail::LongProperty(*this, "SlideNumber", [this] { return SlideIndex(); });
    detail::StringProperty(*this, "Name", [this] { return u"Slide" + ToU16(std::to_string(slideId_)); });
    detail::LongProperty(
        *this, "Layout", [this] { return layout_; },
        [this](const Invocation& c, std::int32_t layout) {
            if (layout < ppLayoutTitle || layout > ppLayoutLast)
                return detail::OutOfRange(c, u"Slide.Layout");
            layout_ = layout;
            return S_OK;
        });
    detail::ChildProperty<Shapes>(*this, "Shapes", [this] { return shapes_.get(); });
    detail::ChildProperty<Tags>(*this, "Tags", [this] { return tags_.get(); });
    detail::ChildProperty<TimeLine>(*this, "TimeLine", [this] { return timeLine_.get(); });
    detail::ChildProperty<SlideShowTransition>(*this, "SlideShowTransition",
                                               [this] { return transition_.get(); });
    detail::ObjectProperty(*this, "Master", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!master_) {
            *error = c.RaiseException(E_FAIL, u"Slide.Master : Object does not exist.");
            return nullptr;
        }
        return master_->dispatch();
    });
    AddProperty("Background", [this](const Invocation& c) {
        Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        auto range = Make<ShapeRange>(std::vector<Ref<Shape>>{background_});
        return c.ReturnDispatch(range.get());
    });
    detail::TriStateProperty(
        *this, "FollowMasterBackground", [this] { return followMasterBackground_ ? msoTrue : msoFalse; },
        [this](bool follow) { followMasterBackground_ = follow; });
    detail::TriStateProperty(
        *this, "DisplayMasterShapes", [this] { return displayMasterShapes_ ? msoTrue : msoFalse; },
        [this](bool display) { displayMasterShapes_ = display; });
    detail::TriStateProperty(*this, "HasNotesPage",
                             [this] { return hasNotesPage_ && !isNotesPage() ? msoTrue : msoFalse; });
    AddProperty("NotesPage", [this](const Invocation& c) {
        Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        if (!hasNotesPage_ || isNotesPage())
            return c.RaiseException(E_FAIL, u"Slide.NotesPage : This slide has no notes page.");
        auto range = Make<SlideRange>(std::vector<Ref<Slide>>{Ref<Slide>::Retain(&notesPage())});
        return c.ReturnDispatch(range.get());
    });
    AddMethod("Delete", [this](const Invocation& c) {
        Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        if (isNotesPage())
            return c.RaiseException(E_FAIL,
                                    u"Slide.Delete : Invalid request. A notes page cannot be deleted.");
        if (!owner_)
            return detail::ObjectGone(c, u"Slide.Delete");
        owner_->Remove(this);
        return S_OK;
    });
}

}  // namespace tavit::standins::powerpoint
