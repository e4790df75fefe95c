// What the sidebar's real delegate needs of the desktop beyond PowerPoint, as ports so the delegate can be
// tested without a window system: the general pasteboard, the number of screens attached and the content
// types the system knows. The save panel is the web views' own (tavit/webview/FilePanels.h).
#pragma once

#include <cstdint>
#include <string>

namespace tavit::addin::webview {

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    // Leaves the pasteboard holding this text as its one plain-text item; whatever it held is gone.
    virtual void setString(const std::string& text) = 0;
};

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
