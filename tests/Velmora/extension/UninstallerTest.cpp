/*
 * Tests for the Uninstaller, which waits for the camera extension's deactivation to reach a
 * decision, deletes the product's files under a user's home, and leads the user through
 * confirming, removing, notices, trashing and quitting. The fixture joins gtest to the extension
 * test bed, whose fake system extension service plays scripted answers while a fake clock is
 * driven by run(). Each test builds Options that point every data root into a sandboxed home and
 * swap trashing and quitting for recorders. Disk state is then checked by listing what survives
 * under that home.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/extension/Uninstaller.h"
#include "VelmoraShared/AppFlavor.h"
#include "tests/Velmora/support/ExtensionTestBed.h"
#include "tests/support/ChildProcess.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = Uninstaller::ExtensionOutcome;
using Phase = Uninstaller::Phase;
using Step = FakeSystemExtensionService::Step;
using Kind = SystemExtensionRequestKind;

using Fake = FakeSystemExtensionService;

// A step that ends the fake request with the given result, such as completed or
// willCompleteAfterReboot.
Step finish(SystemExtensionResult result) {
    return Fake::Finish{result};
}
// A step that ends the fake request with an error of the given code; the message shows up in
// notices, as in "Failed: stuck" below.
Step fail(SystemExtensionErrorCode code, std::string message = "refused") {
    return Fake::Fail{Fake::error(code, std::move(message))};
}
// A step that asks for user approval and then leaves the request open, so only the timeout can
// decide it.
Step approval() {
    return Fake::Approval{};
}

// Creates any missing parent folders and then writes the text, replacing a file that is already
// there; the file is written when the temporary stream is destroyed at the end of the statement.
void touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Each test gets a fresh installer and an empty home folder, plus records of every trash request
// and quit call made through the options.
class UninstallerTest : public testing::Test, public test::ExtensionTestBed {
protected:
    UninstallerTest() {
        makeInstaller();
        home_ = test::sandbox() / "user";
        fs::create_directories(home_);
    }

    // Every root sits under the sandboxed home, so removal never reaches the real user's files.
    // Trashing only records the path and reports success, so a bundle is never moved on disk.
    Uninstaller::Options options() {
        Uninstaller::Options o;
        o.home = home_;
        o.dataHome = home_ / ".local/share";
        o.configHome = home_ / ".config";
        o.cacheHome = home_ / ".cache";
        o.stateHome = home_ / ".local/state";
        o.bundleRoot = home_ / "Applications/Velmora";
        o.bundleIdentifier = "com.qelvarn.velmora";
        o.appGroupIdentifier = "K8D2MX5RQW.com.qelvarn.velmora";
        o.moveToTrash = [this](const fs::path& path) {
            trashed_.push_back(path);
            return true;
        };
        o.quit = [this] { ++quits_; };
        return o;
    }

    // Everything the product keeps, and beside it things that are not ours.
    void populate(const Uninstaller::Options& o) {
        touch(o.configHome / "velmora/com.qelvarn.velmora.json", "{\"pipHidden\":true}");
        touch(o.configHome / "velmora/K8D2MX5RQW.com.qelvarn.velmora.json", "{}");
        touch(o.configHome / "autostart/com.qelvarn.velmora.desktop");
        touch(o.dataHome / "group-containers/K8D2MX5RQW.com.qelvarn.velmora/clips/a.mov");
        touch(o.dataHome / "group-containers/K8D2MX5RQW.com.qelvarn.velmora/state.json");
        touch(o.cacheHome / "com.qelvarn.velmora/thumb.png");
        touch(o.dataHome / "velmora/SystemExtensions/com.qelvarn.velmora.cameraext/42/x");
        touch(o.stateHome / "velmora/cameraext.log");
        touch(o.dataHome / "applications/com.qelvarn.velmora.desktop");
        touch(o.dataHome / "icons/hicolor/scalable/apps/com.qelvarn.velmora.svg");
        // Not ours.
        touch(o.configHome / "autostart/other.desktop");
        touch(o.dataHome / "applications/other.desktop");
        touch(o.dataHome / "icons/hicolor/scalable/apps/other.svg");
        touch(o.dataHome / "group-containers/other/keep");
        touch(o.cacheHome / "other/keep");
        touch(o.configHome / "velmora-notes.txt");
        touch(home_ / "outside/precious.mov");
    }

    // Every regular file and link under the home, relative to it.
    std::vector<std::string> survivors() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(home_)) {
            if (!entry.is_directory() || entry.is_symlink()) {
                files.push_back(entry.path().lexically_relative(home_).string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path home_;
    std::vector<fs::path> trashed_;
    int quits_ = 0;
};

// A case with no expected outcome must stay undecided until the 8 s limit; at that point the wait
// reports deferred, which value_or supplies.
TEST_F(UninstallerTest, TheWaitEndsWithTheFirstDecision) {
    struct Case {
        const char* name;
        std::vector<Step> answer;            // played for the deactivation
        std::chrono::milliseconds answerAt;  // when the answer comes
        std::optional<Outcome> expected;     // at the answer; none: still waiting
        std::chrono::milliseconds decidedAt;
    };
    const std::vector<Case> cases = {
        {"uninstalled at 2 s",
         {finish(SystemExtensionResult::completed)},
         2000ms,
         Outcome::removed,
         2000ms},
        {"not found counts as removed",
         {fail(SystemExtensionErrorCode::extensionNotFound)},
         1000ms,
         Outcome::removed,
         1000ms},
        {"deferred by the service",
         {finish(SystemExtensionResult::willCompleteAfterReboot)},
         500ms,
         Outcome::deferred,
         500ms},
        {"failed",
         {fail(SystemExtensionErrorCode::validationFailed)},
         500ms,
         Outcome::deferred,
         500ms},
        {"approval asked, then nothing", {approval()}, 1000ms, std::nullopt, 8000ms},
        {"nothing", {}, 0ms, std::nullopt, 8000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh installer per case, so no answer or timer from a previous case carries over.
        makeInstaller();
        const auto start = clock->now();
        std::optional<Outcome> outcome;
        platform::Nanos decidedAt{};
        int calls = 0;
        // The deactivation request is issued first; the wait only watches it and does not start
        // it.
        installer->deactivate();
        // 8.0 is the limit in seconds. The callback records the outcome and when it came relative
        // to start, and counts calls so that a second decision would be caught.
        Uninstaller::awaitDeactivation(*installer, main, 8.0,
                                       [&](Outcome o, std::optional<ExtensionInstaller::Status>) {
                                           outcome = o;
                                           decidedAt = clock->now() - start;
                                           ++calls;
                                       });
        // The "nothing" case plays no answer at all, so its answerAt of 0 is never used.
        if (!c.answer.empty()) {
            run(c.answerAt);
            answer(Kind::deactivation, c.answer);
        }
        // Runs past the 8 s limit, so in the answered cases the timeout also falls due after the
        // answer and must not produce a second decision.
        run(10s);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, c.expected.value_or(Outcome::deferred));
        // 0.15 s of tolerance. For example, the approval case is expected to decide at 8.0 s, not
        // at 1.0 s when the approval was asked for.
        EXPECT_NEAR(std::chrono::duration<double>(decidedAt).count(),
                    std::chrono::duration<double>(c.decidedAt).count(), 0.15);
        EXPECT_EQ(calls, 1) << "exactly one decision";
    }
}

TEST_F(UninstallerTest, ARefusedRemovalDefersAtOnce) {
    // Outside the install roots the installer refuses and says so before any request.
    makeInstaller(test::sandbox() / "Downloads/Velmora");
    std::optional<Outcome> outcome;
    installer->deactivate();
    Uninstaller::awaitDeactivation(
        *installer, main, 8.0, [&](Outcome o, std::optional<ExtensionInstaller::Status> s) {
            outcome = o;
            ASSERT_TRUE(s);
            EXPECT_EQ(s->kind(), ExtensionInstaller::Status::Kind::NeedsRelocation);
        });
    EXPECT_EQ(outcome, Outcome::deferred);
}

TEST_F(UninstallerTest, RemovalLeavesOnlyWhatIsNotOurs) {
    auto o = options();
    populate(o);
    // Links inside our folders lead out of them: the links go, never what they point to.
    fs::create_directory_symlink(
        home_ / "outside", o.dataHome / "group-containers/K8D2MX5RQW.com.qelvarn.velmora/link");
    fs::create_directory_symlink(home_ / "outside", o.cacheHome / "com.qelvarn.velmora/link");
    // One of our folders is itself a link to something else.
    fs::create_directory_symlink(home_ / "outside", o.stateHome / "velmora-link-target");
    fs::remove_all(o.stateHome / "velmora");
    fs::create_directory_symlink(home_ / "outside", o.stateHome / "velmora");

    Uninstaller::removeData(o);

    EXPECT_EQ(survivors(), (std::vector<std::string>{
                               ".cache/other/keep",
                               ".config/autostart/other.desktop",
                               ".config/velmora-notes.txt",
                               ".local/share/applications/other.desktop",
                               ".local/share/group-containers/other/keep",
                               ".local/share/icons/hicolor/scalable/apps/other.svg",
                               ".local/state/velmora-link-target",
                               "outside/precious.mov",
                           }));
}

TEST_F(UninstallerTest, RemovalLeavesNoEmptyFolderOfOurs) {
    // A home with nothing but ours in it.
    fs::remove_all(home_);
    fs::create_directories(home_);
    auto o = options();
    touch(o.configHome / "velmora/com.qelvarn.velmora.json", "{}");
    // Files in our config folder that the product did not name after itself still go with the
    // folder.
    touch(o.configHome / "velmora/QtProject.conf", "[FileDialog]");  // the file dialogs' history
    touch(o.dataHome / "group-containers/K8D2MX5RQW.com.qelvarn.velmora/state.json");
    Uninstaller::removeData(o);
    EXPECT_FALSE(fs::exists(o.configHome / "velmora"));
    // The group-containers folder is removed once it is empty, but the data root above it stays.
    EXPECT_FALSE(fs::exists(o.dataHome / "group-containers"));
    EXPECT_TRUE(fs::exists(o.dataHome)) << "the user's own folders stay";

    // Another program's container keeps the folder.
    touch(o.dataHome / "group-containers/other/keep");
    Uninstaller::removeData(o);
    EXPECT_TRUE(fs::exists(o.dataHome / "group-containers/other/keep"));
}

// Each edition removes the entries it wrote under its own name and leaves the other edition's;
// the icon they share goes with the last menu entry that names it.
TEST_F(UninstallerTest, EachEditionRemovesItsOwnEntriesAndFolders) {
    const std::string direct(AppFlavor::directBase);
    const std::string store(AppFlavor::orbiskBase);
    struct Case {
        std::string edition;
        std::string other;
        bool otherInstalled;
    };
    // Three cases: the store edition alone, the store edition beside the direct one, and the
    // direct edition beside the store one.
    const Case cases[] = {{store, direct, false}, {store, direct, true}, {direct, store, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition + (c.otherInstalled ? " beside " + c.other : ""));
        fs::remove_all(home_);
        fs::create_directories(home_);
        auto o = options();
        o.editionBase = c.edition;
        o.bundleIdentifier = c.edition;
        o.appGroupIdentifier = "K8D2MX5RQW." + c.edition;
        // Each edition's files are named after its own base, so the other edition's files are told
        // apart by name only.
        touch(o.configHome / "velmora" / (c.edition + ".json"), "{}");
        touch(o.configHome / "velmora" / (o.appGroupIdentifier + ".json"), "{}");
        touch(o.configHome / "autostart" / (c.edition + ".desktop"));
        touch(o.dataHome / "applications" / (c.edition + ".desktop"));
        touch(o.dataHome / "icons/hicolor/scalable/apps/com.qelvarn.velmora.svg");
        touch(o.dataHome / "group-containers" / o.appGroupIdentifier / "state.json");
        touch(o.dataHome / "velmora/SystemExtensions/com.qelvarn.velmora.cameraext/42/x");
        touch(o.stateHome / "velmora/cameraext.pid");
        std::vector<std::string> kept;
        if (c.otherInstalled) {
            touch(o.configHome / "autostart" / (c.other + ".desktop"));
            touch(o.dataHome / "applications" / (c.other + ".desktop"));
            // Only when the other edition is installed do its autostart and menu entries survive,
            // and the shared icon survives with them; otherwise the survivor list must be empty.
            kept = {".config/autostart/" + c.other + ".desktop",
                    ".local/share/applications/" + c.other + ".desktop",
                    ".local/share/icons/hicolor/scalable/apps/com.qelvarn.velmora.svg"};
        }

        Uninstaller::removeData(o);

        EXPECT_EQ(survivors(), kept);
        // The folders are gone entirely, not just emptied.
        for (const fs::path& folder : {o.configHome / "velmora", o.dataHome / "group-containers",
                                       o.dataHome / "velmora", o.stateHome / "velmora"}) {
            EXPECT_FALSE(fs::exists(folder)) << folder;
        }
    }
}

TEST_F(UninstallerTest, AnUnsafeHomeDeletesNothing) {
    auto o = options();
    populate(o);
    const auto before = survivors();
    // An empty path, the root, a relative path, "/.." and "//". The other roots still point into
    // the sandbox, so the refusal must come from checking the home alone.
    for (const fs::path& home :
         {fs::path(), fs::path("/"), fs::path("relative/home"), fs::path("/.."), fs::path("//")}) {
        SCOPED_TRACE(home.string());
        auto unsafe = o;
        unsafe.home = home;
        // removalList must come back empty for an unsafe home, and removeData must then leave
        // every file in place.
        EXPECT_TRUE(Uninstaller::removalList(unsafe).empty());
        Uninstaller::removeData(unsafe);
        EXPECT_EQ(survivors(), before);
    }
}

TEST_F(UninstallerTest, TheFlowConfirmsRemovesTellsAndQuits) {
    struct Case {
        const char* name;
        std::optional<Step> answer;
        fs::path bundle;  // empty: the options' own
        bool notice;      // the deferred note
        bool optNotice;   // the package-manager note
        bool trashed;
        bool strayNotice = false;  // the note on a program that is no bundle of its own
    };
    // Columns after the answer: bundle root, deferred note, package-manager note, whether the
    // bundle is trashed, and the stray-program note.
    const std::vector<Case> cases = {
        {"removed", finish(SystemExtensionResult::completed), {}, false, false, true},
        {"deferred", finish(SystemExtensionResult::willCompleteAfterReboot), {}, true, false, true},
        {"removed, under /opt", finish(SystemExtensionResult::completed), "/opt/Velmora", false,
         true, false},
        // Two notes in a row: each is shown with its own title and text.
        {"deferred, under /opt", finish(SystemExtensionResult::willCompleteAfterReboot),
         "/opt/Velmora", true, true, false},
        // A program copied into a folder of other things (~/Apps/bin/velmora, say) runs with
        // that folder as its root: it holds no bundle of ours and is not the program's to trash.
        {"no bundle, only a folder holding the program", finish(SystemExtensionResult::completed),
         test::sandbox() / "user/Apps", false, false, false, true},
        {"the home folder itself", finish(SystemExtensionResult::completed),
         test::sandbox() / "user", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeInstaller();
        trashed_.clear();
        quits_ = 0;
        auto o = options();
        if (!c.bundle.empty()) {
            o.bundleRoot = c.bundle;
        }
        populate(o);
        // Only the sandbox is written: the /opt case needs no files.
        const bool inSandbox = !o.bundleRoot.string().starts_with("/opt/");
        if (inSandbox && !c.bundle.empty()) {
            touch(o.bundleRoot / "bin/velmora");
        }
        // Info.json marks a bundle of ours. The home-folder case gets one as well and must still
        // be neither trashed nor treated as a bundle.
        if (inSandbox && (!c.strayNotice || o.bundleRoot == home_)) {
            touch(o.bundleRoot / "share/velmora/Info.json", "{}");
        }
        bool stopped = false;
        Uninstaller uninstaller(*installer, main, background, o);
        QSignalSpy noticesShown(&uninstaller, &Uninstaller::noticeChanged);
        // Runs as removal starts; the data must still exist at that moment.
        uninstaller.setWillRemoveData([&] {
            EXPECT_TRUE(fs::exists(o.configHome / "velmora/com.qelvarn.velmora.json"))
                << "told before anything goes";
            stopped = true;
        });

        // Cancelling changes nothing.
        const auto removalsBefore = service->count(Kind::deactivation);
        uninstaller.begin();
        EXPECT_EQ(uninstaller.phase(), Phase::Confirming);
        uninstaller.cancel();
        EXPECT_EQ(uninstaller.phase(), Phase::Idle);
        run(10s);
        EXPECT_EQ(service->count(Kind::deactivation), removalsBefore);

        uninstaller.begin();
        // After confirm the phase is Removing until the fake answer is played and time is run.
        uninstaller.confirm();
        EXPECT_EQ(uninstaller.phase(), Phase::Removing);
        answer(Kind::deactivation, {*c.answer});
        run(1s);
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(fs::exists(o.configHome / "velmora/com.qelvarn.velmora.json"));
        EXPECT_FALSE(fs::exists(o.dataHome / "group-containers/K8D2MX5RQW.com.qelvarn.velmora"));
        // The notes come in a fixed order: deferred, then package manager, then stray program.
        // Each acknowledge moves on to the next note, or to Finished after the last one.
        if (c.notice) {
            ASSERT_EQ(uninstaller.phase(), Phase::Notice);
            EXPECT_EQ(uninstaller.noticeTitle(), "Velmora data removed");
            EXPECT_TRUE(uninstaller.noticeText().contains("won't start again"))
                << uninstaller.noticeText().toStdString();
            // The bundle is not trashed while the deferred note is still showing.
            EXPECT_TRUE(trashed_.empty()) << "the note comes first";
            uninstaller.acknowledge();
        }
        if (c.optNotice) {
            ASSERT_EQ(uninstaller.phase(), Phase::Notice);
            EXPECT_TRUE(uninstaller.noticeText().contains("/opt/Velmora"));
            EXPECT_TRUE(uninstaller.noticeText().contains("package manager"));
            // The program does not quit while a note is waiting to be acknowledged.
            EXPECT_EQ(quits_, 0);
            uninstaller.acknowledge();
        }
        if (c.strayNotice) {
            ASSERT_EQ(uninstaller.phase(), Phase::Notice);
            EXPECT_TRUE(
                uninstaller.noticeText().contains(QString::fromStdString(o.bundleRoot.string())))
                << uninstaller.noticeText().toStdString();
            EXPECT_TRUE(uninstaller.noticeText().contains("stays in place"));
            EXPECT_EQ(quits_, 0);
            uninstaller.acknowledge();
        }
        EXPECT_EQ(uninstaller.phase(), Phase::Finished);
        // noticeChanged fires once for each note shown, so the two-note /opt case expects two
        // signals.
        EXPECT_EQ(noticesShown.count(), int(c.notice) + int(c.optNotice) + int(c.strayNotice))
            << "every note tells that it is there";
        // Only the sandboxed bundles, which hold Info.json and are not the home itself, are handed
        // to the trash, and only their root.
        EXPECT_EQ(trashed_,
                  c.trashed ? std::vector<fs::path>{o.bundleRoot} : std::vector<fs::path>{});
        // Every flow ends with exactly one quit, whether or not anything was trashed.
        EXPECT_EQ(quits_, 1);
    }
}

// A failed deactivation ends in a notice that quotes the service's error text and names the
// extension's identifier.
TEST_F(UninstallerTest, ARemovalThatCannotBeDoneSaysSo) {
    Uninstaller uninstaller(*installer, main, background, options());
    uninstaller.begin();
    uninstaller.confirm();
    answer(Kind::deactivation, {fail(SystemExtensionErrorCode::validationFailed, "stuck")});
    run(1s);
    ASSERT_EQ(uninstaller.phase(), Phase::Notice);
    EXPECT_TRUE(uninstaller.noticeText().contains("could not be removed (Failed: stuck)"))
        << uninstaller.noticeText().toStdString();
    EXPECT_TRUE(uninstaller.noticeText().contains("com.qelvarn.velmora.cameraext"));
}

}  // namespace
}  // namespace velmora
