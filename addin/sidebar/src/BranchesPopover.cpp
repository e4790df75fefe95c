/*
 * Builds a small tree of views from up to two branch names: a title row with an icon, then a
 * labelled row for each name that is set. Nothing is cached, so each call gives new views, and a
 * changed name shows only after body() is called again. With neither name set the title row would
 * stand alone; SidebarView therefore builds this tree only when at least one is present.
 */
#include "tavit/addin/sidebar/BranchesPopover.h"

#include <string>

#include "tavit/view/Controls.h"

namespace tavit::addin::sidebar {

namespace {

namespace pv = platform::view;

// The label in bold, the name as stored in the monospaced body font.
std::shared_ptr<pv::View> nameRow(const char* label, const std::string& value, const char* identifier) {
    auto row = std::make_shared<pv::StackView>(pv::Axis::horizontal, pv::Alignment::center);
    row->set_identifier(identifier);
    row->add_subview(std::make_shared<pv::TextView>(
        label, pv::Font::system(pv::Font::kBodySize, pv::FontWeight::bold), pv::Color{}));
    row->add_subview(std::make_shared<pv::TextView>(
        value, pv::Font::system(pv::Font::kBodySize, pv::FontWeight::regular, true), pv::Color{}));
    row->set_padding(pv::Insets::all(1));
    return row;
}

}  // namespace

std::shared_ptr<platform::view::View> BranchesPopover::body() const {
    auto stack = std::make_shared<pv::StackView>(pv::Axis::vertical, pv::Alignment::center);
    stack->set_identifier("BranchesPopover");
    auto title = std::make_shared<pv::StackView>(pv::Axis::horizontal, pv::Alignment::center);
    title->set_identifier("branchesTitle");
    title->add_subview(pv::ImageView::system_symbol("arrow.triangle.branch"));
    title->add_subview(
        std::make_shared<pv::TextView>(kTitle, pv::Font::system(pv::Font::kTitleSize), pv::Color{}));
    stack->add_subview(title);
    // Each name is tested by itself, so an absent one leaves out its whole row, label included,
    // and the dereference stays valid.
    if (branches.sidebar) {
        stack->add_subview(nameRow(kSidebarLabel, *branches.sidebar, "sidebarBranch"));
    }
    if (branches.wall) {
        stack->add_subview(nameRow(kWallLabel, *branches.wall, "wallBranch"));
    }
    stack->set_padding(pv::Insets::all(15));
    return stack;
}

}  // namespace tavit::addin::sidebar
