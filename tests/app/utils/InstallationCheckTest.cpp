/*
 * Checks how an add-in installation is judged: not installed, damaged, older, newer or correct, or
 * an error when the registration database can't be reached. The tests build real files in a
 * temporary home folder: a registration database, a library, its web extension and a ZIP package.
 * The fixture's state() makes a new check over that folder, runs its coroutine on a hand-driven
 * main loop and returns the verdict. Registration comes first, so tests create the database before
 * they register the add-in. Steps within a test build on the files left by earlier steps, so their
 * order matters. The last tests call the narrower checks directly, without the coroutine.
 */
#include "tavit/app/utils/InstallationCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

#include "MachOFixture.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/codesign/CodeSignature.h"
#include "tavit/common/officeregistry/OfficeContainer.h"
#include "tavit/config/Deployment.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/testing/OfficeDatabase.h"
#include "tavit/testing/Wait.h"

namespace tavit::app::utils {
namespace {

namespace fs = std::filesystem;
using common::officeregistry::AccessCheck;
using common::officeregistry::OfficeContainer;
using common::officeregistry::OfficeRegistry;
using platform::async::ManualMainLoop;
using platform::async::Task;
using testing::ElfImage;
using testing::packedVersion;
using ::testing::StartsWith;
using testing::ThinImage;
using testing::writeFile;
using S = InstallationState;

const std::string kIdentity(64, 'a');
// Differs from kIdentity in the last character alone, so a comparison that stopped early would
// wrongly accept it.
const std::string kOtherIdentity = std::string(63, 'a') + "b";

// The padding goes into an XML comment behind the property. The entry can thus grow to a chosen
// size while the identity keeps its place near the start.
std::string appXml(const std::string& identity, std::size_t padding = 0) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\n<Properties xmlns=\"urn:custom-properties\" xmlns:vt=\"urn:vtypes\">"
           "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"codeIdentity\">"
           "<vt:lpwstr>" +
           identity + "</vt:lpwstr></property><!-- " + std::string(padding, 'x') + " --></Properties>";
}

// A file that can't be opened yields an empty string, since the stream then has nothing to
// iterate.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A package: a ZIP archive with the given entries, stored uncompressed.
void writePackage(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    fs::create_directories(path.parent_path());
    int code = 0;
    // ZIP_TRUNCATE drops whatever stood at the path, even a file that is no archive, so a test can
    // call this repeatedly on the same package.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, data] : entries) {
        // The last argument of zip_source_buffer, 0, leaves ownership with the caller. libzip
        // reads the buffers when the archive is closed, so the entries must live until then.
        const zip_int64_t index =
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), 0);
        ASSERT_GE(index, 0);
        // Storing without compression keeps the identity readable in the archive's bytes. The CRC
        // test relies on this to find and change one character of it.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Filled in by awaitCheck: once done is true, exactly one of state and error is set.
struct CheckResult {
    std::optional<InstallationState> state;
    std::optional<CheckInstallationError::Kind> error;
    bool resumedOnMain = false;
    bool done = false;
};

// Check and strings are taken by value, so the coroutine frame owns them across the suspension.
// Result and main are plain pointers and must outlive the coroutine, which run() ensures by
// waiting for done.
Task<void> awaitCheck(InstallationCheck check, std::string marketingVersion, std::string identity,
                      CheckResult* result, ManualMainLoop* main) {
    const CheckOutcome outcome =
        co_await check.checkInstallationState(std::move(marketingVersion), std::move(identity));
    if (outcome)
        result->state = *outcome;
    else
        result->error = outcome.error().kind();
    // Asked after the co_await, so it tells which thread the coroutine was resumed on, not where
    // it was started.
    result->resumedOnMain = main->running_in_this_thread();
    // Set last, because the waiting loop takes this flag as the sign that the other fields are
    // complete.
    result->done = true;
}

class InstallationCheckTest : public ::testing::Test {
  protected:
    // container_ is built from home_, which works because home_ is declared before it; members are
    // initialized in the order of declaration, not of this list.
    InstallationCheckTest() : home_(makeHome()), container_(home_, home_ / "Applications") {}

    static fs::path makeHome() {
        std::string pattern = (fs::temp_directory_path() / "installcheck-XXXXXX").string();
        return ::mkdtemp(pattern.data());
    }
    // The scope that holds the spawned checks is closed before the folder they read is deleted.
    void TearDown() override {
        scope_.close();
        fs::remove_all(home_);
    }

    const fs::path& home() const { return home_; }
    const OfficeContainer& container() const { return container_; }

    // Office's database with its two tables, as PowerPoint leaves it after its first start.
    void createDatabase() {
        tavit::testing::createOfficeRegistrationDatabase(container_.registrationDatabaseURL());
    }

    // The access check can be replaced, so a test can simulate a refusal by the system without
    // changing any file permissions.
    OfficeRegistry registry(const fs::path& registeredPath,
                            AccessCheck accessCheck = common::officeregistry::posixAccessCheck) const {
        return OfficeRegistry({.databasePath = container_.registrationDatabaseURL(),
                               .installedPpamPath = registeredPath,
                               .accessCheck = std::move(accessCheck)},
                              platform::log::Logger("OfficeRegistry", log_));
    }
    // No package has to exist at the path yet: some tests register first and write the file later,
    // or leave it missing on purpose.
    void registerAddin(const fs::path& registeredPath) {
        registry(registeredPath).registerAddin("4f1d0f2e-0000-4000-8000-000000000001");
    }

    // Each call makes a new object over the same folder, so a value set through one is read by the
    // next. The argument domain is passed in empty, and the folder lies in the temporary home,
    // away from the user's real preferences.
    platform::settings::UserDefaults defaults() const {
        return platform::settings::UserDefaults(
            "com.tavit.Tavit",
            {.folder = home_ / "Preferences", .arguments = platform::settings::ArgumentDomain{}});
    }

    // Library, extension and app paths are fixed by the container. The package path given here is
    // where the add-in would be installed, while the one examined comes from the registration, as
    // a later test shows.
    InstallationCheck check(AccessCheck accessCheck = common::officeregistry::posixAccessCheck) {
        return InstallationCheck({.registry = registry(container_.installedPpamURL(), std::move(accessCheck)),
                                  .installedLibraryPath = container_.installedLibraryURL(),
                                  .installedWebExtensionPath = container_.installedWebExtensionURL(),
                                  .installedAppPath = container_.installedAppURL(),
                                  .appDefaults = defaults(),
                                  .background = background_});
    }

    // The coroutine writes into a local variable, so this must not return before done is set.
    // waitUntil drives main_ meanwhile, which lets the coroutine resume on this thread.
    CheckResult run(const InstallationCheck& check, const std::string& marketingVersion,
                    const std::string& identity = kIdentity) {
        CheckResult result;
        scope_.spawn(main_, awaitCheck(check, marketingVersion, identity, &result, &main_));
        tavit::testing::waitUntil(main_, [&] { return result.done; });
        EXPECT_TRUE(result.resumedOnMain);
        return result;
    }
    InstallationState state(const std::string& marketingVersion, const std::string& identity = kIdentity) {
        const CheckResult result = run(check(), marketingVersion, identity);
        EXPECT_FALSE(result.error);
        // If the check ended in an error, the expectation above has already failed the test; the
        // fallback merely avoids reading an empty optional.
        return result.state.value_or(S::notInstalled());
    }

    fs::path home_;
    OfficeContainer container_;
    std::shared_ptr<platform::log::CaptureLogHandler> log_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    ManualMainLoop main_;
    platform::async::ThreadPool background_{"background", 1};
    // Declared last and so destroyed first, while the loop and the thread pool its tasks use still
    // exist.
    platform::async::AsyncScope scope_{"installation check test"};
};

// Prefix of a verdict that wraps a read error. The wrapper adds its own full stop, so a reason
// such as "File not found." ends in two in the expected texts.
const std::string kUncheckable = "Unable to check the installation. Error: ";

// The extension the fixtures' libraries record, and the record.
const std::string kExtension =
    "\x7f"
    "ELF extension";
// Holds the raw digest bytes, not hex text. The length is passed explicitly because a digest may
// contain zero bytes, which would end a C string.
std::string digestOf(const std::string& bytes) {
    const platform::crypto::Sha256Digest digest = platform::crypto::sha256(bytes);
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}
// The version varies, the recorded digest does not, so a library of whichever version pairs with a
// file that holds kExtension.
std::string libraryOf(std::uint32_t version) {
    return ElfImage{.version = version, .extensionDigest = digestOf(kExtension)}.bytes();
}

// Builds one installation up step by step: files without registration, then registration, then the
// extension, then broken packages. Each verdict shows which requirement is examined before the
// next.
TEST_F(InstallationCheckTest, FullCheckStates) {
    createDatabase();
    const fs::path library = container().installedLibraryURL();
    const fs::path ppam = container().installedPpamURL();
    const std::string ppamText = ppam.string();
    const std::string v1140 = libraryOf(packedVersion(1, 14, 0));

    // Files left in the add-in folder do not make an installation.
    writeFile(library, v1140);
    writePackage(ppam, {{"docProps/app.xml", appXml(kIdentity)}});
    EXPECT_EQ(state("1.14.0"), S::notInstalled());

    registerAddin(ppam);
    // A library without its web-process extension beside it is damaged, whatever its version compared
    // with the app's: the library updates itself, with its extension, to versions the app never carried.
    const std::string extension = container().installedWebExtensionURL().string();
    // The library stays at 1.14.0, so the three app versions cover an equal, an older and a newer
    // library. All must give the same damage, which shows that the extension is examined before
    // the versions decide.
    for (const char* appVersion : {"1.14.0", "1.14.1", "1.9.0"}) {
        EXPECT_EQ(state(appVersion),
                  S::damagedInstallation(kUncheckable +
                                         "Unable to read the web extension of the add-in dynamic "
                                         "library at " +
                                         extension + ". Reason: File not found.."))
            << appVersion;
    }
    fs::create_directories(extension);
    EXPECT_EQ(state("1.14.0"),
              S::damagedInstallation(kUncheckable +
                                     "Unable to read the web extension of the add-in dynamic "
                                     "library at " +
                                     extension + ". Reason: File not found.."))
        << "a folder in the extension's place";
    // fs::remove also deletes an empty folder. It has to go before a file can take the same name.
    fs::remove(extension);
    writeFile(extension, kExtension);
    EXPECT_EQ(state("1.14.0"), S::correctVersionInstalled());
    // This text lacks the kUncheckable prefix: both identities were read successfully and simply
    // differ. The installed one is named first, the required one second.
    EXPECT_EQ(state("1.14.0", kOtherIdentity),
              S::damagedInstallation("The code identity of the installed PPAM (" + kIdentity +
                                     ") doesn't match the code identity required by the installed TFM app " +
                                     kOtherIdentity + "."));

    // Older and newer libraries are reported without opening the package, even a broken one.
    writeFile(ppam, "not an archive");
    EXPECT_EQ(state("1.14.1"), S::olderVersionInstalled("1.14.0"));
    // Versions compare by number, part by part. Compared as text, "1.9.0" would sort after
    // "1.14.0" and the library would be called older.
    EXPECT_EQ(state("1.9.0"), S::newerVersionInstalled("1.14.0"));

    // An empty property is reported like a missing one. In the "no app.xml" row a valid identity
    // sits in docProps/core.xml, which shows that no other entry is searched.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string reason;
    } packages[] = {
        {"no property",
         {{"docProps/app.xml", "<Properties><property name=\"other\">x</property></Properties>"}},
         "The XPath /*:Properties/*:property[@name='codeIdentity'] didn't return any element."},
        {"empty property",
         {{"docProps/app.xml", appXml("")}},
         "The XPath /*:Properties/*:property[@name='codeIdentity'] didn't return any element."},
        {"no app.xml",
         {{"docProps/core.xml", appXml(kIdentity)}},
         "Unable to read docProps/app.xml from the PPAM archive."},
        {"not well-formed",
         {{"docProps/app.xml", "<Properties><property"}},
         "Unable to extract docProps/app.xml from the PPAM archive. Error: Premature end of data in tag "
         "Properties "
         "line 1"},
    };
    for (const auto& package : packages) {
        writePackage(ppam, package.entries);
        EXPECT_EQ(state("1.14.0"),
                  S::damagedInstallation(kUncheckable +
                                         "Unable to read the code identity of the add-in PowerPoint "
                                         "macro-enabled file at " +
                                         ppamText + ". Reason: " + package.reason + "."))
            << package.name;
    }
}

// What an update of the library that PowerPoint was stopped in left (a transaction folder, or a finished one
// not yet removed, whatever it is) is a reason to repair: the library's next start would finish it.
TEST_F(InstallationCheckTest, AFolderLeftByAnInterruptedUpdateIsAReasonToRepair) {
    createDatabase();
    const fs::path ppam = container().installedPpamURL();
    writeFile(container().installedLibraryURL(), libraryOf(packedVersion(1, 14, 0)));
    writeFile(container().installedWebExtensionURL(), kExtension);
    writePackage(ppam, {{"docProps/app.xml", appXml(kIdentity)}});
    registerAddin(ppam);
    // Establishes that everything else is in order, so the damage reported below can come from the
    // leftover folder alone.
    ASSERT_EQ(state("1.14.0"), S::correctVersionInstalled());

    const fs::path folder = container().addinFolderURL();
    fs::create_directory(folder / ".TavitUpdateTransaction-A");
    EXPECT_EQ(state("1.14.0"), S::damagedInstallation("An interrupted update of the add-in left "
                                                      ".TavitUpdateTransaction-A in the add-in folder."));
    fs::remove(folder / ".TavitUpdateTransaction-A");
    // A symbolic link stands in for the folder here, so the entry counts by its name, whatever its
    // type.
    fs::create_directory_symlink(folder.parent_path(), folder / ".TavitUpdateFinished-B");
    // Without the leftover, app version 1.9.0 would find the 1.14.0 library newer. The leftover
    // therefore takes precedence over the version comparison.
    EXPECT_EQ(state("1.9.0"), S::damagedInstallation("An interrupted update of the add-in left "
                                                     ".TavitUpdateFinished-B in the add-in folder."));
}

TEST_F(InstallationCheckTest, TheExtensionMustBeTheOneTheLibraryWasBuiltWith) {
    createDatabase();
    registerAddin(container().installedPpamURL());
    writePackage(container().installedPpamURL(), {{"docProps/app.xml", appXml(kIdentity)}});
    const fs::path extension = container().installedWebExtensionURL();
    // Appends the wrapper's full stop, so the reasons passed in are written without one.
    const auto damaged = [&](const std::string& reason) {
        return S::damagedInstallation(kUncheckable +
                                      "Unable to read the web extension of the add-in dynamic library at " +
                                      extension.string() + ". Reason: " + reason + ".");
    };
    const std::string foreign =
        "It is not the web extension the installed add-in dynamic library was built with";
    writeFile(container().installedLibraryURL(), libraryOf(packedVersion(1, 14, 1)));

    writeFile(extension, kExtension);
    EXPECT_EQ(state("1.14.1"), S::correctVersionInstalled());
    // An update's extension carries its signature after the content it was built with.
    const platform::crypto::Ed25519KeyPair key = platform::crypto::generate_ed25519_key_pair();
    platform::codesign::sign_code(extension, key.secret_key, "OURTEAM123");
    // Proves that signing really changed the file; otherwise the next check would repeat the
    // unsigned case.
    ASSERT_NE(bytesOf(extension), kExtension);
    EXPECT_EQ(state("1.14.1"), S::correctVersionInstalled()) << "signed";

    // The file exists but is empty, so the reason is a foreign extension and not "File not found."
    writeFile(extension, "");
    EXPECT_EQ(state("1.14.1"), damaged(foreign)) << "emptied";
    // Extra bytes at the end are tolerated as a signature, as above, but not as plain content:
    // these become part of what is compared with the digest.
    writeFile(extension, kExtension + " of another build");
    EXPECT_EQ(state("1.14.1"), damaged(foreign)) << "another build's";
    // The installed library updated itself past the app (or is older than it): its pair is checked alike.
    EXPECT_EQ(state("1.14.0"), damaged(foreign)) << "another build's, beside a newer library";
    EXPECT_EQ(state("1.15.0"), damaged(foreign)) << "another build's, beside an older library";
    // Keeps the bytes 0x7f, "ELF" and a space, so the file still begins like the right one, yet
    // its digest differs.
    writeFile(extension, kExtension.substr(0, 5));
    EXPECT_EQ(state("1.14.1"), damaged(foreign)) << "cut short";

    // A library that records no extension cannot vouch for any.
    writeFile(extension, kExtension);
    // The extension on disk is the right one again, so the verdict rests entirely on the digest
    // missing from the library.
    writeFile(container().installedLibraryURL(),
              ElfImage{.version = packedVersion(1, 14, 1), .extensionDigest = {}}.bytes());
    EXPECT_EQ(state("1.14.1"), damaged("The add-in dynamic library does not name its web extension"));
}

// Uses the libraries and extensions from the build instead of fixtures, so it fails if the build
// stops recording the extension's digest in the library or gives it a version other than
// kAddinMarketingVersion.
TEST_F(InstallationCheckTest, TheBuiltLibraryNamesTheExtensionBuiltBesideIt) {
    createDatabase();
    registerAddin(container().installedPpamURL());
    writePackage(container().installedPpamURL(), {{"docProps/app.xml", appXml(kIdentity)}});
    // copy_file creates no folders, so the destination has to exist beforehand.
    fs::create_directories(container().installedWebExtensionURL().parent_path());
    fs::copy_file(TAVIT_ADDIN_LIBRARY_PATH, container().installedLibraryURL());
    fs::copy_file(TAVIT_ADDIN_WEB_EXTENSION_PATH, container().installedWebExtensionURL());
    EXPECT_EQ(state(std::string(config::kAddinMarketingVersion)), S::correctVersionInstalled());
    // The next build's extension is another file, which this library does not take for its own.
    fs::copy_file(TAVIT_NEXT_ADDIN_WEB_EXTENSION_PATH, container().installedWebExtensionURL(),
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(state(std::string(config::kAddinMarketingVersion)).kind(),
              InstallationState::Case::damagedInstallation);

    // The next build's library, newer than this app's, installed by its own update: with its own
    // extension it is a newer version; beside this build's extension (an update cut short between its
    // moves) it is damaged.
    fs::copy_file(TAVIT_NEXT_ADDIN_LIBRARY_PATH, container().installedLibraryURL(),
                  fs::copy_options::overwrite_existing);
    const InstallationState updated = state(std::string(config::kAddinMarketingVersion));
    // Just the kind is compared, which keeps the next build's version number out of the test.
    EXPECT_EQ(updated.kind(), InstallationState::Case::newerVersionInstalled);
    fs::copy_file(TAVIT_ADDIN_WEB_EXTENSION_PATH, container().installedWebExtensionURL(),
                  fs::copy_options::overwrite_existing);
    // The library is still the newer one; a mismatched pair outweighs that and is reported as
    // damage.
    EXPECT_EQ(state(std::string(config::kAddinMarketingVersion)),
              S::damagedInstallation(kUncheckable +
                                     "Unable to read the web extension of the add-in dynamic library at " +
                                     container().installedWebExtensionURL().string() +
                                     ". Reason: It is not the web extension the installed add-in dynamic "
                                     "library was built with."));
}

// The reader takes one block of the entry and parses that. An entry longer than the block is cut
// and fails as XML, even when the identity lies well before the cut.
TEST_F(InstallationCheckTest, PackageIdentityIsReadFromTheFirst16KiBWithItsCrcChecked) {
    const fs::path ppam = home() / "TavitAddin.ppam";
    // Folds success and failure into one string so both compare alike. On failure it also verifies
    // that the error names the kind and the path.
    const auto reason = [&](const fs::path& path) {
        const IdentityResult identity = InstallationCheck::readPpamCodeIdentity(path);
        if (identity)
            return "identity " + *identity;
        EXPECT_EQ(identity.error().kind(), CheckInstallationError::Kind::unableToReadPpamCodeIdentity);
        EXPECT_EQ(identity.error().path(), path.string());
        return identity.error().reason();
    };

    // The identity stands at the start; the rest of the entry is only padding, yet it is not read.
    const std::string large = appXml(kIdentity, 20000);
    ASSERT_GT(large.size(), InstallationCheck::kExtractionBlockSize);
    writePackage(ppam, {{"docProps/app.xml", large}});
    EXPECT_THAT(
        reason(ppam),
        StartsWith("Unable to extract docProps/app.xml from the PPAM archive. Error: Premature end of data"));
    writePackage(ppam,
                 {{"docProps/app.xml", appXml(kIdentity, InstallationCheck::kExtractionBlockSize - 400)}});
    // Markup and identity take 325 bytes and the padding is the block size less 400, so the whole
    // entry ends 75 bytes before the limit and parses.
    EXPECT_EQ(reason(ppam), "identity " + kIdentity);

    std::string damaged = bytesOf(ppam);
    // Changes the first character of the stored identity but not the recorded checksum. The XML
    // stays well-formed, so without the CRC check a wrong identity would be returned as valid.
    damaged[damaged.find(kIdentity)] = 'b';
    writeFile(ppam, damaged);
    EXPECT_EQ(reason(ppam), "Unable to extract docProps/app.xml from the PPAM archive. Error: CRC error");

    writeFile(ppam, "PK but no archive");
    EXPECT_EQ(reason(ppam), "Unable to process PPAM as archive.");
    EXPECT_EQ(reason(home() / "missing.ppam"), "File not found.");
}

// A valid package lies at the usual place as a decoy while the registration points elsewhere. The
// first verdict must complain about the registered path, and writing a package there must be
// enough to correct it.
TEST_F(InstallationCheckTest, TheRegisteredPathIsTheOneExamined) {
    createDatabase();
    const fs::path elsewhere = home() / "Elsewhere" / "TavitAddin.ppam";
    registerAddin(elsewhere);
    writeFile(container().installedLibraryURL(), libraryOf(packedVersion(1, 14, 1)));
    writeFile(container().installedWebExtensionURL(), kExtension);
    writePackage(container().installedPpamURL(), {{"docProps/app.xml", appXml(kIdentity)}});

    EXPECT_EQ(state("1.14.1"),
              S::damagedInstallation(
                  kUncheckable +
                  "Unable to read the code identity of the add-in PowerPoint macro-enabled file at " +
                  elsewhere.string() + ". Reason: File not found.."));
    writePackage(elsewhere, {{"docProps/app.xml", appXml(kIdentity)}});
    EXPECT_EQ(state("1.14.1"), S::correctVersionInstalled());
}

TEST_F(InstallationCheckTest, LibraryFailuresAreDamagedAndOnlyRegistryAccessFails) {
    // Without a database the outcome is an error, not a state: nothing can be said about the
    // installation.
    EXPECT_EQ(run(check(), "1.14.1").error,
              CheckInstallationError::Kind::powerpointNotInstalledOrNeverLaunched);

    createDatabase();
    registerAddin(container().installedPpamURL());
    const std::string library = container().installedLibraryURL().string();
    // Library and extension are both missing here, and the library is the one reported, so its
    // version is read before the extension is examined.
    EXPECT_EQ(state("1.14.1"),
              S::damagedInstallation(kUncheckable +
                                     "Unable to read the version of the add-in dynamic library file at " +
                                     library + ". Reason: File not found.."));
    writeFile(library, ThinImage{.fileType = 2}.bytes());
    EXPECT_EQ(state("1.14.1"),
              S::damagedInstallation(kUncheckable +
                                     "Unable to read the version of the add-in dynamic library file at " +
                                     library + ". Reason: DylibUtil_getVersion returned -1.."));

    // Returns an errno for whatever path it is asked about. The database and registration are
    // still in place, so the refusal alone turns the outcome from a damaged state into an error.
    const AccessCheck refused = [](const fs::path&, int) { return EACCES; };
    EXPECT_EQ(run(check(refused), "1.14.1").error,
              CheckInstallationError::Kind::permissionDeniedToPowerpointContainer);
}

TEST_F(InstallationCheckTest, LibraryReadsReturnWhatTheyFailedOn) {
    // One object is used before and after the files are written, and its answers change, so it has
    // to read the disk at each call. No database exists either: these two reads don't depend on
    // the registration.
    const InstallationCheck installed = check();
    const std::string library = container().installedLibraryURL().string();
    const std::string extension = container().installedWebExtensionURL().string();
    const DylibVersionResult noLibrary = installed.getInstalledDylibVersion();
    // Stops the test if the read succeeded, because error() below is meaningful just for a failed
    // result.
    ASSERT_FALSE(noLibrary);
    EXPECT_EQ(noLibrary.error().kind(), CheckInstallationError::Kind::unableToReadDylibVersion);
    EXPECT_EQ(noLibrary.error().path(), library);
    // The bare reason ends in one full stop; the second one seen in the damaged states is added
    // when the error is wrapped.
    EXPECT_EQ(noLibrary.error().reason(), "File not found.");
    const WebExtensionResult noExtension = installed.checkInstalledWebExtension();
    ASSERT_FALSE(noExtension);
    EXPECT_EQ(noExtension.error().kind(), CheckInstallationError::Kind::unableToReadWebExtension);
    EXPECT_EQ(noExtension.error().path(), extension);
    EXPECT_EQ(noExtension.error().reason(), "File not found.");

    writeFile(library, libraryOf(packedVersion(1, 14, 2)));
    writeFile(extension, kExtension);
    const DylibVersionResult version = installed.getInstalledDylibVersion();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->description(), "1.14.2");
    EXPECT_TRUE(installed.checkInstalledWebExtension());
}

TEST_F(InstallationCheckTest, QuickStateComesFromTheRememberedVersionOnly) {
    // Nothing on disk is looked at: no database, no files.
    EXPECT_EQ(check().quickInstallationState("1.14.1"), S::notInstalled());
    const struct {
        const char* stored;
        InstallationState expected;
    } cases[] = {
        {"1.14.1", S::correctVersionInstalled()},
        {"1.13.0", S::olderVersionInstalled("1.13.0")},
        {"1.20.0", S::newerVersionInstalled("1.20.0")},
    };
    for (const auto& c : cases) {
        // Stored through a separate defaults object, then read by a check created afterwards.
        // Against app version 1.14.1, a remembered 1.13.0 is older and 1.20.0 newer, and the state
        // carries the remembered version.
        ASSERT_TRUE(defaults().set(InstallationCheck::kInstalledVersionKey, c.stored));
        EXPECT_EQ(check().quickInstallationState("1.14.1"), c.expected) << c.stored;
    }
}

TEST_F(InstallationCheckTest, InstalledAppStateComesFromItsBundleVersion) {
    const fs::path plist = container().installedAppURL() / "Contents" / "Info.plist";
    const auto info = [](const std::string& entries) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
    };
    EXPECT_EQ(check().isSameAppVersionInstalled("1.14.1"), S::notInstalled());
    // A bundle with a build number alone counts as damaged: CFBundleVersion is not accepted in
    // place of the short version string.
    writeFile(plist, info("<key>CFBundleVersion</key><string>3967</string>"));
    EXPECT_EQ(check().isSameAppVersionInstalled("1.14.1"),
              S::damagedInstallation("Installed TFM bundle doesn't contain the version information."));
    writeFile(plist, info("<key>CFBundleShortVersionString</key><string>1.9.0</string>"));
    // The installed 1.9.0 stays the same while the app's version changes: older than 1.14.1, equal
    // to 1.9.0, newer than 1.8.9. The first again needs a comparison by number, since as text
    // "1.9.0" sorts after "1.14.1".
    EXPECT_EQ(check().isSameAppVersionInstalled("1.14.1"), S::olderVersionInstalled("1.9.0"));
    EXPECT_EQ(check().isSameAppVersionInstalled("1.9.0"), S::correctVersionInstalled());
    EXPECT_EQ(check().isSameAppVersionInstalled("1.8.9"), S::newerVersionInstalled("1.9.0"));
}

}  // namespace
}  // namespace tavit::app::utils
