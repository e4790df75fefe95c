#include "tavit/native/slides/PresentationAiModelData.h"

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

std::optional<Json> ReadSmartArtNode(const CSmartArtNode& node) {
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
        return ContentObject(getTypeNameOrDefault(shapeTypeName, firstShape->Type(), kUnknownType),
                             range->Text().value_or(std::string()));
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
    return ContentObject(getTypeNameOrDefault(shapeTypeName, msoPicture, kUnknownType),
                         std::move(*alternativeText));
}

// The nodes' content objects of a shape known to hold a SmartArt graphic.
Json ReadSmartArtNodes(const CShape& shape) {
    Json list = Json::array();
    const std::optional<CSmartArt> smartArt = shape.SmartArt();
    if (!smartArt)
        return list;
    const std::optional<CSmartArtNodes> nodes = smartArt->AllNodes();
    if (!nodes)
        return list;
    const std::int32_t count = nodes->Count();
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::optional<CSmartArtNode> node = nodes->Item(i);
        if (!node)
            continue;
        if (std::optional<Json> item = ReadSmartArtNode(*node))
            list.push_back(std::move(*item));
    }
    return list;
}

std::string ReadTextOfTable(const CShape& shape) {
    const std::optional<CTable> table = shape.Table();
    return table ? ReadTextFromTable(*table) : std::string();
}

// Appends the shape's content objects to `content`.
void ReadTextFromShape(const CShape& shape, Json& content) {
    const ShapeInfo info = ShapeInfoOf(shape);
    switch (info.kind) {
        case ShapeKind::text:
            content.push_back(ContentObject(info.typeName, GetTextFromTextFrame(shape)));
            return;
        case ShapeKind::picture:
            content.push_back(ContentObject(info.typeName, shape.AlternativeText().value_or(std::string())));
            return;
        case ShapeKind::table:
            content.push_back(ContentObject(info.typeName, ReadTextOfTable(shape)));
            return;
        case ShapeKind::smartArt:
            for (Json& node : ReadSmartArtNodes(shape))
                content.push_back(std::move(node));
            return;
        case ShapeKind::other:
            break;
    }
    if (shape.HasTextFrame()) {
        content.push_back(ContentObject(info.typeName, GetTextFromTextFrame(shape)));
    } else if (shape.HasSmartArt()) {
        // HasSmartArt was just asked: read the nodes without asking again.
        for (Json& node : ReadSmartArtNodes(shape))
            content.push_back(std::move(node));
    } else if (shape.HasTable()) {
        content.push_back(ContentObject(info.typeName, ReadTextOfTable(shape)));
    } else {
        content.push_back(ContentObject(info.typeName, shape.AlternativeText().value_or(std::string())));
    }
}

}  // namespace

void ReadTextFromAllSlides(const CPresentation& presentation, nlohmann::json& document) {
    const CSlides slides = presentation.Slides();
    const std::int32_t count = slides.Count();
    Json list = Json::array();
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::optional<CSlide> slide = slides.Item(i);
        if (!slide)
            continue;
        if (std::optional<Json> object = ReadTextFromSlide(*slide))
            list.push_back(std::move(*object));
    }
    document["presentationTitle"] = presentation.Name().value_or(std::string());
    document["slides"] = std::move(list);
    document["platform"] = "powerpoint";
    document["version"] = 1;
}

std::optional<nlohmann::json> ReadTextFromSlide(const CSlide& slide) {
    Json content = Json::array();
    const std::optional<CShapes> shapes = slide.Shapes();
    if (!shapes)
        return std::nullopt;
    const std::int32_t count = shapes->Count();
    for (std::int32_t i = 1; i <= count; ++i) {
        if (const std::optional<CShape> shape = shapes->Item(i))
            ReadTextFromShape(*shape, content);
    }

    Json object = Json::object();
    object["id"] = std::to_string(slide.SlideID().value_or(0));
    object["presenterNotes"] = ReadPresenterNotesFromSlide(slide);
    const std::optional<CSlideShowTransition> transition = slide.SlideShowTransition();
    object["isSkipped"] = transition ? transition->Hidden() : false;
    object["isPlaceholderSlide"] = slide.IsPlaceholderSlide();
    object["content"] = std::move(content);
    return object;
}

nlohmann::json ReadTextFromSmartArt(const CShape& shape) {
    if (!shape.HasSmartArt())
        return Json::array();
    return ReadSmartArtNodes(shape);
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
    const CSlides slides = presentation.Slides();
    const std::int32_t count = slides.Count();
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::optional<CSlide> slide = slides.Item(i);
        if (!slide)
            continue;
        const std::optional<std::int32_t> slideId = slide->SlideID();
        if (slideId && std::to_string(*slideId) == slideIdText)
            return i;
    }
    return std::nullopt;
}

}  // namespace tavit::native
