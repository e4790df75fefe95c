/*
 * Builds the fixed-size main content, with a logo, a scrolling area for the active view and a
 * footer under a dividing line, and keeps the active view in step with the app state. The
 * constructor assembles the lasting parts once and then subscribes. From there each state
 * delivered goes to show, which drops repeats, has viewFor turn the state into a view and hands
 * that view to transition_. The footer depends on the build and the environment, so a state change
 * does not touch it.
 */
#include "tavit/app/ui/ContentView.h"

#include <stdexcept>
#include <utility>

#include "tavit/app/ui/AppStyle.h"
#include "tavit/app/ui/ConfirmationView.h"
#include "tavit/app/ui/ErrorView.h"
#include "tavit/app/ui/FinishedView.h"
#include "tavit/app/ui/GuidanceView.h"
#include "tavit/app/ui/InfoView.h"
#include "tavit/app/ui/StandardView.h"
#include "tavit/app/ui/TavitLogo.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/ui/ViewLayout.h"
#include "tavit/app/ui/WaitView.h"
#include "tavit/text/Graphemes.h"

namespace tavit::app::ui {

namespace view = platform::view;
using common::environment::Environment;
using shell::AppState;

namespace {

constexpr double kImagePreviewWidth = 840;
constexpr double kImagePreviewHeight = 350;
// The footnote text style's size.
constexpr double kFootnoteSize = 10;
constexpr double kBuildLineSize = 12;
constexpr std::size_t kShortIdentityLength = 7;

// Fills the width so that the alignment has room to act: a line only as wide as its text would
// look the same centred or leading.
std::shared_ptr<view::TextView> footerLine(std::string text, view::Font font, view::Alignment alignment) {
    auto line = std::make_shared<view::TextView>(std::move(text), std::move(font), view::Color{});
    line->set_alignment(alignment);
    line->set_fills(true, false);
    return line;
}

}  // namespace

ContentView::ContentView(shell::BuildInfo buildInfo, std::string instanceId, Environment environment,
                         std::shared_ptr<AppState> appState, Dependencies dependencies)
    : buildInfo_(std::move(buildInfo)),
      instanceId_(std::move(instanceId)),
      environment_(environment),
      appState_(std::move(appState)),
      dependencies_(std::move(dependencies)) {
    // Checked before anything is built, since the subscription at the end dereferences the
    // pointer.
    if (!appState_) {
        throw std::invalid_argument("ContentView needs the app state");
    }
    auto logo = TavitLogo::make(dependencies_.resources);
    logo->set_identifier(kLogoIdentifier);
    // The active view's place: each new one fades in over the old one (after the first).
    transition_ = std::make_shared<view::TransitionView>();
    transition_->set_identifier(kTransitionIdentifier);
    transition_->set_fills(true, true);
    // The frame never grows: an active view taller than the room between the logo and the footer (a long
    // translation) scrolls there, whole, with nothing cut.
    auto area = std::make_shared<view::ScrollView>(transition_);
    area->set_identifier(kActiveAreaIdentifier);
    area->set_fills(true, true);

    // A line of one point across the content, with the default padding above it (outside the line).
    auto line = std::make_shared<view::ShapeView>(view::Size{0, 1}, view::Color::grey(0xD9));
    line->set_fills(true, false);
    line->set_fixed_height(1);
    line->set_identifier(kDividerIdentifier);
    auto divider = view::make_view(std::string(view::kViewClass), {std::move(line)});
    divider->set_fills(true, false);
    divider->set_padding({kDefaultPadding, 0, 0, 0});

    auto lines = footer(buildInfo_, environment_, dependencies_.texts);
    lines->set_identifier(kFooterIdentifier);
    lines->set_padding({0, kDefaultPadding, kDefaultPadding, kDefaultPadding});

    root_ =
        column({std::move(logo), spacer(), std::move(area), spacer(), std::move(divider), std::move(lines)});
    root_->set_fixed_size(kSize);
    const view::Decoration background{AppColor::background, view::Color::clear(), 0, 0, false};
    root_->set_decoration(background);
    // The window may be larger than the frame: the background reaches its edges, the frame in the middle.
    backdrop_ = column({spacer(), root_, spacer()}, ColumnFill::all);
    backdrop_->set_decoration(background);

    // Made last, because show needs transition_ and the other members ready by its first call. The
    // handler holds a bare this, so the object must stay at its address while subscribed.
    subscription_ =
        appState_->subscribeActiveView([this](const AppState::ActiveView& active) { show(active); });
}

// Ends the subscription whose handler points at this object, so that no later state change reaches
// a destroyed view.
ContentView::~ContentView() {
    subscription_.cancel();
}

// The line that heads an error's details. With marketing version 1.2, project version 34 and
// instance abc it reads "Tavit for Mac v1.2.34, instance ID: abc".
std::string ContentView::logsHeader() const {
    std::string header = "Tavit for Mac v";
    header.append(buildInfo_.marketingVersion)
        .append(".")
        .append(std::to_string(buildInfo_.projectVersion))
        .append(", instance ID: ")
        .append(instanceId_);
    return header;
}

// Production gets one centred line with the marketing version and returns early; any other
// environment gets three monospaced lines that tell which build is running.
std::shared_ptr<view::StackView> ContentView::footer(const shell::BuildInfo& buildInfo,
                                                     Environment environment, const Texts& texts) {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center);
    stack->set_fills(true, false);
    if (environment == Environment::production) {
        auto version = footerLine(texts(UiTexts::Footer::version, buildInfo.marketingVersion),
                                  view::Font::system(kFootnoteSize), view::Alignment::center);
        version->set_padding({4, 0, 0, 0});
        stack->add_subview(std::move(version));
        return stack;
    }
    const view::Font mono = view::Font::system(kBuildLineSize, view::FontWeight::regular, true);
    // The add-in identity and the commit are cut by graphemes, not bytes, so no character is
    // split: 0123456789abcdef shows as 0123456. The branch name further down stays whole.
    stack->add_subview(
        footerLine(texts(UiTexts::Footer::addinCodeIdentity,
                         platform::text::first_graphemes(buildInfo.addinCodeIdentity, kShortIdentityLength)),
                   mono, view::Alignment::leading));
    stack->add_subview(
        footerLine(texts(UiTexts::Footer::gitCommit,
                         platform::text::first_graphemes(buildInfo.gitCommitHash, kShortIdentityLength)),
                   mono, view::Alignment::leading));
    stack->add_subview(footerLine(texts(UiTexts::Footer::gitBranch, buildInfo.gitBranchName), mono,
                                  view::Alignment::leading));
    return stack;
}

// Maps each kind of state to its view through std::visit, which needs a matching overload for
// every alternative: adding a kind to ActiveView means adding an operator() to Choose.
std::shared_ptr<view::View> ContentView::viewFor(const AppState::ActiveView& activeView,
                                                 const std::string& logsHeader,
                                                 const Dependencies& dependencies) {
    // Holding references is enough, because the object lives just for the visit call below.
    struct Choose {
        const std::string& logsHeader;
        const Dependencies& dependencies;

        std::shared_ptr<view::View> operator()(const AppState::Main& main) const {
            return StandardView{main.menuItems}.body(dependencies);
        }
        std::shared_ptr<view::View> operator()(const AppState::Confirmation& confirmation) const {
            return ConfirmationView{confirmation.title, confirmation.text, confirmation.primaryButton,
                                    confirmation.secondaryButton}
                .body(dependencies);
        }
        std::shared_ptr<view::View> operator()(const AppState::Error& error) const {
            // The logs header goes along because the error view puts it above the details it shows
            // and reports.
            return ErrorView{error.title, error.suggestion, error.details, error.actionButton, logsHeader}
                .body(dependencies);
        }
        std::shared_ptr<view::View> operator()(const AppState::Finished& finished) const {
            return FinishedView{finished.title, finished.text, finished.button}.body(dependencies);
        }
        std::shared_ptr<view::View> operator()(const AppState::Guidance& guidance) const {
            // Every guidance image gets the same preview bounds, 840 by 350, whatever image the
            // state names.
            return GuidanceView{kImagePreviewWidth,     kImagePreviewHeight,
                                guidance.title,         guidance.text,
                                guidance.imageName,     guidance.imageAccessibilityLabel,
                                guidance.primaryButton, guidance.secondaryButton}
                .body(dependencies);
        }
        std::shared_ptr<view::View> operator()(const AppState::Info& info) const {
            return InfoView{info.title, info.text, info.button}.body(dependencies);
        }
        std::shared_ptr<view::View> operator()(const AppState::Wait& wait) const {
            return WaitView{wait.title, wait.text}.body(dependencies);
        }
    };
    return std::visit(Choose{logsHeader, dependencies}, activeView);
}

// Replaces the active view when the state differs from the one shown last. An equal state returns
// early, which keeps the present view with the display state it holds, such as an open details
// sheet, and avoids a fade between two identical views.
void ContentView::show(const AppState::ActiveView& activeView) {
    if (shown_ && *shown_ == activeView) {
        return;
    }
    // Read before shown_ is set: afterwards it has a value, and the first view would be animated
    // too.
    const bool first = !shown_.has_value();
    shown_ = activeView;

    auto next = viewFor(activeView, logsHeader(), dependencies_);
    next->set_identifier(kActiveViewIdentifier);
    next->set_transition(view::Transition::opacity);
    // Copied here because next is moved away in the call below.
    activeView_ = next;
    // Drawn at once the first time; afterwards faded in, animated ease-in-out.
    transition_->set_content(std::move(next),
                             first ? std::nullopt
                                   : std::optional<view::Animation>(view::Animation{
                                         view::Animation::Curve::easeInOut, kStandardAnimationDuration}));
}

}  // namespace tavit::app::ui
