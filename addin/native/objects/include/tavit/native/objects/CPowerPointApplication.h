/*
 * Entry point to PowerPoint's object model, from which the active presentation, window and command
 * bars are reached.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CCommandBars;
class CDocumentWindow;
class CPresentation;

class CPowerPointApplication : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CPowerPointApplication)

    std::string Name() const { return GetString("Name"); }
    std::string Version() const { return GetString("Version"); }
    std::string Build() const { return GetString("Build"); }
    // Unlike ActiveWindow() and OpenPresentation(), this has no empty optional to signal that
    // there is no presentation.
    CPresentation ActivePresentationUnsafe() const;
    std::optional<CDocumentWindow> ActiveWindow() const;
    std::optional<CCommandBars> CommandBars() const;
    // Opens a presentation file through Presentations.Open.
    std::optional<CPresentation> OpenPresentation(const std::string& path) const;
};

}  // namespace tavit::native
