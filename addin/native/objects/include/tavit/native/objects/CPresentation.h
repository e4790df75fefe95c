/*
 * Wraps a presentation and leads to its slides, tags, windows, page setup and show settings, whose
 * full types callers must include.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CDocumentWindows;
class CPageSetup;
class CPowerPointApplication;
class CSlideShowSettings;
class CSlides;
class CTags;

class CPresentation : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CPresentation)

    std::optional<std::string> Name() const { return GetOptionalString("Name"); }
    std::string FullName() const { return GetString("FullName"); }
    // Reads the same property as FullName(), but lets the caller tell a missing name from a text.
    std::optional<std::string> FullNameOptional() const { return GetOptionalString("FullName"); }
    CPowerPointApplication Application() const;
    CPageSetup PageSetup() const;
    // Comes back as a bare ComWrapper, not as a CMaster.
    std::optional<ComWrapper> SlideMaster() const;
    CSlides Slides() const;
    CSlideShowSettings SlideShowSettings() const;
    std::optional<CTags> Tags() const;
    CDocumentWindows Windows() const;
};

}  // namespace tavit::native
