// The code identity an add-in package (.ppam) carries as a custom document property in "docProps/app.xml":
// how the app's installation check and the add-in's updater read it, from the same entry, the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/zip/ZipArchive.h"

namespace tavit::common::ppam {

inline constexpr const char* kAppXmlEntry = "docProps/app.xml";
inline constexpr std::size_t kExtractionBlockSize = 16 * 1024;
// "/*:Properties/*:property[@name='codeIdentity']", in XPath 1.0.
inline constexpr const char* kCodeIdentityXPath =
    "/*[local-name()='Properties']/*[local-name()='property'][@name='codeIdentity']";

// The string value (untrimmed) of the first matching property; nothing when none matches. The package comes
// from outside, so the text is parsed by the one XML layer: no DTD, no external entity, no network. Throws
// platform::xml::XmlError for text that is not well-formed.
std::optional<std::string> codeIdentityInAppXml(std::string_view appXml);

// The whole app.xml entry, read in blocks with its CRC-32 checked.
platform::zip::ZipResult<std::string> readAppXml(const platform::zip::ZipArchive& package);

}  // namespace tavit::common::ppam
