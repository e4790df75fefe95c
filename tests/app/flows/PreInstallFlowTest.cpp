/*
 * Runs the pre-install flow against real folders in a temporary directory and checks what it
 * leaves behind: the installed bundle, the view shown, the log, and the recorded open and quit
 * calls. The fixture supplies the flow's dependencies and records their effects in its own fields,
 * so a test sets those fields, builds a flow with makeFlow, passes it to run and then reads the
 * results. Coroutines run on a manually driven loop, so nothing waits on a timer: each run until
 * idle takes the flow to its next stop. Where the flow stops at an error view, the test presses
 * the button by spawning its action and drains the loop again.
 */
#include "tavit/app/flows/PreInstallFlow.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "../support/PkexecStandIn.h"
#include "../support/SecondLanguage.h"
#include "tavit/app/privileged/ExecuteWithPrivileges.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/files/ExtendedAttributes.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/LoggingSystem.h"

namespace tavit::app::flows {
namespace {

namespace fs = std::filesystem;
using authorization::AuthorizationError;
using authorization::AuthorizationRef;
using authorization::AuthorizationRights;
using authorization::CommandOutputHandle;
using shell::AppState;
using shell::RunType;
using utils::InstallationState;

// The handler is built and the logging system bootstrapped on the first call only, since a
// function-local static is initialised once. Every logger gets this same handler whatever its
// label, so records from different tests in one process pile up in it; firstRecord_ marks where
// the current test begins.
const std::shared_ptr<platform::log::CaptureLogHandler>& capture() {
    static const auto handler = [] {
        auto made = std::make_shared<platform::log::CaptureLogHandler>();
        platform::log::LoggingSystem::bootstrap([made](const std::string&) { return made; });
        return made;
    }();
    return handler;
}

// Runs the privileged shell as the user and records each command line; after a copy it may mark the copied
// items with the quarantine, as a copy that carried the attributes along would.
class ScriptedAuthorization final : public authorization::Authorization {
  public:
    AuthorizationRef create(const std::set<std::string>& paths,
                            const std::optional<std::string>& prompt) override {
        // Counted before the refusal check, so a refused request is included, while requested,
        // prompt and lastCreated keep their earlier values in that case.
        ++creations;
        if (refuse) {
            throw AuthorizationError(AuthorizationError::Case::copyRights, 125);
        }
        requested = paths;
        this->prompt = prompt;
        auto rights = std::make_shared<const AuthorizationRights>(AuthorizationRights{paths, prompt});
        // Held weakly so that the test double doesn't keep the rights alive itself; the pointer
        // expires as soon as the last outside owner lets go.
        lastCreated = rights;
        return rights;
    }

    int creations = 0;
    bool refuse = false;
    std::function<void()> afterCopy;
    std::set<std::string> requested;
    std::optional<std::string> prompt;
    std::vector<std::string> commandLines;
    std::weak_ptr<const AuthorizationRights> lastCreated;

  protected:
    CommandOutputHandle executeAuthorized(const AuthorizationRights&, const std::string& path,
                                          const std::vector<std::string>& arguments) override {
        // The shell is called with an option first and the command text second, so index 1 is the
        // text. It is recorded before it runs, and at() throws if the call has fewer than two
        // arguments.
        commandLines.push_back(arguments.at(1));
        std::vector<std::string> argv{path};
        if (afterCopy && arguments.at(1).rfind("/bin/cp ", 0) == 0) {
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            CommandOutputHandle copy = authorization::spawnWithOutputPipe(argv);
            char buffer[256];
            while (::read(copy.fd(), buffer, sizeof buffer) > 0) {
            }
            copy.wait();
            afterCopy();
            return authorization::spawnWithOutputPipe({path, "-c", "printf '\\n0\\n'"});
        }
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The shell really runs, so rm and cp act on the temporary folders and a test can check
        // file contents as well as the command text.
        return authorization::spawnWithOutputPipe(argv);
    }
};

// The file manager over the real files; the system's copy carries the quarantine attribute along, and an
// item may be made unremovable for the user.
class TestFileManager final : public platform::files::FileManager {
  public:
    platform::files::FileResult<void> copy_item(const fs::path& from, const fs::path& to) override {
        // A failed copy is handed back unchanged and nothing is marked. After a successful one
        // both the bundle folder and a file inside it get the attribute, which lets a test tell
        // whether the flow clears just the folder or goes deeper.
        if (platform::files::FileResult<void> copied = FileManager::copy_item(from, to); !copied)
            return copied;
        platform::files::write_extended_attribute(to, PreInstallFlow::kQuarantineAttributeOnDisk, "0081;q")
            .value();
        platform::files::write_extended_attribute(to / "Contents" / "Info.plist",
                                                  PreInstallFlow::kQuarantineAttributeOnDisk, "0081;q")
            .value();
        return {};
    }
    platform::files::FileResult<void> remove_item(const fs::path& path) override {
        // Fails before the disk is touched, so the old bundle stays whole. The flag affects only
        // this class: a removal by the privileged shell doesn't pass through here and still works
        // while it is set.
        if (refuseRemoval)
            return platform::fail(platform::files::FileError(
                "remove", path, std::make_error_code(std::errc::permission_denied)));
        return FileManager::remove_item(path);
    }
    bool refuseRemoval = false;
};

// A free coroutine that takes a pointer keeps that pointer in its own frame. If the capturing
// lambda in makeFlow were itself the coroutine, its body would depend on the lambda object still
// existing when it resumes.
platform::async::Task<void> quitRecorder(int* quits) {
    ++*quits;
    co_return;
}

// The path is taken by value so that the coroutine frame owns it, even if the body runs after the
// caller's copy is gone.
platform::async::Task<void> openRecorder(std::vector<std::pair<RunType, fs::path>>* opened, RunType runType,
                                         fs::path path) {
    opened->emplace_back(runType, path);
    co_return;
}

// Holds the doubles, the loop and the recorded results for one test. Its defaults describe an
// outdated installation with PowerPoint present, which is the case that leads to a copy; tests
// change single fields from there.
class PreInstallFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavit-preinstall-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer and not a
        // literal. Each test gets a folder of its own.
        root_ = ::mkdtemp(pattern.data());
        // A quote in the path: the privileged commands must still name exactly these folders.
        source_ = root_ / "Volumes" / "Tavit's Disk" / "Tavit.app";
        destination_ = root_ / "Applications" / "Tavit.app";
        fs::create_directories(source_ / "Contents");
        // The two bundles differ only in this text, so reading the destination's Info.plist later
        // tells whether it was replaced ("new") or left alone ("old").
        std::ofstream(source_ / "Contents" / "Info.plist") << "new";
        fs::create_directories(destination_ / "Contents");
        std::ofstream(destination_ / "Contents" / "Info.plist") << "old";
        // Records from here on belong to this test; logged() starts its search at this index.
        firstRecord_ = capture()->records().size();
    }
    void TearDown() override {
        // Work still queued gets to finish while the loop, the scope and the folders exist.
        // Deleting the folders comes last for the same reason.
        loop_.run_until_idle();
        loop_.close();
        scope_.close();
        fs::remove_all(root_);
    }

    // Builds a flow without starting it. Without an argument it uses the scripted back end; a
    // caller that passes its own must keep it alive for as long as the flow may use it. The
    // lambdas capture the fixture and read installed and powerPointInstalled when called, so those
    // can be set up to the moment the flow asks.
    std::shared_ptr<PreInstallFlow> makeFlow(authorization::Authorization* backEnd = nullptr) {
        PreInstallFlow::Dependencies deps{
            .main = loop_,
            .scope = scope_,
            .fileManager = files_,
            .authorization =
                backEnd != nullptr ? *backEnd : static_cast<authorization::Authorization&>(authorization_),
            .texts = texts_,
            .sourceAppPath = source_,
            .installedAppPath = destination_,
            .isSameAppVersionInstalled =
                [this](const std::string& version) {
                    askedVersion = version;
                    return installed;
                },
            .isPowerPointInstalled = [this] { return powerPointInstalled; },
            .openInstalledApp =
                [this](RunType runType, fs::path path) {
                    return openRecorder(&opened, runType, std::move(path));
                },
        };
        return std::make_shared<PreInstallFlow>(
            appState_, shell::BuildInfo(3967, "1.14.1", "id", "main", "abc"), std::move(deps),
            PreInstallFlow::Optional{
                .quitApp = [this] { return quitRecorder(&quits); },
                .crashReporter = nullptr,
                .trace = &trace_,
            });
    }

    // The flow lives as long as the test, as the delegate keeps the flow of its run.
    void run(const std::shared_ptr<PreInstallFlow>& flow) {
        flows_.push_back(flow);
        // Spawning and draining together make this call synchronous for the test: on return the
        // flow has either handed over or stopped at a view, and the results can be read at once.
        scope_.spawn(loop_, flow->start());
        loop_.run_until_idle();
    }

    // Null when the active view is of another kind. The pointer leads into the state's current
    // view, so it must be fetched again after anything that may replace the view, such as a
    // pressed button.
    const AppState::Error* errorView() const {
        return std::get_if<AppState::Error>(&appState_->activeView());
    }
    // A missing file and an empty one both give an empty string, so comparisons with "old" or
    // "new" fail in either case.
    std::string contents(const fs::path& path) const {
        std::ostringstream out;
        out << std::ifstream(path).rdbuf();
        return out.str();
    }
    // Matches the exact level and only the start of the message, so a test can leave out the
    // variable tail, for instance the system's error text after "ERROR=".
    bool logged(platform::log::Level level, const std::string& prefix) const {
        const auto records = capture()->records();
        for (std::size_t i = firstRecord_; i < records.size(); ++i) {
            if (records[i].level == level && records[i].message.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    fs::path root_;
    fs::path source_;
    fs::path destination_;
    std::shared_ptr<AppState> appState_ = std::make_shared<AppState>(nullptr, AppState::loadingView());
    TestFileManager files_;
    ScriptedAuthorization authorization_;
    // The texts the flows are made with: English unless a test loads another table.
    ui::Texts texts_ = ui::Texts::english();
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"pre-install test"};
    std::ostringstream trace_;
    std::size_t firstRecord_ = 0;
    // Declared after the loop, the scope and the doubles, so the flows are destroyed before them,
    // as members go in reverse order of declaration.
    std::vector<std::shared_ptr<PreInstallFlow>> flows_;

    InstallationState installed = InstallationState::olderVersionInstalled("1.13.0");
    bool powerPointInstalled = true;
    // Stays empty until the flow asks for the installed version, so a comparison also proves that
    // the question was put.
    std::optional<std::string> askedVersion;
    std::vector<std::pair<RunType, fs::path>> opened;
    int quits = 0;
};

// The untouched "old" text and the zero count of authorization requests show that neither a plain
// nor a privileged copy took place, although the app is still opened and the flow quits.
TEST_F(PreInstallFlowTest, TheSameVersionInstalledHandsOverToTheStandardRunWithoutCopying) {
    installed = InstallationState::correctVersionInstalled();
    run(makeFlow());
    EXPECT_EQ(askedVersion, "1.14.1");
    EXPECT_EQ(opened, (std::vector<std::pair<RunType, fs::path>>{{RunType::standard, destination_}}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(contents(destination_ / "Contents" / "Info.plist"), "old");
    EXPECT_EQ(authorization_.creations, 0);
    EXPECT_TRUE(
        logged(platform::log::Level::info,
               "Switching from the pre-install flow to the standard flow: The same version of the app is "
               "already installed."));
}

TEST_F(PreInstallFlowTest, AnOlderCopyIsReplacedAndOnlyTheBundleFolderLosesItsQuarantine) {
    run(makeFlow());
    EXPECT_EQ(contents(destination_ / "Contents" / "Info.plist"), "new");
    EXPECT_EQ(
        platform::files::read_extended_attribute(destination_, PreInstallFlow::kQuarantineAttributeOnDisk)
            .value(),
        std::nullopt);
    // The copy double marked this inner file too, and its value survives, so the plain path clears
    // the attribute on the bundle folder alone.
    EXPECT_EQ(platform::files::read_extended_attribute(destination_ / "Contents" / "Info.plist",
                                                       PreInstallFlow::kQuarantineAttributeOnDisk)
                  .value(),
              "0081;q");
    EXPECT_EQ(opened, (std::vector<std::pair<RunType, fs::path>>{{RunType::install, destination_}}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(authorization_.creations, 0);
    // The waiting view is still showing after the hand-over; success puts no further view in its
    // place.
    EXPECT_EQ(AppState::ActiveView(AppState::Wait{"Installing Tavit", "Please wait..."}),
              appState_->activeView());
}

TEST_F(PreInstallFlowTest, AFailedPlainCopyAsksForTheAdminAndContinuePressedTwiceResumesOnce) {
    // The refused removal is what makes the plain replacement fail and brings up the request for
    // the administrator.
    files_.refuseRemoval = true;
    authorization_.afterCopy = [this] {
        for (const fs::path& item : {destination_, destination_ / "Contents" / "Info.plist"}) {
            platform::files::write_extended_attribute(item, PreInstallFlow::kQuarantineAttributeOnDisk, "q")
                .value();
        }
    };
    const auto flow = makeFlow();
    run(flow);

    const AppState::Error* error = errorView();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title, "Admin permission required");
    EXPECT_EQ(error->suggestion, "To complete the installation, you may need to contact your IT support.");
    // The message shows file URLs: the space in "Tavit's Disk" becomes %20, the apostrophe stays
    // as it is, and each folder ends in a slash. The shell commands below quote the same path
    // quite differently.
    const std::string m1 = "Unable to copy file from file://" + root_.string() +
                           "/Volumes/Tavit's%20Disk/Tavit.app/ to file://" + root_.string() +
                           "/Applications/Tavit.app/. Asking user for elevated privileges.";
    // The view writes "ERROR:" with two spaces after it where the log writes "ERROR=", so the
    // shared text m1 is checked with a different ending in each.
    EXPECT_EQ(error->details.rfind(m1 + " ERROR:  ", 0), 0u) << error->details;
    ASSERT_TRUE(error->actionButton.has_value());
    EXPECT_EQ(error->actionButton->title, "Continue");
    EXPECT_EQ(error->actionButton->style, shell::AppButtonStyle::secondary);
    EXPECT_TRUE(logged(platform::log::Level::warning, m1 + " ERROR="));
    // Nothing is requested until the user presses Continue; showing the error view alone must not
    // bring up a password prompt.
    EXPECT_EQ(authorization_.creations, 0);

    // Copied out of the view, because the first press may replace the view that owns the button.
    const auto action = error->actionButton->action;
    // Both presses are spawned before the loop is drained, so the second one arrives before the
    // first has run to its end. The single request, two commands and one quit below show that it
    // has no effect.
    scope_.spawn(loop_, action());
    scope_.spawn(loop_, action());
    loop_.run_until_idle();

    EXPECT_EQ(authorization_.creations, 1);
    EXPECT_EQ(authorization_.requested, (std::set<std::string>{"/bin/sh", "/bin/cp", "/bin/rm"}));
    EXPECT_EQ(authorization_.prompt, "Tavit wants to install the add-in to PowerPoint.");
    // Inside single quotes a shell can't escape an apostrophe, so the string is closed, a
    // double-quoted apostrophe is added and the string is opened again: Tavit's becomes
    // Tavit'"'"'s.
    const std::string quotedSource = "'" + root_.string() + "/Volumes/Tavit'\"'\"'s Disk/Tavit.app'";
    const std::string quotedDestination = "'" + destination_.string() + "'";
    // Each command runs in a subshell whose status follows on a line of its own.
    ASSERT_EQ(authorization_.commandLines.size(), 2u);
    EXPECT_TRUE(
        authorization_.commandLines[0].starts_with("(/bin/rm -R " + quotedDestination + "\n) 2>&1 ; "))
        << authorization_.commandLines[0];
    EXPECT_TRUE(authorization_.commandLines[1].starts_with("(/bin/cp -R " + quotedSource + " " +
                                                           quotedDestination + "\n) 2>&1 ; "))
        << authorization_.commandLines[1];
    // The commands really ran on the quoted paths, and every copied item lost its quarantine.
    EXPECT_EQ(contents(destination_ / "Contents" / "Info.plist"), "new");
    for (const fs::path& item : {destination_, destination_ / "Contents" / "Info.plist"}) {
        EXPECT_EQ(platform::files::read_extended_attribute(item, PreInstallFlow::kQuarantineAttributeOnDisk)
                      .value(),
                  std::nullopt);
    }
    EXPECT_FALSE(logged(platform::log::Level::warning,
                        "Pre-install flow: Failed to remove the quarantine attribute."));
    EXPECT_EQ(opened, (std::vector<std::pair<RunType, fs::path>>{{RunType::install, destination_}}));
    EXPECT_EQ(quits, 1);
    // Released on the hand-over, while the flow lives on.
    EXPECT_EQ(flow->adminAuthorization(), nullptr);
    // An expired weak pointer proves that no owner is left anywhere, which is more than the flow's
    // own accessor returning null can show.
    EXPECT_TRUE(authorization_.lastCreated.expired());
}

TEST_F(PreInstallFlowTest, EachStopLeavesItsErrorViewAndStartsNothing) {
    // The first case allows removal, so a plain copy could succeed; the "old" text afterwards
    // shows that the PowerPoint check stops the flow before copying. The second fails the plain
    // copy and then the password request.
    const struct {
        const char* name;
        bool powerPoint;
        bool refuseRemoval;
        bool refusePassword;
        std::string title;
        std::optional<std::string> button;
    } cases[] = {
        {"no PowerPoint", false, false, false, "PowerPoint not installed", "Close"},
        {"password refused", true, true, true, "Admin permission required", "Close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        powerPointInstalled = c.powerPoint;
        files_.refuseRemoval = c.refuseRemoval;
        authorization_.refuse = c.refusePassword;
        run(makeFlow());
        // Only the second case stops at a Continue button and needs this press. Both of its stops
        // have the same title, so the button's title is what tells them apart.
        if (const AppState::Error* admin = errorView();
            admin != nullptr && admin->actionButton && admin->actionButton->title == "Continue") {
            scope_.spawn(loop_, admin->actionButton->action());
            loop_.run_until_idle();
        }
        // Fetched afresh, since the press may have replaced the view read above.
        const AppState::Error* error = errorView();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->title, c.title);
        ASSERT_TRUE(error->actionButton.has_value());
        EXPECT_EQ(error->actionButton->title, c.button);
        // The fixture isn't reset between cases, so this and the quit count cover all cases run so
        // far.
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(contents(destination_ / "Contents" / "Info.plist"), "old");
    }
    // Checked after the loop because the records of both cases are searched together: this message
    // belongs to the first case, the next two to the second.
    EXPECT_TRUE(logged(platform::log::Level::warning,
                       "Unable to continue the pre-install flow: PowerPoint is not installed."));
    EXPECT_TRUE(logged(platform::log::Level::error, "Request for elevating privileges failed. ERROR="));
    EXPECT_TRUE(logged(platform::log::Level::warning,
                       "Unable to continue the pre-install flow: Failed to copy the app."));
}

// The flow's screens come from the bundle's table of the user's language.
TEST_F(PreInstallFlowTest, AGermanTableChangesTheFlowsTexts) {
    // The table has to be in place before makeFlow, which passes the texts on to the flow.
    texts_ = testing::loadGermanTable(root_);
    files_.refuseRemoval = true;
    authorization_.refuse = true;
    run(makeFlow());
    const AppState::Error* admin = errorView();
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->title, "Administratorrechte erforderlich");
    ASSERT_TRUE(admin->actionButton.has_value());
    EXPECT_EQ(admin->actionButton->title, "Fortfahren");
    // Not in the table: the English key.
    EXPECT_EQ(admin->suggestion, "To complete the installation, you may need to contact your IT support.");
    scope_.spawn(loop_, admin->actionButton->action());
    loop_.run_until_idle();
    ASSERT_NE(errorView(), nullptr);
    ASSERT_TRUE(errorView()->actionButton.has_value());
    EXPECT_EQ(errorView()->actionButton->title, "Schließen");

    // Removal is still refused at this point, yet the view is the one about PowerPoint, so that
    // check comes before the copy here too.
    powerPointInstalled = false;
    run(makeFlow());
    ASSERT_NE(errorView(), nullptr);
    EXPECT_EQ(errorView()->title, "PowerPoint ist nicht installiert");
    EXPECT_EQ(errorView()->suggestion,
              "PowerPoint wurde nicht gefunden. Bitte installieren Sie es und installieren Sie Tavit dann "
              "erneut.");
}

// The administrator path through pkexec itself: the stand-in answers as pkexec does (this machine runs no
// system bus for a polkit authority), and the machine's own pkexec refuses for want of one.
TEST_F(PreInstallFlowTest, TheAdministratorPathThroughPkexecCopiesWhenAllowedAndStopsWhenRefused) {
    const auto standIn = testing::PkexecStandIn::write(root_);
    const struct {
        const char* name;
        std::string pkexec;
        std::optional<std::string> rule;
        bool copied;
    } cases[] = {
        {"allowed", standIn.program.string(), "allow", true},
        {"dismissed", standIn.program.string(), "dismiss", false},
        {"not authorised", standIn.program.string(), "deny", false},
        {"the system's pkexec", authorization::PkexecAuthorization::kDefaultPath, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The real program is tried only if it can be executed and no system bus socket exists;
        // otherwise the case is skipped without failing the test.
        if (c.pkexec == authorization::PkexecAuthorization::kDefaultPath &&
            (::access(c.pkexec.c_str(), X_OK) != 0 || fs::exists("/run/dbus/system_bus_socket"))) {
            continue;  // not installed, or an authority would let the root test runner through
        }
        // The allowed case leaves "new" behind, so the text is put back before each case;
        // otherwise the refused ones couldn't show that nothing was copied.
        std::ofstream(destination_ / "Contents" / "Info.plist") << "old";
        if (c.rule) {
            standIn.answer(*c.rule);
        }
        // Lives for one iteration, while flows_ keeps the flow until the test ends, so all work
        // that uses this back end has to finish in the two drains below.
        authorization::PkexecAuthorization pkexec(c.pkexec);
        files_.refuseRemoval = true;
        // The allowed case adds an entry, which would make the emptiness check of the refused
        // cases fail.
        opened.clear();
        run(makeFlow(&pkexec));
        const AppState::Error* admin = errorView();
        ASSERT_NE(admin, nullptr);
        ASSERT_TRUE(admin->actionButton.has_value());
        scope_.spawn(loop_, admin->actionButton->action());
        loop_.run_until_idle();

        if (c.copied) {
            EXPECT_EQ(contents(destination_ / "Contents" / "Info.plist"), "new");
            EXPECT_EQ(opened.size(), 1u);
        } else {
            const AppState::Error* error = errorView();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->title, "Admin permission required");
            ASSERT_TRUE(error->actionButton.has_value());
            // The title is the same as at the first stop, so the change from Continue to Close is
            // the sign that the refusal was handled.
            EXPECT_EQ(error->actionButton->title, "Close");
            EXPECT_EQ(contents(destination_ / "Contents" / "Info.plist"), "old");
            EXPECT_TRUE(opened.empty());
        }
    }
}

}  // namespace
}  // namespace tavit::app::flows
