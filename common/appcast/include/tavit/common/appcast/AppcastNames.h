// The keys of the item dictionary for the feed's RSS elements and the appcast format's attributes.
#pragma once

namespace tavit::common::appcast {

struct SURSSElement {
    static constexpr const char* Title = "title";
    static constexpr const char* Link = "link";
    static constexpr const char* Description = "description";
    static constexpr const char* PubDate = "pubDate";
    static constexpr const char* Enclosure = "enclosure";
};

struct SURSSAttribute {
    static constexpr const char* URL = "url";
    static constexpr const char* Length = "length";
};

struct SUAppcastAttribute {
    static constexpr const char* Version = "sparkle:version";
    static constexpr const char* ShortVersionString = "sparkle:shortVersionString";
    static constexpr const char* OsType = "sparkle:os";
    static constexpr const char* ValueMacOS = "macos";
    static constexpr const char* InstallationType = "sparkle:installationType";
    static constexpr const char* Format = "sparkle:format";
    static constexpr const char* EDSignature = "sparkle:edSignature";
    static constexpr const char* DSASignature = "sparkle:dsaSignature";
    static constexpr const char* DeltaFrom = "sparkle:deltaFrom";
    static constexpr const char* DeltaFromSparkleExecutableSize = "sparkle:deltaFromSparkleExecutableSize";
    static constexpr const char* DeltaFromSparkleLocales = "sparkle:deltaFromSparkleLocales";
};

// Element keys are written as literals where they are used.
struct SUAppcastElement {};

}  // namespace tavit::common::appcast
