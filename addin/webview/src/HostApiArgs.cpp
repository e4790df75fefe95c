/*
 * Decodes the JSON arguments of host API calls into plain C++ structs. Each overload wraps the
 * value in a KeyedDecodingContainer and pulls its fields out by key: decode for a field the call
 * must carry, decodeIfPresent for one it may leave out. The functions share no state. Their unused
 * last parameter, a DecodeAs tag, picks the overload, because the other parameters are the same
 * throughout.
 */
#include "tavit/addin/webview/HostApiArgs.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::webview {

using common::CodingPath;
using common::DecodeAs;
using common::Json;
using common::KeyedDecodingContainer;

namespace HostApiArgs {

// Overloads cannot differ by return type alone, so the DecodeAs tag is what tells this one from
// its neighbours. The tag also lets argument-dependent lookup find the function in the namespace
// of the struct it names, so a decoder must stay in the same namespace as its struct. For {"text":
// "hi"} the result holds "hi".
CopyToClipboard decodeValue(const Json& value, const CodingPath& path, DecodeAs<CopyToClipboard>) {
    const KeyedDecodingContainer container(value, path);
    // The braces fill the struct by position, not by name; a member added ahead of this one would
    // take the value instead.
    return {container.decode<std::string>("text")};
}

StartDeviceAuthorization decodeValue(const Json& value, const CodingPath& path,
                                     DecodeAs<StartDeviceAuthorization>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<bool>("isSignup")};
}

// Built field by field because one of the two is optional. An absent traceId stays empty here, and
// SidebarHostApi::serve fills it in before the delegate sees it.
GetRefreshToken decodeValue(const Json& value, const CodingPath& path, DecodeAs<GetRefreshToken>) {
    const KeyedDecodingContainer container(value, path);
    GetRefreshToken args;
    args.clientId = container.decode<std::string>("clientId");
    args.traceId = container.decodeIfPresent<std::string>("traceId");
    return args;
}

UpdatePresentation decodeValue(const Json& value, const CodingPath& path, DecodeAs<UpdatePresentation>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<models::PresentationTavitData>("update")};
}

RemoveSlides decodeValue(const Json& value, const CodingPath& path, DecodeAs<RemoveSlides>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<std::vector<std::string>>("ids")};
}

InsertSlides decodeValue(const Json& value, const CodingPath& path, DecodeAs<InsertSlides>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<std::vector<models::SlideInsertion>>("insertions")};
}

// Reads the same "updates" key as UpdateSlidesContent, but with HostSlide elements. The two bodies
// are told apart by the method called, not by their shape.
UpdateSlides decodeValue(const Json& value, const CodingPath& path, DecodeAs<UpdateSlides>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<std::vector<models::HostSlide>>("updates")};
}

UpdateSlidesContent decodeValue(const Json& value, const CodingPath& path, DecodeAs<UpdateSlidesContent>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<std::vector<models::SlideContentUpdate>>("updates")};
}

GetPresentation decodeValue(const Json& value, const CodingPath& path, DecodeAs<GetPresentation>) {
    const KeyedDecodingContainer container(value, path);
    // Kept as an optional, so the receiver can tell a call that left the flag out from one that
    // sent false.
    return {container.decodeIfPresent<bool>("withoutSlides")};
}

OpenPresentMode decodeValue(const Json& value, const CodingPath& path, DecodeAs<OpenPresentMode>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<bool>("fromCurrentSlide")};
}

// The five strings are required and are taken as they come: content is not decoded according to
// encoding here, and extension is not compared with filename.
SaveFile decodeValue(const Json& value, const CodingPath& path, DecodeAs<SaveFile>) {
    const KeyedDecodingContainer container(value, path);
    SaveFile args;
    args.filename = container.decode<std::string>("filename");
    args.encoding = container.decode<std::string>("encoding");
    args.extension = container.decode<std::string>("extension");
    args.content = container.decode<std::string>("content");
    args.mimeType = container.decode<std::string>("mimeType");
    return args;
}

TavitUserUpdated decodeValue(const Json& value, const CodingPath& path, DecodeAs<TavitUserUpdated>) {
    const KeyedDecodingContainer container(value, path);
    // A call without a user still decodes, and serve hands the empty optional on to the delegate.
    return {container.decodeIfPresent<models::UserDataModel>("user")};
}

ControlBarState decodeValue(const Json& value, const CodingPath& path, DecodeAs<ControlBarState>) {
    const KeyedDecodingContainer container(value, path);
    ControlBarState state;
    // The slide id may be missing, while the three flags below must be present.
    state.currentSlideId = container.decodeIfPresent<std::string>("currentSlideId");
    state.isQuestionHighlighted = container.decode<bool>("isQuestionHighlighted");
    state.isPollLocked = container.decode<bool>("isPollLocked");
    state.isPollResultsVisible = container.decode<bool>("isPollResultsVisible");
    return state;
}

QuestionAdded decodeValue(const Json& value, const CodingPath& path, DecodeAs<QuestionAdded>) {
    const KeyedDecodingContainer container(value, path);
    // Read as a 64-bit integer, the same type QuestionRemoved uses, so an id keeps its value
    // across both calls.
    return {container.decode<std::int64_t>("questionId")};
}

QuestionRemoved decodeValue(const Json& value, const CodingPath& path, DecodeAs<QuestionRemoved>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<std::int64_t>("questionId")};
}

}  // namespace HostApiArgs

// Stands outside HostApiArgs because its struct does, which keeps it within reach of the lookup
// through the tag.
GetSlideIndexFromSlideId decodeValue(const Json& value, const CodingPath& path,
                                     DecodeAs<GetSlideIndexFromSlideId>) {
    const KeyedDecodingContainer container(value, path);
    return {container.decode<std::string>("id")};
}

}  // namespace tavit::addin::webview
