/*
 * Keeps the list of open presentations and answers Count, Item and Open. Open hands the request to
 * the application, which gives back a presentation or null, while Add and Remove change the list
 * itself. A presentation that leaves the list is detached, so a client still holding it no longer
 * reaches the application through it.
 */
#include "tavit/standins/powerpoint/Presentations.h"

#include <algorithm>

#include "Members.h"
#include "tavit/standins/powerpoint/Application.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

Presentations::Presentations(Application* application)
    : DispatchObject(Members()), application_(application) {}

const ClassMembers& Presentations::Members() {
    static const ClassMembers members("Presentations", [](ClassMembers& table) {
        detail::ClassDeclarations<Presentations> d(table);
        d.Long("Count", [](Presentations& p) { return detail::CountOf(p.items_); });
        d.Method("Item", [](Presentations& p, const Invocation& c) {
            const VARIANT* index = c.Param(0);
            // Strings are handled here because they may match in two ways; any other index, a
            // missing one included, goes to ItemByIndex.
            if (index && index->vt == VT_BSTR) {
                Arguments args(c, 1);
                const std::string name = ToU8(args.String(0));
                if (!args.ok())
                    return args.status();
                // Both "a.pptx" and "/docs/a.pptx" find the same file; if two share a short name,
                // the one added first wins.
                for (const auto& presentation : p.items_)
                    if (presentation->name() == name || presentation->fullName() == name)
                        return c.ReturnDispatch(presentation.get());
                return c.RaiseException(E_INVALIDARG,
                                        u"Presentations.Item : Item " + ToU16(name) + u" not found.");
            }
            return detail::ItemByIndex(c, p.items_, u"Presentations.Item");
        });
        // Open(FileName, ReadOnly, Untitled, WithWindow)
        d.Method("Open", [](Presentations& p, const Invocation& c) {
            Arguments args(c, 4);
            const std::string fileName = ToU8(args.String(0));
            // ReadOnly and Untitled are read but their values are dropped; only FileName and
            // WithWindow reach the application.
            args.OptionalTriState(1);
            args.OptionalTriState(2);
            const bool withWindow = args.OptionalTriState(3).value_or(true);
            if (!args.ok())
                return args.status();
            Presentation* opened = p.application_ ? p.application_->Open(fileName, withWindow) : nullptr;
            if (!opened)
                return c.RaiseException(
                    E_FAIL, u"Presentations.Open : PowerPoint can't open " + ToU16(fileName) + u".");
            return c.ReturnDispatch(opened);
        });
    });
    return members;
}

Presentations::~Presentations() {
    // References held elsewhere can keep a presentation alive after this list is gone, so each has
    // to drop its application link.
    for (auto& p : items_)
        p->Detach();
}

Ref<Presentation> Presentations::Add(std::string fullName, bool withWindow) {
    items_.push_back(Make<Presentation>(application_, std::move(fullName), withWindow));
    return items_.back();
}

void Presentations::Remove(Presentation* presentation) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == presentation; });
    if (it == items_.end())
        return;
    // This reference keeps the presentation alive past the erase, so that Detach can still run on
    // it. Its slide shows end first, while it is still listed and attached. EndSlideShowsOf must
    // leave items_ unchanged, because `it` is used afterwards.
    Ref<Presentation> closing = *it;
    if (application_)
        application_->EndSlideShowsOf(presentation);
    items_.erase(it);
    closing->Detach();
}

// Takes the full name only, case included, unlike Item, which also accepts the short name.
Presentation* Presentations::Find(const std::string& fullName) const {
    for (const auto& p : items_)
        if (p->fullName() == fullName)
            return p.get();
    return nullptr;
}

}  // namespace tavit::standins::powerpoint
