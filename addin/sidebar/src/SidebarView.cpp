/*
 * Shows the sidebar as a tree of header, web view and optional footer, and rebuilds that tree from
 * scratch when the slide id, the footer text, the colour scheme or the branch icon's hover state
 * changes. Changes go through scheduleUpdate(), which posts one update() to the main queue;
 * update() calls body() and then passes the current slide id to the page. The web view and its
 * coordinator are made once and moved from tree to tree, and the hover flags are kept in the view,
 * since the rows themselves do not survive a rebuild. After dismantle() no update runs.
 */
#include "tavit/addin/sidebar/SidebarView.h"

#include <utility>

#include "tavit/addin/sidebar/BranchesPopover.h"

namespace tavit::addin::sidebar {

namespace {

namespace pv = platform::view;

}  // namespace

std::shared_ptr<SidebarView> SidebarView::make(std::weak_ptr<webview::SidebarHostApiDelegate> hostApiDelegate,
                                               std::string title, std::optional<config::GitBranches> branches,
                                               platform::url::Url url, std::shared_ptr<SidebarModel> model,
                                               SidebarViewEnvironment environment) {
    std::shared_ptr<SidebarView> view(new SidebarView(std::move(hostApiDelegate), std::move(title),
                                                      std::move(branches), std::move(url), std::move(model),
                                                      std::move(environment)));
    // Done here and not in the constructor: weak_from_this() is empty until a shared_ptr owns the
    // view, and the handlers would then never reach it.
    view->observeModel();
    return view;
}

// webView_ is built from hostApiDelegate_, url_ and model_, so these must stay declared before it
// in the class, as members are initialised in declaration order. It keeps the address of the
// model's slideId, valid because the view holds the model; the model must not be null.
SidebarView::SidebarView(std::weak_ptr<webview::SidebarHostApiDelegate> hostApiDelegate, std::string title,
                         std::optional<config::GitBranches> branches, platform::url::Url url,
                         std::shared_ptr<SidebarModel> model, SidebarViewEnvironment environment)
    : environment_(std::move(environment)),
      hostApiDelegate_(std::move(hostApiDelegate)),
      title_(std::move(title)),
      branches_(std::move(branches)),
      url_(std::move(url)),
      model_(std::move(model)),
      webView_{platform::log::Logger("SidebarWebView"), hostApiDelegate_, url_.string(), &model_->slideId} {}

SidebarView::~SidebarView() {
    dismantle();
}

void SidebarView::observeModel() {
    // Told before the value changes: the rebuild is posted, so it reads the new value.
    std::weak_ptr<SidebarView> weak = weak_from_this();
    // The handler ignores the value it is given and holds the view weakly, so that a subscription
    // does not keep the view alive.
    auto changed = [weak](const std::optional<std::string>&) {
        if (auto self = weak.lock()) {
            self->scheduleUpdate();
        }
    };
    slideIdChanges_ = model_->slideId.subscribe_will_set(changed);
    footerChanges_ = model_->footer.subscribe_will_set(changed);
    if (environment_.appearance) {
        appearanceChanges_ = environment_.appearance->subscribe_will_set([weak](ColorScheme) {
            if (auto self = weak.lock()) {
                self->scheduleUpdate();
            }
        });
    }
}

// The first call builds the tree, and with it the web view; later calls give the same tree until
// update() replaces it.
std::shared_ptr<pv::View> SidebarView::tree() {
    if (!tree_) {
        tree_ = body();
    }
    return tree_;
}

// May be called early by the owner and again by the destructor; the flag makes the second call do
// nothing. It is set first, so an update already posted returns without rebuilding.
void SidebarView::dismantle() {
    if (dismantled_) {
        return;
    }
    dismantled_ = true;
    slideIdChanges_.cancel();
    footerChanges_.cancel();
    appearanceChanges_.cancel();
    // No coordinator exists when body() never ran, and then there is no web view to dispose of.
    if (coordinator_) {
        webView_.dismantleNSView(*coordinator_);
    }
}

// Merges changes: if the slide id and the footer both change before the posted call runs, the
// second finds updateScheduled_ set and one rebuild shows both.
void SidebarView::scheduleUpdate() {
    if (updateScheduled_ || dismantled_) {
        return;
    }
    updateScheduled_ = true;
    environment_.main.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Cleared before update(), so that a change made during the rebuild posts another one
            // instead of being lost.
            self->updateScheduled_ = false;
            self->update();
        }
    });
}

void SidebarView::update() {
    if (dismantled_) {
        return;
    }
    tree_ = body();
    if (onRebuild_) {
        onRebuild_(tree_);
    }
    // Must follow body(), which makes the coordinator on its first run; before that the pointer is
    // empty.
    webView_.updateNSView(*coordinator_);
}

// The observed appearance wins over the fixed scheme, which counts only when there is no
// appearance to observe.
ColorScheme SidebarView::colorScheme() const {
    return environment_.appearance ? environment_.appearance->get() : environment_.colorScheme;
}

std::shared_ptr<pv::View> SidebarView::body() {
    const bool dark = colorScheme() == ColorScheme::dark;
    auto stack = std::make_shared<pv::StackView>(pv::Axis::vertical, pv::Alignment::center, 0);
    stack->set_identifier(kIdentifier);
    stack->add_subview(header());

    // Making the web view also loads the URL, so doing this once keeps a rebuild from reloading
    // the page.
    if (!coordinator_) {
        // The framework makes the coordinator first, then the view, once.
        coordinator_ = webView_.makeCoordinator(environment_.webView);
        webViewNode_ = environment_.webView.viewOfWebView(webView_.makeNSView(*coordinator_));
        webViewNode_->set_identifier(kWebViewIdentifier);
        webViewNode_->set_fills(true, true);
    }
    // The node still sits in the previous tree's stack and has to leave it before it joins the new
    // one.
    webViewNode_->remove_from_superview();
    stack->add_subview(webViewNode_);

    if (const std::optional<std::string>& text = model_->footer.get()) {
        stack->add_subview(footer(*text));
    }
    stack->set_decoration({.fill = pv::Color::grey(dark ? 31 : 250)});
    stack->set_fills(true, true);
    return stack;
}

std::shared_ptr<pv::View> SidebarView::header() {
    const bool dark = colorScheme() == ColorScheme::dark;
    auto row = std::make_shared<pv::StackView>(pv::Axis::horizontal, pv::Alignment::center);
    row->set_identifier(kHeaderIdentifier);

    auto title =
        std::make_shared<pv::TextView>(title_, pv::Font::system(13, pv::FontWeight::semibold), pv::Color{});
    title->set_identifier(kTitleIdentifier);
    title->set_alignment(pv::Alignment::leading);
    title->set_fills(true, false);
    row->add_subview(title);

    // A present record with both names absent gets no icon, as its popover would have nothing to
    // list.
    if (branches_ && (branches_->sidebar || branches_->wall)) {
        auto icon = pv::ImageView::system_symbol("arrow.triangle.branch");
        icon->set_identifier(kBranchesIdentifier);
        icon->set_popover(BranchesPopover{*branches_}.body(), showingBranchesPopover_);
        // The rebuilt icon is under the pointer still: its leave must not be dropped as a repeat.
        icon->hover(showingBranchesPopover_);
        // The handler only records the state and asks for a rebuild; the next header() hands the
        // flag to set_popover.
        icon->set_hover_handler([weak = weak_from_this()](bool inside) {
            if (auto self = weak.lock()) {
                self->showingBranchesPopover_ = inside;
                self->scheduleUpdate();
            }
        });
        row->add_subview(icon);
    }

    auto glyph = pv::ImageView::system_symbol("xmark");
    glyph->set_symbol_font(pv::Font::system(8, pv::FontWeight::heavy));
    // The same greys as the fill in body(), 31 when dark and 250 when light, so the cross looks
    // cut out of the circle. Change them together.
    glyph->set_tint(pv::Color::grey(dark ? 31 : 250));
    auto circle = std::make_shared<pv::StackView>(pv::Axis::horizontal, pv::Alignment::center, 0);
    circle->set_identifier(kCloseCircleIdentifier);
    circle->add_subview(glyph);
    circle->set_fixed_size({14, 14});
    circle->set_decoration({.fill = pv::Color::grey(dark ? 145 : 123)});
    circle->set_clips_to_circle(true);
    auto button = std::make_shared<pv::StackView>(pv::Axis::horizontal, pv::Alignment::center, 0);
    button->set_identifier(kCloseIdentifier);
    button->add_subview(circle);
    // The tap handler sits on this 16-point box around the 14-point circle, which adds one point
    // on each side to the target.
    button->set_fixed_size({16, 16});
    // Both the model and its delegate are held weakly; a tap after either is gone does nothing.
    button->set_tap_handler([model = std::weak_ptr<SidebarModel>(model_)] {
        if (auto locked = model.lock()) {
            if (auto delegate = locked->taskPaneDelegate.lock()) {
                delegate->close();
            }
        }
    });
    auto padded = std::make_shared<pv::StackView>(pv::Axis::horizontal, pv::Alignment::center, 0);
    padded->add_subview(button);
    padded->set_padding({0, 0, 0, 3});
    row->add_subview(padded);

    row->set_padding({0, 12, 0, 12});
    row->set_fixed_height(kHeaderHeight);
    row->set_fills(true, false);
    return row;
}

std::shared_ptr<pv::View> SidebarView::footer(const std::string& text) {
    auto row = std::make_shared<pv::StackView>(pv::Axis::horizontal, pv::Alignment::center);
    row->set_identifier(kFooterIdentifier);
    row->add_subview(
        std::make_shared<pv::TextView>(text, pv::Font::system(pv::Font::kBodySize), pv::Color{}));
    // The copy changes the footer value, which in turn schedules the rebuild that shows the
    // notice.
    row->set_tap_handler([model = std::weak_ptr<SidebarModel>(model_)] {
        if (auto locked = model.lock()) {
            locked->copySupportIdToClipboard();
        }
    });
    // A rebuilt footer (the notice after a click) is still under the pointer: it takes the hover state
    // over, so that leaving it pops the shape pushed on entering the one before.
    row->hover(footerHovered_);
    row->set_hover_handler([weak = weak_from_this()](bool inside) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // Recorded even without a cursor stack, because the next rebuilt row starts from this
        // flag.
        self->footerHovered_ = inside;
        if (const auto& cursors = self->environment_.cursors) {
            // Each push needs its one pop, or the pointing hand would stay after the pointer has
            // left.
            if (inside) {
                cursors->push(pv::Cursor::pointingHand);
            } else {
                cursors->pop();
            }
        }
    });
    row->set_padding(pv::Insets::all(4));
    return row;
}

}  // namespace tavit::addin::sidebar
