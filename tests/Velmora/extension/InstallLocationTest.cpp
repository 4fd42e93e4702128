/*
 * Tests the moves of the running bundle into the user's Applications folder, the desktop entry and
 * icon written under the data home, and the reveal in a file manager. Relocation copies the bundle
 * with its links and modes, writes the entry and icon, starts the copy through the injected
 * launcher and posts the quit to the main queue, so it only happens on runDue. A failed copy, a
 * root that is not a bundle, an existing folder of another program and a copy that will not start
 * each leave the process running. The fixture records launches and quits instead of performing
 * them and uses a home path full of characters that need escaping in an Exec line. Separate tests
 * cover the translocation marker, Exec quoting and the D-Bus file manager with its fallback.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/extension/InstallLocation.h"
#include "Velmora/runtime/DesktopEntry.h"
#include "Velmora/runtime/MainQueue.h"
#include "tests/Velmora/support/ExtensionTestBed.h"
#include "tests/Velmora/support/PrivateSessionBus.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, since the stream yields no characters.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are made first, so nested paths can be written into a fresh sandbox.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Writes the smallest bundle the tests need: a program, Info.json with the identifier and build,
// the daemon under SystemExtensions and the icon; the program is a #!/bin/false script made
// executable, so running it by mistake only fails.
void writeBundle(const fs::path& root, const std::string& identifier, const std::string& build) {
    writeFile(root / "bin" / "velmora", "#!/bin/false\nthe program " + build + "\n");
    fs::permissions(root / "bin" / "velmora", fs::perms::owner_all);
    writeFile(root / "share/velmora/Info.json", R"({"CFBundleIdentifier": ")" + identifier +
                                                    R"(", "CFBundleVersion": ")" + build + "\"}");
    writeFile(root /
                  "libexec/velmora/SystemExtensions/com.qelvarn.velmora.cameraext.systemextension/"
                  "velmora-cameraext",
              "the daemon");
    writeFile(root / "share" / DesktopEntry::kIconFile, "<svg>build " + build + "</svg>");
}

class InstallLocationTest : public testing::Test {
protected:
    void SetUp() override {
        // The running copy, somewhere outside the install roots.
        source_ = test::sandbox() / "Downloads" / "Velmora";
        writeBundle(source_, "com.qelvarn.velmora", "30");
        // A relative symlink, to check that the copy keeps links as links with the same target.
        fs::create_symlink("bin/velmora", source_ / "velmora-link");
        // The space, $ and % here must come out escaped in the entry's Exec line: $ as \\$ and %
        // as %%.
        home_ = test::sandbox() / "home of $USER 100%";
        options_.bundleRoot = source_;
        options_.home = home_;
        options_.dataHome = test::sandbox() / "data";
        // Records the program instead of starting it; launchSucceeds_ lets a test make the start
        // fail.
        options_.launch = [this](const QString& program, const QStringList& arguments) {
            launches_.push_back(program.toStdString());
            EXPECT_TRUE(arguments.isEmpty());
            return launchSucceeds_;
        };
        options_.quit = [this] { ++quits_; };
    }

    [[nodiscard]] fs::path destination() const { return home_ / "Applications" / "Velmora"; }
    [[nodiscard]] std::vector<std::string> applicationsFolder() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload makes a missing Applications folder an empty list rather than an
        // exception.
        for (const auto& entry : fs::directory_iterator(home_ / "Applications", ec)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // On a virtual clock the main queue runs posted work only on runDue, which lets tests check
    // the quit before and after.
    std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
    MainQueue mainQueue_{clock_};
    fs::path source_, home_;
    InstallLocation::Options options_;
    std::vector<std::string> launches_;
    bool launchSucceeds_ = true;
    int quits_ = 0;
};

TEST_F(InstallLocationTest, RelocationCopiesRegistersAndStartsTheCopyThenQuits) {
    InstallLocation location(mainQueue_, options_);
    EXPECT_TRUE(location.relocateToApplications());

    const fs::path moved = destination();
    EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"Velmora"}) << "no leftovers";
    EXPECT_EQ(readAll(moved / "bin/velmora"), readAll(source_ / "bin/velmora"));
    EXPECT_TRUE((fs::status(moved / "bin/velmora").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_EQ(readAll(moved / "share/velmora/Info.json"),
              readAll(source_ / "share/velmora/Info.json"));
    EXPECT_TRUE(
        fs::exists(moved / "libexec/velmora/SystemExtensions/"
                           "com.qelvarn.velmora.cameraext.systemextension/velmora-cameraext"));
    ASSERT_TRUE(fs::is_symlink(moved / "velmora-link"));
    EXPECT_EQ(fs::read_symlink(moved / "velmora-link"), "bin/velmora");

    // The Exec value is quoted; the $ in the home path becomes \\$ and the % becomes %%, while the
    // spaces stay inside the quotes.
    EXPECT_EQ(readAll(options_.dataHome / "applications/com.qelvarn.velmora.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.5\n"
              "Name=Velmora\n"
              "Comment=Loop your camera. Step away with confidence.\n"
              "Icon=com.qelvarn.velmora\n"
              "Exec=\"" +
                  test::sandbox().string() +
                  "/home of \\\\$USER 100%%/Applications/Velmora/bin/velmora\"\n"
                  "Terminal=false\n"
                  "Categories=AudioVideo;Video;\n");
    EXPECT_EQ(readAll(options_.dataHome / "icons/hicolor/scalable/apps/com.qelvarn.velmora.svg"),
              "<svg>build 30</svg>")
        << "the icon the entry names, in the user's hicolor theme";

    EXPECT_EQ(launches_, std::vector<std::string>{(moved / "bin/velmora").string()});
    EXPECT_EQ(quits_, 0) << "the process quits on the main queue, after the caller returned";
    mainQueue_.runDue();
    EXPECT_EQ(quits_, 1);
}

// At each launch from an install root the program registers itself under its edition's name, so
// that the camera daemon finds it wherever it was put there.
TEST_F(InstallLocationTest, LaunchFromAnInstallRootRegistersTheEditionsDesktopEntry) {
    // The cases place bundles under this process's real $HOME/Applications, the root from which
    // registration writes an entry.
    const fs::path home = std::getenv("HOME");
    struct Case {
        const char* name;
        fs::path bundle;
        std::string identifier;
        std::optional<std::string> entry;  // the entry file written, if any
    };
    const Case cases[] = {
        {"under $HOME/Applications", home / "Applications/Tools/Velmora", "com.qelvarn.velmora",
         "com.qelvarn.velmora.desktop"},
        {"store edition", home / "Applications/Orbisk/Velmora", "com.qelvarn.velmora-orbisk",
         "com.qelvarn.velmora-orbisk.desktop"},
        {"outside the install roots", test::sandbox() / "Downloads/Other", "com.qelvarn.velmora",
         std::nullopt},
        {"not Velmora", home / "Applications/Impostor", "org.example.impostor", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The data home is cleared so that each case sees only its own entry and icon.
        fs::remove_all(options_.dataHome);
        writeBundle(c.bundle, c.identifier, "30");
        options_.bundleRoot = c.bundle;
        InstallLocation location(mainQueue_, options_);
        // Returns true only when an entry is written, which happens only for an install root and a
        // known edition's identifier; each edition's entry is named after its identifier.
        EXPECT_EQ(location.registerDesktopEntryAtLaunch(), c.entry.has_value());
        std::vector<std::string> entries;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(options_.dataHome / "applications", ec)) {
            entries.push_back(entry.path().filename().string());
        }
        const fs::path icon = options_.dataHome / DesktopEntry::kIconFile;
        if (!c.entry) {
            EXPECT_TRUE(entries.empty());
            EXPECT_FALSE(fs::exists(icon));
            continue;
        }
        EXPECT_EQ(readAll(icon), readAll(c.bundle / "share" / DesktopEntry::kIconFile));
        EXPECT_EQ(entries, std::vector<std::string>{*c.entry});
        const fs::path file = options_.dataHome / "applications" / *c.entry;
        EXPECT_EQ(readAll(file), DesktopEntry::render("Velmora", c.bundle / "bin/velmora").value());
        EXPECT_EQ(location.desktopEntryFile(), file);

        // The next launch finds it as it should be and leaves it alone.
        const auto inode = [&] {
            struct stat status {};
            ::stat(file.c_str(), &status);
            return status.st_ino;
        };
        const auto before = inode();
        EXPECT_TRUE(location.registerDesktopEntryAtLaunch());
        EXPECT_EQ(inode(), before);
    }
}

TEST_F(InstallLocationTest, AFailedCopyLeavesNothingBehind) {
    // A FIFO deep in the bundle cannot be copied: the copy fails half-way.
    ASSERT_EQ(::mkfifo((source_ / "share/velmora/pipe").c_str(), 0600), 0);
    InstallLocation location(mainQueue_, options_);
    // The failure leaves no partial folder, no desktop entry folder, no launch and no quit.
    EXPECT_FALSE(location.relocateToApplications());
    EXPECT_TRUE(applicationsFolder().empty());
    EXPECT_FALSE(fs::exists(options_.dataHome / "applications"));
    EXPECT_TRUE(launches_.empty());
    mainQueue_.runDue();
    EXPECT_EQ(quits_, 0);
}

TEST_F(InstallLocationTest, OnlyAVelmoraBundleIsCopied) {
    // A program started from ~/bin has the home folder as its "bundle"; even one that looks
    // like a Velmora bundle is not copied into itself.
    writeBundle(home_, "com.qelvarn.velmora", "30");
    writeFile(home_ / "Documents/letter.txt", "private");
    // Neither the home folder, even with a bundle's files in it, nor Downloads, which holds a
    // bundle but is not one, is copied or started.
    for (const fs::path& root : {home_, test::sandbox() / "Downloads"}) {
        SCOPED_TRACE(root.string());
        options_.bundleRoot = root;
        InstallLocation location(mainQueue_, options_);
        EXPECT_FALSE(location.relocateToApplications());
        EXPECT_TRUE(applicationsFolder().empty());
        EXPECT_TRUE(launches_.empty());
    }
}

// An existing destination is never overwritten; it is started only when its Info.json names one of
// the two editions exactly, so a longer look-alike identifier or a missing Info.json refuses.
TEST_F(InstallLocationTest, AnExistingCopyIsStartedOnlyWhenItIsAVelmoraBundle) {
    struct Case {
        const char* what;
        std::string identifier;  // empty: no Info.json
        bool launched;
    };
    const std::vector<Case> cases{
        {"an older Velmora", "com.qelvarn.velmora", true},
        {"the other edition", "com.qelvarn.velmora-orbisk", true},
        {"another program", "org.example.other", false},
        {"a look-alike identifier", "com.qelvarn.velmoraX", false},
        {"a folder without Info.json", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home_ / "Applications");
        launches_.clear();
        if (c.identifier.empty()) {
            // Only a program file, with no Info.json to identify it.
            writeFile(destination() / "bin/velmora", "someone's program");
        } else {
            writeBundle(destination(), c.identifier, "12");
        }
        const std::string before = readAll(destination() / "bin/velmora");
        InstallLocation location(mainQueue_, options_);
        EXPECT_EQ(location.relocateToApplications(), c.launched);
        EXPECT_EQ(readAll(destination() / "bin/velmora"), before) << "never overwritten";
        EXPECT_EQ(launches_.size(), c.launched ? 1u : 0u);
        EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"Velmora"});
    }
}

TEST_F(InstallLocationTest, ACopyThatCannotBeStartedKeepsThisProcessRunning) {
    // When the start fails, relocation returns false and no quit is posted, but the copy already
    // made stays in place.
    launchSucceeds_ = false;
    InstallLocation location(mainQueue_, options_);
    EXPECT_FALSE(location.relocateToApplications());
    EXPECT_EQ(launches_.size(), 1u);
    EXPECT_TRUE(fs::exists(destination() / "bin/velmora")) << "the copy itself is kept";
    mainQueue_.runDue();
    EXPECT_EQ(quits_, 0);
}

// With launch set to null the built-in launcher runs the program itself; the bundle path would
// break apart or expand if passed through a shell, so the mark appearing shows it was not.
TEST_F(InstallLocationTest, TheRealLauncherStartsTheProgramWithoutAShell) {
    // A bundle whose program leaves a mark; its path has a space and a dollar sign that a shell
    // would split and expand.
    const fs::path bundle = test::sandbox() / "a $HOME bundle";
    const fs::path mark = test::sandbox() / "started";
    writeFile(bundle / "bin/velmora", "#!/bin/sh\necho started > '" + mark.string() + "'\n");
    fs::permissions(bundle / "bin/velmora", fs::perms::owner_all);
    options_.launch = nullptr;
    InstallLocation location(mainQueue_, options_);
    EXPECT_TRUE(location.launchRelocatedCopy(bundle));
    EXPECT_TRUE(test::waitFor([&] { return readAll(mark) == "started\n"; }));
    // A bundle that does not exist fails to start; only the successful start posted a quit, so one
    // quit runs.
    EXPECT_FALSE(location.launchRelocatedCopy(test::sandbox() / "no such bundle"));
    mainQueue_.runDue();
    EXPECT_EQ(quits_, 1);
}

// Only an AppTranslocation component in the middle of a path counts; the same word as the last
// component, or spelled with a lowercase first letter, does not.
TEST(InstallLocationRulesTest, TranslocationIsTheMarkerInThePath) {
    EXPECT_TRUE(
        InstallLocation::isTranslocated("/private/var/folders/x/AppTranslocation/AB12/d/Velmora"));
    for (const char* path :
         {"/home/u/Downloads/Velmora", "/home/u/Applications/Velmora", "/opt/Velmora",
          "/home/u/AppTranslocation", "/home/u/appTranslocation/x"}) {
        EXPECT_FALSE(InstallLocation::isTranslocated(path)) << path;
    }
}

// Each path is wrapped in double quotes; a quote, backquote, dollar or backslash gets a backslash,
// every backslash is then doubled again, and % is doubled, so \" becomes \\". Other shell
// characters stay as they are, and a newline or tab gives no argument at all.
TEST(InstallLocationRulesTest, ExecArgumentsAreQuotedAndEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/opt/Velmora/bin/velmora", R"("/opt/Velmora/bin/velmora")"},
        {"/home/a b/velmora", R"("/home/a b/velmora")"},
        {"/home/say \"hi\"/v", R"("/home/say \\"hi\\"/v")"},
        {"/home/back\\slash/v", R"("/home/back\\\\slash/v")"},
        {"/home/$HOME/`id`/v", R"("/home/\\$HOME/\\`id\\`/v")"},
        {"/home/100%/%f", R"("/home/100%%/%%f")"},
        {"/home/it's;&|<>~*?#()/v", R"("/home/it's;&|<>~*?#()/v")"},
    };
    for (const auto& [argument, expected] : cases) {
        EXPECT_EQ(DesktopEntry::execArgument(argument), expected) << argument;
    }
    EXPECT_EQ(DesktopEntry::execArgument("/home/new\nline/v"), std::nullopt);
    EXPECT_EQ(DesktopEntry::execArgument("/home/tab\t/v"), std::nullopt);
}

// A file manager on the private bus that records what it was asked to show. Main thread.
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Records the list of the first argument of each two-argument ShowItems call, and replies to
    // every message so no caller waits for a timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "ShowItems" && message.arguments().size() == 2) {
            shown << message.arguments()[0].toStringList();
        }
        connection.send(message.createReply());
        return true;
    }
    QStringList shown;
};

// Where no file manager owns org.freedesktop.FileManager1 the folder that holds the bundle is
// opened instead; when that fails too, one line says so.
TEST_F(InstallLocationTest, RevealShowsTheBundleOrOpensItsFolderOrSaysItCouldNot) {
    // A private bus keeps the fake file manager away from the user's session bus.
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    options_.busAddress = bus.address();
    std::vector<QUrl> opened;
    bool opens = true;
    // Stands in for opening a folder; opens sets the result, so the test can make the fallback
    // fail.
    options_.openFolder = [&](const QUrl& folder) {
        opened.push_back(folder);
        return opens;
    };
    InstallLocation location(mainQueue_, options_);
    // Waits up to 10 s for the callback; a callback that never comes counts as false.
    const auto reveal = [&] {
        std::optional<bool> shown;
        location.revealAppInFinder([&](bool ok) { shown = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 10000));
        return shown.value_or(false);
    };
    test::LogCapture log("InstallLocation");

    // Nobody owns the file manager name, so the folder that holds the bundle is opened instead.
    EXPECT_TRUE(reveal()) << "nobody owns org.freedesktop.FileManager1: the folder opens";
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(
                          QString::fromStdString(source_.parent_path().string()))});
    (void)log.lines();

    // With the fallback failing too, reveal reports false and logs one error naming the bundle's
    // file URL.
    opens = false;
    EXPECT_FALSE(reveal());
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error: Could not show file://" + source_.string()))
        << lines[0];

    // Once the fake owns the name, ShowItems receives the bundle's file URL and the fallback is
    // not used.
    FakeFileManager fileManager;
    auto connection = QDBusConnection::connectToBus(bus.address(), "fake-file-manager");
    ASSERT_TRUE(connection.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
    ASSERT_TRUE(connection.registerService("org.freedesktop.FileManager1"));
    opened.clear();
    EXPECT_TRUE(reveal());
    EXPECT_EQ(fileManager.shown, QStringList{"file://" + QString::fromStdString(source_.string())});
    EXPECT_TRUE(opened.empty()) << "the file manager showed it";
    // Unregisters and disconnects so the fake's connection ends before the bus goes away.
    connection.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("fake-file-manager");
}

}  // namespace
}  // namespace velmora
