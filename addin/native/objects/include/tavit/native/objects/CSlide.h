/*
 * Wraps one slide and is the starting point for reaching its shapes, tags, background, master,
 * timeline, transition and notes page. Simple properties are read or written inline by name, while
 * accessors that return other wrappers are defined in the source file, where those types are
 * complete. Setters are const because the state they change lives in PowerPoint, not in the
 * wrapper.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CMaster;
class CShapeRange;
class CShapes;
class CSlideRange;
class CSlideShowTransition;
class CTags;
class CTimeLine;

class CSlide : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSlide)

    std::optional<std::int32_t> SlideID() const { return GetOptionalLong("SlideID"); }
    // Reads the same property as SlideID(), but as a plain number with no empty state to test.
    std::int32_t UnsafeSlideID() const { return GetLong("SlideID"); }
    // The index is the slide's current position and shifts when slides move; the ID stays with the
    // slide.
    std::int32_t SlideIndex() const { return GetLong("SlideIndex"); }
    void DisplayMasterShapes(bool value) const {
        Discard(Set("DisplayMasterShapes", MakeVariantBool(value)));
    }
    void FollowMasterBackground(bool value) const {
        Discard(Set("FollowMasterBackground", MakeVariantBool(value)));
    }
    CShapeRange Background() const;
    CMaster Master() const;
    std::optional<CShapes> Shapes() const;
    CTags Tags() const;
    CTimeLine TimeLine() const;
    [[nodiscard]] ComVariant Delete() const { return Invoke("Delete"); }
    std::optional<CSlideShowTransition> SlideShowTransition() const;
    bool HasNotesPage() const { return GetBool("HasNotesPage"); }
    std::optional<CSlideRange> NotesPage() const;
    // True when the slide carries a non-empty TAVIT_TYPE tag.
    bool IsPlaceholderSlide() const;
};

}  // namespace tavit::native
