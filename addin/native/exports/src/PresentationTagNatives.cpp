
/*
 * Reads, writes and deletes the tags of a presentation, and ties a deck to an event and its
 * section. The exported functions check their arguments inside GuardNative and then hand the work
 * to WithPresentationTags, which looks the id up in the shared g_documents and opens the Tags
 * collection. Outcomes come back as HRESULT codes, and a tag's text goes out through a pointer.
 * The update path first prepares a deck that carries no version tag, then writes the event tags.
 */
#include "tavit/native/com/NativeGuard.h"
#include "tavit/native/com/NativeResults.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/exports/PresentationDataNatives.h"
#include "tavit/native/objects/CPlaceholderSlideTags.h"
#include "tavit/native/objects/CPresentation.h"
#include "tavit/native/objects/CTags.h"
#include "tavit/system/Uuid.h"
#include "tavit/text/Codec.h"

using namespace tavit::native;
using Tags = tavit::native::CPlaceholderSlideTags;
using tavit::platform::text::is_valid_utf8;

namespace {

// The registered presentation's Tags collection, or the code that says why there is none.
template <typename Body>
HRESULT WithPresentationTags(uint64_t presentationId, Body body) {
    // An unknown id and a presentation without a Tags collection give different codes, so a caller
    // can tell them apart. The body runs only once both are found.
    const std::optional<CPresentation> presentation = g_documents.GetPresentation(presentationId);
    if (!presentation)
        return E_PRESENTATION_NOT_FOUND;
    const std::optional<CTags> tags = presentation->Tags();
    if (!tags)
        return E_PRESENTATION_TAGS_NOT_FOUND;
    return body(*tags);
}

// A deck the add-in never saw gets its format version and a presentation id of its own. The id goes
// first: a deck that carries the version is taken as initialised and would never get its id.
HRESULT InitializeDeck(const CTags& tags) {
    NATIVE_LOG(g_log_native, OsLogType::Default, "Initializing new Tavit presentation");
    // If the id is stored but the version is not, the deck still counts as new, and the next
    // update runs this again with another random id.
    if (const HRESULT hr =
            TakeResultCode(tags.Add(Tags::TAVIT_PRESENTATION_ID, tavit::platform::system::RandomUuidText()));
        FAILED(hr))
        return hr;
    return TakeResultCode(tags.Add(Tags::TAVIT_APP_VERSION, Tags::TAVIT_APP_VERSION_VALUE));
}

}  // namespace

HRESULT SidebarBridge_AddPresentationTag_Native(uint64_t presentationId, const PresentationTagArgs* args) {
    return GuardNative(__func__, [&]() -> HRESULT {
        // Null texts are refused before they reach the log and Add as plain pointers. An empty
        // string passes this check.
        if (!args || !args->name || !args->value)
            return E_INVALIDARG;
        return WithPresentationTags(presentationId, [&](const CTags& tags) {
            // The log gets the tag's name but not its value.
            NATIVE_LOG(g_log_native, OsLogType::Default, "Adding %{public}s tag to presentation", args->name);
            return TakeResultCode(tags.Add(args->name, args->value));
        });
    });
}

HRESULT SidebarBridge_DeletePresentationTag_Native(uint64_t presentationId, const PresentationTagArgs* args) {
    return GuardNative(__func__, [&]() -> HRESULT {
        // A delete needs the name alone, so args->value may be null here.
        if (!args || !args->name)
            return E_INVALIDARG;
        return WithPresentationTags(presentationId, [&](const CTags& tags) {
            NATIVE_LOG(g_log_native, OsLogType::Default, "Deleting %{public}s tag from presentation",
                       args->name);
            return TakeResultCode(tags.Delete(args->name));
        });
    });
}

HRESULT SidebarBridge_GetPresentationTag_Native(uint64_t presentationId, const PresentationTagArgs* args,
                                                char** value) {
    return GuardNative(__func__, [&]() -> HRESULT {
        // The text goes out through the separate value pointer and args->value is not read. When
        // the presentation or its tags are not found, *value keeps what the caller put there.
        if (!args || !args->name || !value)
            return E_INVALIDARG;
        return WithPresentationTags(presentationId, [&](const CTags& tags) -> HRESULT {
            NATIVE_LOG(g_log_native, OsLogType::Default, "Loading %{public}s tag from presentation",
                       args->name);
            *value = tags.Item(utf8_to_utf16(args->name)) | wrap_string;
            return S_OK;
        });
    });
}

HRESULT SidebarBridge_UpdatePresentation_Native(uint64_t presentationId, const PresentationUpdateArgs* args) {
    return GuardNative(__func__, [&]() -> HRESULT {
        if (!args || !args->eventUuid || !args->eventSectionUuid)
            return E_INVALIDARG;
        // Both texts are checked before the first tag is written: a deck must not keep the new event with
        // the old section.
        if (!is_valid_utf8(args->eventUuid) || !is_valid_utf8(args->eventSectionUuid)) {
            NATIVE_LOG_ERROR(
                g_log_native,
                "SidebarBridge_UpdatePresentation_Native refused its input: a text is not valid UTF-8.");
            return E_INVALIDARG;
        }
        return WithPresentationTags(presentationId, [&](const CTags& tags) -> HRESULT {
            // The presence of the version tag alone marks a deck as initialised. Its text is not
            // compared with TAVIT_APP_VERSION_VALUE, so a deck with a different version is left as
            // it is.
            if (!tags.Item(Tags::TAVIT_APP_VERSION)) {
                if (const HRESULT hr = InitializeDeck(tags); FAILED(hr))
                    return hr;
            }
            // The event tags come after the setup, so a failed setup returns before either is
            // written.
            if (const HRESULT hr = TakeResultCode(tags.Add(Tags::TAVIT_EVENT_UUID, args->eventUuid));
                FAILED(hr))
                return hr;
            if (const HRESULT hr =
                    TakeResultCode(tags.Add(Tags::TAVIT_EVENT_SECTION_UUID, args->eventSectionUuid));
                FAILED(hr))
                return hr;
            NATIVE_LOG(g_log_native, OsLogType::Default, "💎 Tavit presentation was initialized.");
            return S_OK;
        });
    });
}
