// The model decodes every argument by its declared position and type: a caller that hands its
// arguments over in the wrong order (forgetting that rgvarg[0] is the last parameter) fails, or at
// least does not get what it asked for, instead of agreeing with a stand-in that made the same mistake.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>
#include <fstream>
#include <functional>

#include "AutomationCall.h"

namespace tavit::standins::powerpoint::testing {
namespace {

struct Deck {
    Ref<Application> app = Make<Application>();
    Ref<Presentation> presentation = app->presentations().Add("/decks/Decoding.pptx");
    Ref<Slide> slide = presentation->slides().Append();
    Ref<Shape> text = slide->shapes().AddTextbox(Bounds{10, 10, 200, 50}, "Hello world");
    Ref<Shape> table = slide->shapes().AddTable(2, 2, Bounds{10, 100, 200, 100});
    Deck() {
        // Every cell gets a text naming its own row and column, so a lookup with the two swapped
        // is visible: row 1, column 2 holds "r1c2", while row 2, column 1 holds "r2c1".
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c) {
                std::string cell = "r";
                cell += std::to_string(r);
                cell += 'c';
                cell += std::to_string(c);
                table->table()->CellShape(r, c).SetText(cell);
            }
    }
};

// One picture per test process (the cases run in parallel processes), removed when the process ends.
const std::filesystem::path& PictureFile() {
    struct File {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("tavit-standin-picture-" + std::to_string(::getpid()) + ".png");
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the path is handed out.
        File() { std::ofstream(path) << "png"; }
        ~File() {
            std::error_code ignored;
            // The overload taking an error code does not throw for a file that cannot be removed,
            // which matters inside a destructor.
            std::filesystem::remove(path, ignored);
        }
    };
    // Created on the first call and destroyed at normal process exit, so all calls in one process
    // share a single path.
    static const File file;
    return file.path;
}

// One row of the table. Target, arguments and check are functions of the deck because each test
// builds its own deck after the table exists. The arguments must be made anew for every call,
// since the call helpers free the BSTRs in them.
struct Case {
    const char* name;
    std::function<IDispatch*(Deck&)> target;
    std::u16string member;
    std::function<std::vector<VARIANT>(Deck&)> args;  // in the member's declared order
    // Whether the call did what the declared order asks for.
    std::function<bool(Deck&, const Outcome&)> applied;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"Shapes.AddShape", [](Deck& d) { return d.slide->shapes().dispatch(); }, u"AddShape",
         [](Deck&) {
             return std::vector{I4(msoShapeRoundedRectangle), R4(10), R4(20), R4(30), R4(40)};
         },
         [](Deck& d, const Outcome& o) {
             // The deck starts with two shapes, the text box and the table, so a successful call
             // makes three and the new one is last.
             if (FAILED(o.hr) || d.slide->shapes().items().size() != 3)
                 return false;
             Shape& s = *d.slide->shapes().items().back();
             return s.autoShapeType() == msoShapeRoundedRectangle && s.bounds().left == 10 &&
                    s.bounds().top == 20 && s.bounds().width == 30 && s.bounds().height == 40 &&
                    o.object() == s.dispatch();
         }},
        {"Shapes.AddTextbox", [](Deck& d) { return d.slide->shapes().dispatch(); }, u"AddTextbox",
         [](Deck&) {
             return std::vector{I4(msoTextOrientationHorizontal), R4(1), R4(2), R4(3), R4(4)};
         },
         [](Deck& d, const Outcome& o) {
             if (FAILED(o.hr))
                 return false;
             const Shape& s = *d.slide->shapes().items().back();
             return s.Type() == msoTextBox && s.bounds().left == 1 && s.bounds().height == 4;
         }},
        {"Shapes.AddPicture", [](Deck& d) { return d.slide->shapes().dispatch(); }, u"AddPicture",
         [](Deck&) {
             return std::vector{
                 Str(PictureFile().u16string()), Bool(false), Bool(true), R4(5), R4(6), R4(7), R4(8)};
         },
         [](Deck& d, const Outcome& o) {
             if (FAILED(o.hr))
                 return false;
             const Shape& s = *d.slide->shapes().items().back();
             return s.Type() == msoPicture && s.pictureFile() == PictureFile().string() &&
                    s.bounds().left == 5 && s.bounds().top == 6 && s.bounds().width == 7 &&
                    s.bounds().height == 8;
         }},
        {"Slides.Add", [](Deck& d) { return d.presentation->slides().dispatch(); }, u"Add",
         [](Deck&) {
             return std::vector{I4(1), I4(ppLayoutBlank)};
         },
         [](Deck& d, const Outcome& o) {
             const auto& slides = d.presentation->slides().items();
             // Index 1 is the first slide in the member's counting but items()[0] here; the deck's
             // original slide moves to second place.
             return SUCCEEDED(o.hr) && slides.size() == 2 && slides[0]->layout() == ppLayoutBlank &&
                    o.object() == slides[0]->dispatch();
         }},
        {"Table.Cell", [](Deck& d) { return d.table->table()->dispatch(); }, u"Cell",
         [](Deck&) {
             return std::vector{I4(1), I4(2)};
         },
         [](Deck&, const Outcome& o) {
             if (FAILED(o.hr))
                 return false;
             // The outcome owns the reference to the text range, so it has to stay alive while the
             // next line reads from it.
             Outcome text = Path(o.object(), {u"Shape", u"TextFrame", u"TextRange"});
             return Get(text.object(), u"Text").Text() == u"r1c2";
         }},
        {"Tags.Add", [](Deck& d) { return d.slide->tags().dispatch(); }, u"Add",
         [](Deck&) {
             return std::vector{Str(u"TAVIT_TYPE"), Str(u"TavitPoll")};
         },
         [](Deck& d, const Outcome& o) {
             // With the arguments swapped the tag would be filed under the other text, and this
             // lookup would not give the expected value.
             return SUCCEEDED(o.hr) &&
                    d.slide->tags().Get("TAVIT_TYPE") == std::optional<std::string>("TavitPoll");
         }},
        {"TextRange.Characters", [](Deck& d) { return d.text->textFrame().textRange().dispatch(); },
         u"Characters",
         [](Deck&) {
             // Start 7 and length 5 pick "world" out of "Hello world"; swapped, start 5 and length
             // 7 would pick "o world".
             return std::vector{I4(7), I4(5)};
         },
         [](Deck&, const Outcome& o) {
             return SUCCEEDED(o.hr) && Get(o.object(), u"Text").Text() == u"world";
         }},
        {"Sequence.AddEffect", [](Deck& d) { return d.slide->timeLine().mainSequence().dispatch(); },
         u"AddEffect",
         [](Deck& d) {
             // The three optional parameters are passed explicitly as missing. Without the
             // reversal, a missing value lands where the shape is expected.
             return std::vector{Disp(d.text->dispatch()), I4(75), Missing(), Missing(), Missing()};
         },
         [](Deck& d, const Outcome& o) {
             const auto& effects = d.slide->timeLine().mainSequence().items();
             return SUCCEEDED(o.hr) && effects.size() == 1 && effects[0]->effectType() == 75 &&
                    &effects[0]->shape() == d.text.get();
         }},
    };
    return cases;
}

// The parameter is an index into Cases(); the base fixture adds the leak check after each case.
class DecodingTest : public ModelTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DecodingTest, ArgumentsLastFirstDoWhatWasAsked) {
    const Case& c = Cases()[GetParam()];
    Deck deck;
    // Declared after the deck, so the returned object is released before the deck goes.
    Outcome out = Method(c.target(deck), c.member, c.args(deck));
    EXPECT_EQ(out.hr, S_OK) << ToU8(out.Description());
    EXPECT_TRUE(c.applied(deck, out));
}

TEST_P(DecodingTest, ArgumentsInDeclaredOrderDoNot) {
    const Case& c = Cases()[GetParam()];
    Deck deck;
    Outcome out = InvokeRaw(c.target(deck), c.member, DISPATCH_METHOD, c.args(deck));  // not reversed
    // Only the effect is checked, not the result code, because a wrong order can still succeed:
    // Cell(1, 2) is then read as Cell(2, 1) and returns another cell.
    EXPECT_FALSE(c.applied(deck, out));
}

// The range excludes its end, so 0 to 8 covers the eight cases; a case added to the table runs
// only if the end is raised too. The dot is erased because test names may not contain it:
// "Table.Cell" becomes "TableCell".
INSTANTIATE_TEST_SUITE_P(Members, DecodingTest, ::testing::Range<std::size_t>(0, 8), [](const auto& info) {
    std::string name = Cases()[info.param].name;
    std::erase(name, '.');
    return name;
});

TEST_F(ModelTest, PropertyPutTakesTheValueAsNamedArgumentAndTheIndexAfterIt) {
    Deck deck;
    auto corner = deck.slide->shapes().AddAutoShape(msoShapeTrapezoid, Bounds{0, 0, 100, 20});
    IDispatch* adjustments = corner->adjustments()->dispatch();

    EXPECT_EQ(Put(adjustments, u"Item", R4(1.0f), {I4(1)}).hr, S_OK);
    EXPECT_EQ(corner->adjustments()->values(), std::vector<float>{1.0f});
    // Value and index swapped: the index is not a Single, the value not a Long.
    EXPECT_EQ(Put(adjustments, u"Item", I4(1), {R4(0.5f)}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(corner->adjustments()->values(), std::vector<float>{1.0f});
    // A rectangle has no adjustment handle.
    auto rectangle = deck.slide->shapes().AddAutoShape(msoShapeRectangle, Bounds{0, 0, 10, 10});
    // Types and count are right here, so the refusal comes from the model as an exception with a
    // description, not as a decoding error.
    Outcome none = Put(rectangle->adjustments()->dispatch(), u"Item", R4(1.0f), {I4(1)});
    EXPECT_EQ(none.hr, DISP_E_EXCEPTION);
    EXPECT_FALSE(none.Description().empty());
}

TEST_F(ModelTest, MissingSurplusAndMistypedArgumentsAndWrongCallKindsFail) {
    Deck deck;
    IDispatch* shapes = deck.slide->shapes().dispatch();
    struct Row {
        const char* what;
        Outcome outcome;
        HRESULT expected;
    };
    // The calls run while the array is being initialised, all on the same deck. A plain array
    // suits Outcome, which can be moved but not copied.
    Row rows[] = {
        {"required parameter missing", Method(shapes, u"AddShape", {I4(1), R4(0), R4(0), R4(10)}),
         DISP_E_PARAMNOTFOUND},
        {"required parameter passed as missing",
         Method(shapes, u"AddShape", {I4(1), R4(0), Missing(), R4(10), R4(10)}), DISP_E_PARAMNOTFOUND},
        {"one argument too many", Method(shapes, u"AddShape", {I4(1), R4(0), R4(0), R4(10), R4(10), R4(1)}),
         DISP_E_BADPARAMCOUNT},
        {"a text for a number", Method(shapes, u"AddShape", {Str(u"1"), R4(0), R4(0), R4(10), R4(10)}),
         DISP_E_TYPEMISMATCH},
        {"an integer for a Single", Method(shapes, u"AddShape", {I4(1), I4(0), R4(0), R4(10), R4(10)}),
         DISP_E_TYPEMISMATCH},
        {"a property read as a method", Method(shapes, u"Count"), DISP_E_MEMBERNOTFOUND},
        {"a method read as a property", Get(shapes, u"AddShape"), DISP_E_MEMBERNOTFOUND},
        {"a read-only property written", Put(shapes, u"Count", I4(3)), DISP_E_MEMBERNOTFOUND},
        {"a Single property written with a text", Put(deck.text->dispatch(), u"Left", Str(u"3")),
         DISP_E_TYPEMISMATCH},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.outcome.hr, row.expected) << row.what;
    // The two are the deck's own text box and table.
    EXPECT_EQ(deck.slide->shapes().items().size(), 2u) << "no failed call added a shape";
}

TEST_F(ModelTest, ObjectModelErrorsComeBackAsExceptions) {
    Deck deck;
    IDispatch* slides = deck.presentation->slides().dispatch();
    // These calls are well formed but ask for what the deck lacks: it has one slide, so slide 2
    // and insertion at 3 are out of range, and its table has two rows, so row 3 does not exist.
    Outcome outcomes[] = {
        Method(slides, u"FindBySlideID", {I4(999)}),
        Method(slides, u"Item", {I4(2)}),
        Method(slides, u"Add", {I4(3), I4(ppLayoutBlank)}),
        Method(deck.presentation->slides().items()[0]->shapes().dispatch(), u"AddPicture",
               {Str(u"/no/such/picture.png"), Bool(false), Bool(true), R4(0), R4(0), R4(-1), R4(-1)}),
        Get(deck.text->dispatch(), u"PlaceholderFormat"),
        Method(deck.table->table()->dispatch(), u"Cell", {I4(3), I4(1)}),
    };
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
        // DISP_E_EXCEPTION only says that details are in the exception record, so the record must
        // carry an error code and a text.
        EXPECT_NE(o.excepInfo.scode, 0);
        EXPECT_FALSE(o.Description().empty());
    }
}

}  // namespace
}  // namespace tavit::standins::powerpoint::testing
