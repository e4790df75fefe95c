/*
 * Runs readPpamCodeIdentity on small packages written to disk and checks the identity it returns
 * or the error it throws. The fixture gives each test a temporary folder; package() writes an
 * archive with one chosen entry, properties() wraps property elements in a namespaced root, and
 * failure() turns an updater error into its text. The cases fix which property is picked, how a
 * broken package is reported, and that an external entity does not bring in another file's
 * content.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tavit/addin/updates/AddinUpdateStager.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/xml/XmlDocument.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::addin::updates {
namespace {

namespace fs = std::filesystem;

class ReadPpamCodeIdentityTest : public ::testing::Test {
  protected:
    ReadPpamCodeIdentityTest() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "tavit-ppam-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    ~ReadPpamCodeIdentityTest() override {
        // The error_code overload does not throw on a failed removal; an exception leaving a
        // destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path package(const std::string& appXml, const std::string& entry = "docProps/app.xml") {
        const fs::path path = folder_ / "TavitAddin.ppam";
        platform::zip::write_archive(path, {{"[Content_Types].xml", "<Types/>"}, {entry, appXml}}).value();
        return path;
    }

    static std::string properties(const std::string& inside) {
        return R"(<?xml version="1.0"?><op:Properties xmlns:op="urn:custom-properties" xmlns:vt="urn:vt">)" +
               inside + "</op:Properties>";
    }

    static std::string failure(const fs::path& path) {
        try {
            // The prefix keeps an unexpected success from matching an expected message and shows
            // the identity that was read.
            return "read " + readPpamCodeIdentity(path).value();
        } catch (const AddinUpdaterError& error) {
            EXPECT_EQ(error.errorCase(), AddinUpdaterError::Case::runtimeError);
            return error.errorDescription();
        }
    }

    fs::path folder_;
};

TEST_F(ReadPpamCodeIdentityTest, ReadsTheFirstPropertysWholeTextAsItIs) {
    // Text inside a child element counts, the element's prefix and namespace do not matter, and
    // blanks are kept. In the last case "other" is skipped and "first" wins over "second".
    const struct {
        std::string inside;
        std::string identity;
    } cases[] = {
        {R"(<op:property name="codeIdentity"><vt:lpwstr>abc-123</vt:lpwstr></op:property>)", "abc-123"},
        {R"(<property xmlns="urn:other" name="codeIdentity"> spaced </property>)", " spaced "},
        {R"(<op:property name="other">no</op:property><op:property name="codeIdentity">first</op:property>)"
         R"(<op:property name="codeIdentity">second</op:property>)",
         "first"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readPpamCodeIdentity(package(properties(c.inside))).value(), c.identity) << c.inside;
}

TEST_F(ReadPpamCodeIdentityTest, FailuresNameThePackage) {
    const fs::path text = folder_ / "plain.ppam";
    std::ofstream(text) << "not an archive";
    // The file is plain.ppam, yet the expected text says TavitAddin.ppam: the name does not come
    // from the path.
    EXPECT_EQ(failure(text), "Unable to open TavitAddin.ppam as an archive.");
    EXPECT_EQ(failure(package(properties(""), "docProps/core.xml")),
              "TavitAddin.ppam does not contain docProps/app.xml.");
    // An empty identity is reported just like a missing one; the next case shows that the name is
    // compared with regard to case.
    EXPECT_EQ(failure(package(properties(R"(<op:property name="codeIdentity"></op:property>)"))),
              "TavitAddin.ppam does not contain a code identity.");
    EXPECT_EQ(failure(package(properties(R"(<op:property name="codeidentity">x</op:property>)"))),
              "TavitAddin.ppam does not contain a code identity.");
    // Below the root's child, not the property itself.
    EXPECT_EQ(failure(package(
                  properties(R"(<op:group><op:property name="codeIdentity">x</op:property></op:group>)"))),
              "TavitAddin.ppam does not contain a code identity.");
    // The root is never closed. The parser's own error type comes out, which failure() does not
    // catch, so the reader is called directly.
    EXPECT_THROW((void)readPpamCodeIdentity(package("<op:Properties>")), platform::xml::XmlError);
}

TEST_F(ReadPpamCodeIdentityTest, APackageCannotPullInOtherFiles) {
    const fs::path secret = folder_ / "secret.txt";
    std::ofstream(secret) << "SECRET";
    const std::string appXml =
        "<?xml version=\"1.0\"?><!DOCTYPE Properties [<!ENTITY leak SYSTEM \"file://" + secret.string() +
        "\">]><Properties><property name=\"codeIdentity\">&leak;</property></Properties>";
    // A refusal and a value without the file's text both pass. The search respects case, so an
    // error quoting the path secret.txt does not match.
    std::string outcome;
    try {
        outcome = readPpamCodeIdentity(package(appXml)).value();
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    EXPECT_EQ(outcome.find("SECRET"), std::string::npos) << outcome;
}

}  // namespace
}  // namespace tavit::addin::updates
