/*
 * Leads from a presentation to its parts: slides, page setup, tags, windows, slide master and show
 * settings, and back up to the application. Parts returned as a plain wrapper leave the caller no
 * empty case to test, whereas the optional ones must be checked before use.
 */
#include "tavit/native/objects/CPresentation.h"

#include "tavit/native/objects/CDocumentWindows.h"
#include "tavit/native/objects/CPageSetup.h"
#include "tavit/native/objects/CPowerPointApplication.h"
#include "tavit/native/objects/CSlideShowSettings.h"
#include "tavit/native/objects/CSlides.h"
#include "tavit/native/objects/CTags.h"

namespace tavit::native {

CPowerPointApplication CPresentation::Application() const {
    return CallPropertyGetUnsafe<CPowerPointApplication>("Application");
}

CPageSetup CPresentation::PageSetup() const {
    return CallPropertyGetUnsafe<CPageSetup>("PageSetup");
}

// Returned as the untyped base wrapper, so callers address the master's members by name.
std::optional<ComWrapper> CPresentation::SlideMaster() const {
    return InvokeHelper<ComWrapper>("SlideMaster", kDispatchPropertyGet);
}

CSlides CPresentation::Slides() const {
    return CallPropertyGetUnsafe<CSlides>("Slides");
}

CSlideShowSettings CPresentation::SlideShowSettings() const {
    return CallPropertyGetUnsafe<CSlideShowSettings>("SlideShowSettings");
}

std::optional<CTags> CPresentation::Tags() const {
    return InvokeHelper<CTags>("Tags", kDispatchPropertyGet);
}

CDocumentWindows CPresentation::Windows() const {
    return CallPropertyGetUnsafe<CDocumentWindows>("Windows");
}

}  // namespace tavit::native
