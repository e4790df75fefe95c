/*
 * Extracts app.xml from a package into one string and, as a separate step, looks up the code
 * identity in such text by XPath.
 */
#include "tavit/common/ppam/PpamCodeIdentity.h"

#include "tavit/xml/XmlDocument.h"

namespace tavit::common::ppam {

std::optional<std::string> codeIdentityInAppXml(std::string_view appXml) {
    return platform::xml::XmlDocument::parse(appXml).first_string_value(kCodeIdentityXPath);
}

platform::zip::ZipResult<std::string> readAppXml(const platform::zip::ZipArchive& package) {
    std::string text;
    platform::zip::ZipResult<void> read =
        package.extract(kAppXmlEntry, kExtractionBlockSize, [&text](std::span<const std::byte> block) {
            text.append(reinterpret_cast<const char*>(block.data()), block.size());
        });
    // Blocks gathered before a failure are dropped, so the caller gets the whole entry or the
    // error.
    if (!read)
        return platform::fail(std::move(read).error());
    return text;
}

}  // namespace tavit::common::ppam
