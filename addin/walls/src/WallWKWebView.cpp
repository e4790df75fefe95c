/*
 * Wraps an engine's web view so that slide-show keys steer the show before the page sees them. The
 * constructor installs a handler on the engine; each key event is translated from the toolkit's
 * key value to a key code, and the code selects previous, next or exit on the weakly held
 * delegate. Load, script and delegate calls pass straight through to the engine. The wrapper also
 * supplies a node for the view tree when the engine has no view of its own.
 */
#include "tavit/addin/walls/WallWKWebView.h"

#include <utility>

namespace tavit::addin::walls {

namespace pw = platform::webview;

namespace {

// GDK key values of the keys the slide show is steered with. Letters come in both cases: the key value
// carries Shift, the key code does not.
constexpr std::uint32_t kKeyLowerP = 0x070;
constexpr std::uint32_t kKeyUpperP = 0x050;
constexpr std::uint32_t kKeyLowerN = 0x06e;
constexpr std::uint32_t kKeyUpperN = 0x04e;
constexpr std::uint32_t kKeySpace = 0x020;
constexpr std::uint32_t kKeyBackSpace = 0xff08;
constexpr std::uint32_t kKeyEscape = 0xff1b;
constexpr std::uint32_t kKeyLeft = 0xff51;
constexpr std::uint32_t kKeyUp = 0xff52;
constexpr std::uint32_t kKeyRight = 0xff53;
constexpr std::uint32_t kKeyDown = 0xff54;
constexpr std::uint32_t kKeyPageUp = 0xff55;
constexpr std::uint32_t kKeyPageDown = 0xff56;
// Keypad keys arrive with values of their own, so they need separate rows in the table to act like
// their main counterparts.
constexpr std::uint32_t kKeyPadSpace = 0xff80;
constexpr std::uint32_t kKeyPadLeft = 0xff96;
constexpr std::uint32_t kKeyPadUp = 0xff97;
constexpr std::uint32_t kKeyPadRight = 0xff98;
constexpr std::uint32_t kKeyPadDown = 0xff99;
constexpr std::uint32_t kKeyPadPageUp = 0xff9a;
constexpr std::uint32_t kKeyPadPageDown = 0xff9b;

// The virtual key codes of the slide-show key table.
constexpr std::uint16_t kCodeP = 35;
constexpr std::uint16_t kCodeN = 45;
constexpr std::uint16_t kCodeSpace = 49;
constexpr std::uint16_t kCodeDelete = 51;
constexpr std::uint16_t kCodeEscape = 53;
constexpr std::uint16_t kCodePageUp = 116;
constexpr std::uint16_t kCodePageDown = 121;
constexpr std::uint16_t kCodeLeft = 123;
constexpr std::uint16_t kCodeRight = 124;
constexpr std::uint16_t kCodeDown = 125;
constexpr std::uint16_t kCodeUp = 126;

struct KeyMapping {
    std::uint32_t keyValue;
    std::uint16_t keyCode;
};

// Several key values may share a code, but each value is listed once, because keyCodeOf() stops at
// the first match. For example, P arrives as 0x070 and Shift+P as 0x050, and both give 35. A key
// added here also needs a case in keyDown(), or it still goes to the page.
constexpr KeyMapping kKeyCodes[] = {
    {kKeyLowerP, kCodeP},
    {kKeyUpperP, kCodeP},
    {kKeyLowerN, kCodeN},
    {kKeyUpperN, kCodeN},
    {kKeySpace, kCodeSpace},
    {kKeyPadSpace, kCodeSpace},
    {kKeyBackSpace, kCodeDelete},
    {kKeyEscape, kCodeEscape},
    {kKeyPageUp, kCodePageUp},
    {kKeyPadPageUp, kCodePageUp},
    {kKeyPageDown, kCodePageDown},
    {kKeyPadPageDown, kCodePageDown},
    {kKeyLeft, kCodeLeft},
    {kKeyPadLeft, kCodeLeft},
    {kKeyRight, kCodeRight},
    {kKeyPadRight, kCodeRight},
    {kKeyDown, kCodeDown},
    {kKeyPadDown, kCodeDown},
    {kKeyUp, kCodeUp},
    {kKeyPadUp, kCodeUp},
};

}  // namespace

WallWKWebView::WallWKWebView(std::shared_ptr<pw::WebView> engine) : engine_(std::move(engine)) {
    // The handler captures a bare this, so the object must not move and the destructor must remove
    // the handler. The engine must not be null.
    engine_->set_key_down_handler([this](const pw::KeyEvent& event) { return keyDown(event); });
}

WallWKWebView::~WallWKWebView() {
    // The engine is shared and can outlive this object; a handler left in place would then call
    // into a destroyed wall.
    engine_->set_key_down_handler(nullptr);
}

std::optional<std::uint16_t> WallWKWebView::keyCodeOf(std::uint32_t keyValue) {
    for (const KeyMapping& mapping : kKeyCodes) {
        if (mapping.keyValue == keyValue) {
            return mapping.keyCode;
        }
    }
    return std::nullopt;
}

bool WallWKWebView::keyDown(const pw::KeyEvent& event) {
    // The lock is held for the whole call, so the delegate cannot vanish while it steers the show.
    // With no delegate even Escape is left to the page.
    const std::shared_ptr<ControlSlideShowDelegate> delegate = controlSlideShowDelegate_.lock();
    if (!delegate) {
        return false;
    }
    // Zero stands for a key outside the table; no code in the table is 0, so it falls to the
    // default. For example, Page Down arrives as 0xff56, maps to 121, calls navigateNext() and
    // returns true, while the letter A (0x061) has no row and returns false.
    switch (keyCodeOf(event.key_value).value_or(0)) {
        case kCodeP:
        case kCodeDelete:
        case kCodePageUp:
        case kCodeLeft:
        case kCodeUp:
            delegate->navigatePrevious();
            return true;
        case kCodeN:
        case kCodeSpace:
        case kCodePageDown:
        case kCodeRight:
        case kCodeDown:
            delegate->navigateNext();
            return true;
        case kCodeEscape:
            delegate->exitSlideShow();
            return true;
        default:
            return false;
    }
}

pw::UserContentController& WallWKWebView::user_content_controller() {
    return engine_->user_content_controller();
}
void WallWKWebView::set_developer_extras_enabled(bool enabled) {
    engine_->set_developer_extras_enabled(enabled);
}
void WallWKWebView::set_custom_user_agent(const std::string& userAgent) {
    engine_->set_custom_user_agent(userAgent);
}
void WallWKWebView::set_navigation_delegate(std::weak_ptr<pw::NavigationDelegate> delegate) {
    engine_->set_navigation_delegate(std::move(delegate));
}
void WallWKWebView::set_ui_delegate(std::weak_ptr<pw::UIDelegate> delegate) {
    engine_->set_ui_delegate(std::move(delegate));
}
void WallWKWebView::load_request(const std::string& url, std::chrono::seconds timeout) {
    engine_->load_request(url, timeout);
}
void WallWKWebView::load_html_string(const std::string& html, const std::optional<std::string>& baseUrl) {
    engine_->load_html_string(html, baseUrl);
}
void WallWKWebView::stop_loading() {
    engine_->stop_loading();
}
std::optional<std::string> WallWKWebView::url() const {
    return engine_->url();
}
void WallWKWebView::evaluate_javascript(const std::string& script,
                                        std::function<void(std::optional<std::string>)> completion) {
    engine_->evaluate_javascript(script, std::move(completion));
}
void WallWKWebView::remove_from_superview() {
    engine_->remove_from_superview();
    // The described tree follows, so that the view is not shown again where it was.
    if (const auto shown = engine_->view()) {
        shown->remove_from_superview();
    }
    // An earlier view() call may have handed out the placeholder before the engine had a view, so
    // it is detached as well as the engine's own.
    if (placeholder_) {
        placeholder_->remove_from_superview();
    }
}
// The given handler is dropped. Passing it to the engine would displace the one set in the
// constructor, and the slide-show keys would stop steering the show.
void WallWKWebView::set_key_down_handler(std::function<bool(const pw::KeyEvent&)>) {}

std::shared_ptr<platform::view::View> WallWKWebView::view() {
    // The engine's view is asked for on each call, so one that appears later takes over from the
    // placeholder.
    if (auto shown = engine_->view()) {
        return shown;
    }
    // Made once and kept, so repeated calls return the same node and remove_from_superview() can
    // find it.
    if (!placeholder_) {
        placeholder_ = platform::view::make_view("WKWebView", {}, {std::string(platform::view::kViewClass)});
    }
    return placeholder_;
}

}  // namespace tavit::addin::walls
