/*
 * Maps HRESULT codes to enum values, and enum values to their names, through one table that both
 * lookups scan from the front. A code or value without a row gives an empty result, not an error.
 */
#include "tavit/addin/models/HresultEnum.h"

#include <array>
#include <utility>

namespace tavit::addin::models {

namespace {

using enum HresultEnum;

// A new enumerator needs a row here and a matching size. One row too many does not compile, while
// a size that is too large leaves zero-filled rows with an empty name at the end.
constexpr std::array<std::pair<HresultEnum, std::string_view>, 28> kNames{{
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
    {E_NOT_FOUND, "E_NOT_FOUND"},
    {E_NO_SLIDE_SELECTED, "E_NO_SLIDE_SELECTED"},
    {E_MULTIPLE_SLIDES_SELECTED, "E_MULTIPLE_SLIDES_SELECTED"},
    {E_SLIDE_NOT_FOUND, "E_SLIDE_NOT_FOUND"},
    {E_PRESENTATION_NOT_FOUND, "E_PRESENTATION_NOT_FOUND"},
    {E_VIEW_NOT_FOUND, "E_VIEW_NOT_FOUND"},
    {E_SLIDESHOW_NO_VIEW, "E_SLIDESHOW_NO_VIEW"},
    {E_SLIDESHOW_NO_SLIDE, "E_SLIDESHOW_NO_SLIDE"},
    {E_SLIDESHOW_NO_SLIDEID, "E_SLIDESHOW_NO_SLIDEID"},
    {E_PRESENTATION_TAGS_NOT_FOUND, "E_PRESENTATION_TAGS_NOT_FOUND"},
    {DM_E_PRESENTATION_ALREADY_REGISTERED, "DM_E_PRESENTATION_ALREADY_REGISTERED"},
    {DM_E_PRESENTATION_NOT_FOUND, "DM_E_PRESENTATION_NOT_FOUND"},
    {DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME, "DM_E_PRESENTATION_REQUESTED_HAS_NO_FULLNAME"},
    {DM_E_PRESENTATION_STORED_HAS_NO_FULLNAME, "DM_E_PRESENTATION_STORED_HAS_NO_FULLNAME"},
}};

}  // namespace

std::optional<HresultEnum> hresultEnumFromCode(HRESULT code) {
    for (const auto& [value, name] : kNames)
        if (rawValue(value) == code)
            return value;
    return std::nullopt;
}

// The view refers to a string literal in the table, so it stays valid for the whole run of the
// program. A value without a row gives an empty view.
std::string_view caseName(HresultEnum value) {
    for (const auto& [candidate, name] : kNames)
        if (candidate == value)
            return name;
    return {};
}

}  // namespace tavit::addin::models
