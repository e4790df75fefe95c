// The argument records of the host API's methods: each is read from the one JSON object a page posts.
// Required keys must be present, not null and of their type; optional keys read missing or null as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/models/HostSlide.h"
#include "tavit/addin/models/PresentationTavitData.h"
#include "tavit/addin/models/SlideContentUpdate.h"
#include "tavit/addin/models/SlideInsertion.h"
#include "tavit/addin/models/UserDataModel.h"
#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::webview {

namespace HostApiArgs {

struct CopyToClipboard {
    std::string text;
};

// The initializer gives a record made in code a definite value; it does not make the key optional.
struct StartDeviceAuthorization {
    bool isSignup = false;
};

// By the time SidebarHostApiDelegate::getRefreshToken receives this record, traceId holds a value,
// so the delegate need not handle its absence.
struct GetRefreshToken {
    std::string clientId;
    // Filled by the host API with a new ULID when the page sends none.
    std::optional<std::string> traceId;
};

struct UpdatePresentation {
    models::PresentationTavitData update;
};

// The sidebar's delegate answers with the number of slides removed, which can be lower than the
// number of ids listed here.
struct RemoveSlides {
    std::vector<std::string> ids;
};

struct InsertSlides {
    std::vector<models::SlideInsertion> insertions;
};

struct UpdateSlides {
    std::vector<models::HostSlide> updates;
};

// Uses the same member name as UpdateSlides but another element type, so the two records cannot
// stand in for each other.
struct UpdateSlidesContent {
    std::vector<models::SlideContentUpdate> updates;
};

// Three states reach the delegate: true, false, and no value when the page sends null or leaves
// the key out.
struct GetPresentation {
    std::optional<bool> withoutSlides;
};

struct OpenPresentMode {
    bool fromCurrentSlide = false;
};

// Base64 turns 3 bytes into 4 characters, so a file of 3,000,000 bytes arrives as 4,000,000
// characters of content. Move this record rather than copy it.
struct SaveFile {
    std::string filename;
    std::string encoding;
    std::string extension;
    // The file's bytes in Base64.
    std::string content;
    std::string mimeType;
};

// An absent user is a valid message, and the sidebar's delegate accepts it as an empty optional.
struct TavitUserUpdated {
    std::optional<models::UserDataModel> user;
};

struct ControlBarState {
    std::optional<std::string> currentSlideId;
    bool isQuestionHighlighted = false;
    bool isPollLocked = false;
    bool isPollResultsVisible = false;
};

struct QuestionAdded {
    std::int64_t questionId = 0;
};

// Has the same shape as QuestionAdded but must stay its own type: HostApiArguments::takeRecord
// casts to the exact type that was built and throws on any other.
struct QuestionRemoved {
    std::int64_t questionId = 0;
};

// The unnamed last parameter only selects the overload, since C++ cannot overload on return type
// alone. A failure thrown while a body is decoded is kept in HostApiArguments and thrown again
// when the record is taken.
CopyToClipboard decodeValue(const common::Json&, const common::CodingPath&,
                            common::DecodeAs<CopyToClipboard>);
StartDeviceAuthorization decodeValue(const common::Json&, const common::CodingPath&,
                                     common::DecodeAs<StartDeviceAuthorization>);
GetRefreshToken decodeValue(const common::Json&, const common::CodingPath&,
                            common::DecodeAs<GetRefreshToken>);
UpdatePresentation decodeValue(const common::Json&, const common::CodingPath&,
                               common::DecodeAs<UpdatePresentation>);
RemoveSlides decodeValue(const common::Json&, const common::CodingPath&, common::DecodeAs<RemoveSlides>);
InsertSlides decodeValue(const common::Json&, const common::CodingPath&, common::DecodeAs<InsertSlides>);
UpdateSlides decodeValue(const common::Json&, const common::CodingPath&, common::DecodeAs<UpdateSlides>);
UpdateSlidesContent decodeValue(const common::Json&, const common::CodingPath&,
                                common::DecodeAs<UpdateSlidesContent>);
GetPresentation decodeValue(const common::Json&, const common::CodingPath&,
                            common::DecodeAs<GetPresentation>);
OpenPresentMode decodeValue(const common::Json&, const common::CodingPath&,
                            common::DecodeAs<OpenPresentMode>);
SaveFile decodeValue(const common::Json&, const common::CodingPath&, common::DecodeAs<SaveFile>);
TavitUserUpdated decodeValue(const common::Json&, const common::CodingPath&,
                             common::DecodeAs<TavitUserUpdated>);
ControlBarState decodeValue(const common::Json&, const common::CodingPath&,
                            common::DecodeAs<ControlBarState>);
QuestionAdded decodeValue(const common::Json&, const common::CodingPath&, common::DecodeAs<QuestionAdded>);
QuestionRemoved decodeValue(const common::Json&, const common::CodingPath&,
                            common::DecodeAs<QuestionRemoved>);

}  // namespace HostApiArgs

// Declared outside HostApiArgs, unlike the records above. The sidebar's delegate takes the bare id
// instead of this record and may answer with no index.
struct GetSlideIndexFromSlideId {
    std::string id;
};

// Stays in the namespace of its record, where argument-dependent lookup through the tag's type can
// find it.
GetSlideIndexFromSlideId decodeValue(const common::Json&, const common::CodingPath&,
                                     common::DecodeAs<GetSlideIndexFromSlideId>);

}  // namespace tavit::addin::webview
