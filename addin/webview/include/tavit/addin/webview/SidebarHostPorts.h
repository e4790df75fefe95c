// What the sidebar's real delegate needs of the desktop beyond PowerPoint, as ports so the delegate can be
// tested without a window system: the number of screens attached and the content types the system knows.
// The pasteboard is the view layer's (tavit/view/Pasteboard.h), the save panel the web views' own
// (tavit/webview/FilePanels.h).
#pragma once

#include <cstdint>
#include <string>

namespace tavit::addin::webview {

class ScreenCounter {
  public:
    virtual ~ScreenCounter() = default;
    virtual std::int32_t screenCount() const = 0;
};

class ContentTypes {
  public:
    virtual ~ContentTypes() = default;
    // Whether the system has a content type for the MIME type that is a kind of generic data, which a save
    // panel can then be restricted to.
    virtual bool hasDataType(const std::string& mimeType) const = 0;
};

}  // namespace tavit::addin::webview
