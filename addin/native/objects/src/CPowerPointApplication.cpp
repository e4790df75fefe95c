/*
 * Root of the object tree: from the application, callers reach the active presentation, the active
 * window and the command bars, or open a presentation from disk.
 */
#include "tavit/native/objects/CPowerPointApplication.h"

#include "tavit/native/objects/CCommandBars.h"
#include "tavit/native/objects/CDocumentWindow.h"
#include "tavit/native/objects/CPresentation.h"

namespace tavit::native {

CPresentation CPowerPointApplication::ActivePresentationUnsafe() const {
    return CallPropertyGetUnsafe<CPresentation>("ActivePresentation");
}

std::optional<CDocumentWindow> CPowerPointApplication::ActiveWindow() const {
    return InvokeHelper<CDocumentWindow>("ActiveWindow", kDispatchPropertyGet);
}

std::optional<CCommandBars> CPowerPointApplication::CommandBars() const {
    return InvokeHelper<CCommandBars>("CommandBars", kDispatchPropertyGet);
}

// Works in two steps, first fetching the Presentations collection and then calling its Open
// method. The result is empty if the collection cannot be had.
std::optional<CPresentation> CPowerPointApplication::OpenPresentation(const std::string& path) const {
    std::optional<ComWrapper> presentations = InvokeHelper<ComWrapper>("Presentations", kDispatchPropertyGet);
    if (!presentations)
        return std::nullopt;
    const BstrArgument file(path);
    // Only the file name is passed, so PowerPoint applies its defaults to the optional arguments,
    // such as read-only and with-window.
    return presentations->CallMethod<CPresentation>("Open", file.get());
}

}  // namespace tavit::native
