/*
 * Builds small view trees with make_view and checks searching, kind tests, parent links,
 * constraint clean-up and the printed listing. A parent keeps its subviews alive through shared
 * pointers, while superview() and the constraints refer to views by raw pointer. Each test builds
 * its own tree, so none depends on another.
 */
#include "tavit/view/View.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tavit::platform::view {
namespace {

TEST(View, FindsInPreOrderFromTheRootItselfAndTestsKindsThroughSuperclasses) {
    auto custom = make_view("PPStackView", {}, {std::string(kStackViewClass), std::string(kViewClass)});
    auto deep = make_view("NSStackView");
    auto root = make_view("NSView", {make_view("A", {deep}), custom});
    std::vector<std::string> visited;
    // The predicate rejects every view, so the search walks the whole tree and leaves the full
    // visiting order in visited.
    EXPECT_EQ(find_first(root,
                         [&](const View& view) {
                             visited.push_back(view.class_name());
                             return false;
                         }),
              nullptr);
    EXPECT_EQ(visited, (std::vector<std::string>{"NSView", "A", "NSStackView", "PPStackView"}));

    // deep and custom both count as stack views; deep wins because a branch is searched to its end
    // before the next sibling.
    EXPECT_EQ(find_first(root, [](const View& view) { return view.is_kind_of(kStackViewClass); }), deep);
    EXPECT_EQ(find_first(root, [](const View& view) { return view.is_kind_of(kViewClass); }), root);
    EXPECT_TRUE(custom->is_kind_of(kStackViewClass));
    EXPECT_FALSE(custom->is_kind_of(kSplitViewClass));
    EXPECT_EQ(deep->superview()->class_name(), "A");
}

TEST(View, AViewHasOneSuperviewOnly) {
    auto child = make_view("Child");
    auto first = make_view("First", {child});
    auto second = make_view("Second");
    // A refused add must change nothing: the checks below still find the old parent and an empty
    // subview list.
    EXPECT_THROW(second->add_subview(child), std::invalid_argument);
    EXPECT_THROW(second->add_subview(second), std::invalid_argument);
    EXPECT_EQ(child->superview(), first.get());
    EXPECT_TRUE(second->subviews().empty());
}

TEST(View, RemovingFromTheSuperviewDropsItsConstraintsAndLeavesTheOthers) {
    using Attribute = LayoutConstraint::Attribute;
    auto kept = make_view("Kept");
    auto leaving = make_view("Leaving");
    auto parent = make_view("Parent", {kept, leaving});
    const LayoutConstraint keptRule{kept.get(),   Attribute::top, LayoutConstraint::Relation::equal,
                                    parent.get(), Attribute::top, 0};
    parent->add_constraint(keptRule);
    parent->add_constraint({leaving.get(), Attribute::width,
                            LayoutConstraint::Relation::greater_than_or_equal, nullptr, Attribute::width,
                            320});
    // Here leaving is the second item, so removal has to look at both ends of a constraint.
    parent->add_constraint({kept.get(), Attribute::trailing, LayoutConstraint::Relation::equal, leaving.get(),
                            Attribute::leading, 0});

    leaving->remove_from_superview();
    EXPECT_EQ(leaving->superview(), nullptr);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{kept}));
    EXPECT_EQ(parent->constraints(), (std::vector<LayoutConstraint>{keptRule}));
    leaving->remove_from_superview();
    parent->add_subview(leaving);
    EXPECT_EQ(parent->subviews().back(), leaving);

    // The superview may hold the last reference.
    std::weak_ptr<View> weak = kept;
    kept.reset();
    // The parent's list now holds the last reference. lock() makes a temporary owner that keeps
    // the view alive until the call returns and is gone at the end of the statement.
    weak.lock()->remove_from_superview();
    EXPECT_TRUE(weak.expired());
}

TEST(View, DescribesAListOfViewsOnePerLine) {
    auto a = make_view("PPTSlideShowView");
    a->set_frame({0, 0, 1280, 720.5});
    auto b = make_view("NSView");
    b->set_identifier("wall");
    const std::string text = describe({a, b});
    EXPECT_TRUE(text.starts_with("(\n    \"<PPTSlideShowView: 0x")) << text;
    // Whole numbers print without decimals, while 720.5 keeps its fraction.
    EXPECT_NE(text.find("; frame = {{0, 0}, {1280, 720.5}}>\",\n    \"<NSView: "), std::string::npos);
    EXPECT_NE(text.find("; identifier = wall>\"\n)"), std::string::npos);
    EXPECT_EQ(describe({}), "()");
}

}  // namespace
}  // namespace tavit::platform::view
