#include "tavit/xml/XmlDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tavit::platform::xml {
namespace {

using ::testing::HasSubstr;

constexpr const char* kProperty =
    "/*[local-name()='Properties']/*[local-name()='property'][@name='codeIdentity']";

TEST(XmlDocumentTest, FirstMatchGivesTheTextOfItsDescendantsInAnyNamespace) {
    const auto document = XmlDocument::parse(R"(<?xml version="1.0"?>
<Properties xmlns="urn:custom" xmlns:vt="urn:types">
  <property name="other"><vt:lpwstr>no</vt:lpwstr></property>
  <property name="codeIdentity"><vt:lpwstr> ab<!-- c -->cd </vt:lpwstr></property>
  <property name="codeIdentity"><vt:lpwstr>second</vt:lpwstr></property>
</Properties>)");
    EXPECT_EQ(document.first_string_value(kProperty), " abcd ");
    EXPECT_EQ(document.first_string_value("/*[local-name()='Other']"), std::nullopt);
    EXPECT_EQ(document.first_string_value("count(/*)"), std::nullopt);
}

TEST(XmlDocumentTest, ErrorsCarryTheParsersMessageAndNothingIsPrinted) {
    struct Case {
        const char* bytes;
        const char* message;
    } cases[] = {
        {"<Properties><property", "Premature end of data in tag"},
        {"", "Document is empty"},
        {"<a></b>", "Opening and ending tag mismatch"},
    };
    for (const auto& c : cases) {
        try {
            XmlDocument::parse(c.bytes);
            ADD_FAILURE() << "parsed: " << c.bytes;
        } catch (const XmlError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
            EXPECT_NE(std::string(error.what()).back(), '\n');
        }
    }
    const auto document = XmlDocument::parse("<a/>");
    EXPECT_THROW(document.first_string_value("/*:a"), XmlError);
}

TEST(XmlDocumentTest, ExternalEntitiesAreNeitherLoadedNorExpanded) {
    const std::string secret = ::testing::TempDir() + "xml-secret.txt";
    std::ofstream(secret) << "SECRET";
    const auto document = XmlDocument::parse("<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret +
                                             "\"><!ENTITY i \"inner\">]><a>x&e;&i;</a>");
    const auto text = document.first_string_value("/a");
    ASSERT_TRUE(text);
    EXPECT_THAT(*text, ::testing::Not(HasSubstr("SECRET")));
}

}  // namespace
}  // namespace tavit::platform::xml
