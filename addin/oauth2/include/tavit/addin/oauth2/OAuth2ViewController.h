// What the library needs of the application's user-interface objects: a name for any object it is handed,
// and, of a view controller, that it can show another one as a sheet and take itself away. The
// application's controllers derive from these; everything here runs on the main thread.
#pragma once

#include <memory>
#include <string>

namespace tavit::addin::oauth2 {

class OAuth2UIObject {
  public:
    virtual ~OAuth2UIObject() = default;
    // The object's own (dynamic) class name, for error texts.
    std::string typeName() const;
};

class OAuth2ViewController : public OAuth2UIObject {
  public:
    static constexpr std::string_view kTypeName = "NSViewController";

    virtual void presentAsSheet(std::shared_ptr<OAuth2ViewController> sheet) = 0;
    // Takes this controller off the screen, when it is shown.
    virtual void dismiss() = 0;
};

}  // namespace tavit::addin::oauth2
