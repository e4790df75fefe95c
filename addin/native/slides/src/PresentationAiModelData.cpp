#include "tavit/native/slides/PresentationAiModelData.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "tavit/native/objects/CCell.h"
#include "tavit/native/objects/CColumns.h"
#include "tavit/native/objects/CPlaceholderFormat.h"
#include "tavit/native/objects/CPresentation.h"
#include "tavit/native/objects/CRows.h"
#include "tavit/native/objects/CShape.h"
#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CSlide.h"
#include "tavit/native/objects/CSlideRange.h"
#include "tavit/native/objects/CSlideShowTransition.h"
#include "tavit/native/objects/CSlides.h"
#include "tavit/native/objects/CSmartArt.h"
#include "tavit/native/objects/CSmartArtNode.h"
#include "tavit/native/objects/CSmartArtNodes.h"
#include "tavit/native/objects/CTable.h"
#include "tavit/native/objects/CTextFrame2.h"
#include "tavit/native/objects/CTextRange.h"
#include "tavit/native/slides/SlideTextReaders.h"
#include "tavit/native/slides/TypeNames.h"
#include "tavit/text/Codec.h"

namespace tavit::native {
namespace {

using Json = nlohmann::json;

const std::string kUnknownType = "Unknown";

Json ContentObject(const std::string& type, std::string text) {
    Json item = Json::object();
    item["text"] = std::move(text);
    item["type"] = type;
    return item;
}

// The document is written as text as it is read, byte for byte what nlohmann::json's compact dump of the
// same values writes (keys in order, UTF-8 kept as it is): a deck of hundreds of slides makes no tree of
// small objects to build, walk and free.

// A string as the dump writes it: its bytes as they are but the quote, the backslash and the control
// characters; malformed UTF-8 throws, as the dump's strict mode does.
void AppendJsonString(std::string& out, std::string_view text) {
    if (!platform::text::is_valid_utf8(text))
        throw std::invalid_argument("The deck's text is not well-formed UTF-8.");
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                char escaped[7];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            }
        }
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

// The content objects of one slide, in the array the slide's "content" key holds.
class ContentWriter {
  public:
    explicit ContentWriter(std::string& out) : out_(out) {}

    // {"text":…,"type":…}
    void add(const std::string& type, std::string_view text) {
        out_ += first_ ? "{\"text\":" : ",{\"text\":";
        first_ = false;
        AppendJsonString(out_, text);
        out_ += ",\"type\":";
        AppendJsonString(out_, type);
        out_ += '}';
    }

  private:
    std::string& out_;
    bool first_ = true;
};

// What a shape is, as far as reading its text goes, from its type (and a placeholder's), asked once.
enum class ShapeKind {
    text,      // always has a text frame: a text box, a title, body or subtitle placeholder
    picture,   // never has one: its alternative text
    table,     // its cells
    smartArt,  // its nodes
    other,     // anything else: PowerPoint is asked which of these it is
};

struct ShapeInfo {
    const std::string& typeName;
    ShapeKind kind;
};

bool IsTextPlaceholder(std::int32_t placeholderType) {
    return placeholderType == ppPlaceholderTitle || placeholderType == ppPlaceholderBody ||
           placeholderType == ppPlaceholderCenterTitle || placeholderType == ppPlaceholderSubtitle;
}

ShapeKind KindOfType(std::int32_t type) {
    switch (type) {
        case msoTextBox:
            return ShapeKind::text;
        case msoPicture:
            return ShapeKind::picture;
        case msoTable:
            return ShapeKind::table;
        case msoSmartArt:
            return ShapeKind::smartArt;
        default:
            return ShapeKind::other;
    }
}

// An object placeholder is named after what it holds (a table, a chart ...).
ShapeInfo ShapeInfoOf(const CShape& shape) {
    const std::int32_t type = shape.Type();
    if (type != msoPlaceholder)
        return {getTypeNameOrDefault(shapeTypeName, type, kUnknownType), KindOfType(type)};
    const std::optional<CPlaceholderFormat> format = shape.PlaceholderFormat();
    if (!format)
        return {kUnknownType, ShapeKind::other};
    const std::int32_t placeholderType = format->Type();
    if (placeholderType == ppPlaceholderObject)
        return {getTypeNameOrDefault(shapeTypeName, format->ContainedType(), kUnknownType), ShapeKind::other};
    return {getTypeNameOrDefault(placeholderTypeName, placeholderType, kUnknownType),
            IsTextPlaceholder(placeholderType) ? ShapeKind::text : ShapeKind::other};
}

// A readable node's type name and text.
struct NodeText {
    const std::string& type;
    std::string text;
};

std::optional<NodeText> ReadSmartArtNode(const CSmartArtNode& node) {
    const std::optional<CShapes> shapes = node.Shapes();
    if (!shapes)
        return std::nullopt;
    const std::optional<CShape> firstShape = shapes->Item(1);
    const std::optional<CTextFrame2> frame = node.TextFrame2();
    if (!firstShape || !frame)
        return std::nullopt;
    if (frame->HasText()) {
        const std::optional<CTextRange> range = frame->TextRangeOptional();
        if (!range)
            return std::nullopt;
        return NodeText{getTypeNameOrDefault(shapeTypeName, firstShape->Type(), kUnknownType),
                        range->Text().value_or(std::string())};
    }
    // A picture node: its text is the picture's alternative text.
    if (shapes->Count() != 2)
        return std::nullopt;
    const std::optional<CShape> picture = shapes->Item(2);
    if (!picture)
        return std::nullopt;
    std::optional<std::string> alternativeText = picture->AlternativeText();
    if (!alternativeText || alternativeText->empty())
        return std::nullopt;
    return NodeText{getTypeNameOrDefault(shapeTypeName, msoPicture, kUnknownType),
                    std::move(*alternativeText)};
}

// Hands each readable node of a shape known to hold a SmartArt graphic to `visit`, in order.
template <typename Visit>
void ForEachSmartArtNode(const CShape& shape, const Visit& visit) {
    const std::optional<CSmartArt> smartArt = shape.SmartArt();
    if (!smartArt)
        return;
    const std::optional<CSmartArtNodes> nodes = smartArt->AllNodes();
    if (!nodes)
        return;
    const std::int32_t count = nodes->Count();
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::optional<CSmartArtNode> node = nodes->Item(i);
        if (!node)
            continue;
        if (std::optional<NodeText> item = ReadSmartArtNode(*node))
            visit(std::move(*item));
    }
}

void WriteSmartArtNodes(const CShape& shape, ContentWriter& content) {
    ForEachSmartArtNode(shape, [&content](const NodeText& node) { content.add(node.type, node.text); });
}

std::string ReadTextOfTable(const CShape& shape) {
    const std::optional<CTable> table = shape.Table();
    return table ? ReadTextFromTable(*table) : std::string();
}

// Writes the shape's content objects.
void WriteTextFromShape(const CShape& shape, ContentWriter& content) {
    const ShapeInfo info = ShapeInfoOf(shape);
    switch (info.kind) {
        case ShapeKind::text:
            content.add(info.typeName, GetTextFromTextFrame(shape));
            return;
        case ShapeKind::picture:
            content.add(info.typeName, shape.AlternativeText().value_or(std::string()));
            return;
        case ShapeKind::table:
            content.add(info.typeName, ReadTextOfTable(shape));
            return;
        case ShapeKind::smartArt:
            WriteSmartArtNodes(shape, content);
            return;
        case ShapeKind::other:
            break;
    }
    if (shape.HasTextFrame()) {
        content.add(info.typeName, GetTextFromTextFrame(shape));
    } else if (shape.HasSmartArt()) {
        // HasSmartArt was just asked: read the nodes without asking again.
        WriteSmartArtNodes(shape, content);
    } else if (shape.HasTable()) {
        content.add(info.typeName, ReadTextOfTable(shape));
    } else {
        content.add(info.typeName, shape.AlternativeText().value_or(std::string()));
    }
}

// Appends the slide's object, {"content":[…],"id":…,"isPlaceholderSlide":…,"isSkipped":…,"presenterNotes":…},
// reading in the order it writes; nothing when PowerPoint hands out no shapes for the slide.
bool WriteSlide(const CSlide& slide, std::string& out, bool first) {
    const std::optional<CShapes> shapes = slide.Shapes();
    if (!shapes)
        return false;
    out += first ? "{\"content\":[" : ",{\"content\":[";
    ContentWriter content(out);
    const std::int32_t count = shapes->Count();
    for (std::int32_t i = 1; i <= count; ++i) {
        if (const std::optional<CShape> shape = shapes->Item(i))
            WriteTextFromShape(*shape, content);
    }
    out += "],\"id\":";
    AppendJsonString(out, std::to_string(slide.SlideID().value_or(0)));
    const std::string notes = ReadPresenterNotesFromSlide(slide);
    const std::optional<CSlideShowTransition> transition = slide.SlideShowTransition();
    const bool skipped = transition ? transition->Hidden() : false;
    out += slide.IsPlaceholderSlide() ? ",\"isPlaceholderSlide\":true" : ",\"isPlaceholderSlide\":false";
    out += skipped ? ",\"isSkipped\":true,\"presenterNotes\":" : ",\"isSkipped\":false,\"presenterNotes\":";
    AppendJsonString(out, notes);
    out += '}';
    return true;
}

}  // namespace

namespace {

// The document around the slides' objects `list` (joined by commas).
std::string DocumentOf(const CPresentation& presentation, const std::string& list) {
    const std::string title = presentation.Name().value_or(std::string());
    std::string document;
    document.reserve(list.size() + title.size() + 96);
    document += "{\"platform\":\"powerpoint\",\"presentationTitle\":";
    AppendJsonString(document, title);
    document += ",\"slides\":[";
    document += list;
    document += "],\"version\":1}";
    return document;
}

}  // namespace

std::string PresentationAiModelDataText(const CPresentation& presentation) {
    const CSlides slides = presentation.Slides();
    const std::int32_t count = slides.Count();
    std::string list;
    bool first = true;
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::optional<CSlide> slide = slides.Item(i);
        if (slide && WriteSlide(*slide, list, first))
            first = false;
    }
    return DocumentOf(presentation, list);
}

std::optional<std::string> SlideAiModelDataText(const CSlide& slide) {
    std::string object;
    if (!WriteSlide(slide, object, true))
        return std::nullopt;
    return object;
}

std::string PresentationAiModelDataOfSlides(const CPresentation& presentation,
                                            const std::vector<std::string_view>& slides) {
    std::size_t bytes = 0;
    for (const std::string_view slide : slides)
        bytes += slide.size() + 1;
    std::string list;
    list.reserve(bytes);
    for (const std::string_view slide : slides) {
        if (!list.empty())
            list += ',';
        list += slide;
    }
    return DocumentOf(presentation, list);
}

nlohmann::json ReadTextFromSmartArt(const CShape& shape) {
    Json list = Json::array();
    if (shape.HasSmartArt())
        ForEachSmartArtNode(shape, [&list](NodeText node) {
            list.push_back(ContentObject(node.type, std::move(node.text)));
        });
    return list;
}

std::string ReadTextFromTable(const CTable& table) {
    const std::int32_t rows = table.Rows()->Count();
    const std::int32_t columns = table.Columns()->Count();
    std::string text;
    for (std::int32_t r = 1; r <= rows; ++r) {
        for (std::int32_t c = 1; c <= columns; ++c) {
            // A cell's shape always has a text frame: it is read without asking.
            if (const std::optional<CCell> cell = table.Cell(r, c)) {
                if (const std::optional<CShape> cellShape = cell->Shape())
                    text += GetTextFromTextFrame(*cellShape);
            }
            text += '\t';
        }
        text += '\n';
    }
    return text;
}

std::string ReadPresenterNotesFromSlide(const CSlide& slide) {
    if (!slide.HasNotesPage())
        return {};
    const std::optional<CSlideRange> notesPage = slide.NotesPage();
    if (!notesPage)
        return {};
    const std::optional<CShapes> shapes = notesPage->Shapes();
    if (!shapes)
        return {};
    std::string notes;
    const std::int32_t count = shapes->Count();
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::optional<CShape> shape = shapes->Item(i);
        if (shape && shape->HasTextFrame()) {
            notes += GetTextFromTextFrame(*shape);
            notes += '\n';
        }
    }
    return notes;
}

std::optional<std::int32_t> GetSlideIndexFromSlideId(const CPresentation& presentation,
                                                     std::string_view slideIdText) {
    // Only a SlideID's own decimal text names its slide; PowerPoint then finds the slide by its SlideID,
    // without a walk of the deck (one per inserted slide, of every slide's SlideID, in a long deck).
    std::int32_t slideId = 0;
    const char* const end = slideIdText.data() + slideIdText.size();
    const auto [stop, error] = std::from_chars(slideIdText.data(), end, slideId);
    if (error != std::errc{} || stop != end || std::to_string(slideId) != slideIdText)
        return std::nullopt;
    const std::optional<CSlide> slide = presentation.Slides().FindBySlideID(slideId);
    if (!slide)
        return std::nullopt;
    const std::int32_t index = slide->SlideIndex();
    if (index < 1)
        return std::nullopt;
    return index;
}

}  // namespace tavit::native
