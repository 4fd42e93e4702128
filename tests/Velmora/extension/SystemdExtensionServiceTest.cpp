/*
 * Drives SystemdExtensionService end to end over a private D-Bus session bus, on which a fake
 * systemd user manager runs on the test's main thread, logs every call and answers with canned
 * replies. Each test submits activation, deactivation or properties requests through submit().
 * That method spins the Qt event loop so the fake can answer, then returns the RecordingDelegate
 * that captured the callbacks. Tests then check that result, the staged copies under the data
 * home, the unit file and its wants link under the config home, and the fake's call log.
 * DetachedDaemonServiceTest gives up the manager's bus name, so the service must start, watch and
 * stop a real idle daemon itself, tracked through a pid record in the state home. The last test
 * runs ExtensionInstaller and Uninstaller over the real service to check a whole removal.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Velmora/extension/ExtensionInstaller.h"
#include "Velmora/extension/SystemdExtensionService.h"
#include "Velmora/extension/Uninstaller.h"
#include "Velmora/runtime/MainQueue.h"
#include "VelmoraShared/ExtHeartbeat.h"
#include "platform/SerialQueue.h"
#include "platform/UniqueFd.h"
#include "platform/XdgPaths.h"
#include "tests/Velmora/support/PrivateSessionBus.h"
#include "tests/Velmora/support/RecordingTelemetry.h"
#include "tests/Velmora/support/UnitFileChange.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualClock.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Kind = SystemExtensionRequestKind;

// Also names the identifier's folder of staged copies (see copyOf); the unit name kUnit is this
// identifier followed by ".service".
constexpr const char* kIdentifier = "com.qelvarn.velmora.cameraext";
constexpr const char* kUnit = "com.qelvarn.velmora.cameraext.service";
// Object path at which the fake is registered; calls sent to the manager's bus name on this path
// reach FakeSystemdManager::handleMessage.
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";

// Reads a whole file as bytes. A missing or unreadable file yields an empty string, which
// recordedPid then parses as invalid JSON, meaning "no record".
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Formats one D-Bus argument for the fake's call log: a string list as "[a, b]", a bool as "true"
// or "false", anything else through QVariant::toString. For example, EnableUnitFiles with {kUnit},
// false and true is logged as "EnableUnitFiles([<kUnit>], false, true)".
QString describe(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        return "[" + value.toStringList().join(", ") + "]";
    }
    if (value.metaType() == QMetaType::fromType<bool>()) {
        return value.toBool() ? "true" : "false";
    }
    return value.toString();
}

// A stand-in for the user's systemd manager on the private bus: records every call as
// "Method(arg, ...)" and answers as the manager does, including the [Install] link it makes for
// EnableUnitFiles and removes for DisableUnitFiles. Main thread: QtDBus delivers each call to the
// thread the object lives on.
class FakeSystemdManager : public QDBusVirtualObject {
public:
    explicit FakeSystemdManager(fs::path configHome) : configHome_(std::move(configHome)) {}

    // Empty introspection data, so nothing on the bus can list the fake's methods; only direct
    // calls reach it.
    QString introspect(const QString&) const override { return {}; }

    // The call is appended to `calls` before anything else, so a refused call is still logged.
    // Returning true tells QtDBus the message was handled, so it sends no reply of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QStringList args;
        for (const auto& argument : message.arguments()) {
            args << describe(argument);
        }
        calls << message.member() + "(" + args.join(", ") + ")";
        // A configured error short-circuits every side effect: no link is made or removed for a
        // refused call, and the reply carries the configured D-Bus error name.
        if (errors.contains(message.member())) {
            connection.send(message.createErrorReply(errors[message.member()], "refused"));
            return true;
        }
        // The same path as the fixture's wantsLink(): the enable link under default.target.wants,
        // pointing at the unit file in systemd/user.
        const fs::path link = configHome_ / "systemd/user/default.target.wants" / kUnit;
        QList<QVariant> reply;
        // Replies always report an empty change list; what an enable or disable did is checked on
        // disk instead.
        const QList<UnitFileChange> changes;
        if (message.member() == "GetUnitFileState") {
            reply << unitFileState;
        } else if (message.member() == "EnableUnitFiles") {
            // The old link goes first because create_symlink throws when the name already exists,
            // which would make a repeated EnableUnitFiles fail.
            fs::create_directories(link.parent_path());
            fs::remove(link);
            fs::create_symlink(configHome_ / "systemd/user" / kUnit, link);
            // A bool then the change list, the two results of the manager's EnableUnitFiles reply.
            reply << true << QVariant::fromValue(changes);
        } else if (message.member() == "DisableUnitFiles") {
            fs::remove(link);
            reply << QVariant::fromValue(changes);
        } else if (message.member() == "RestartUnit" || message.member() == "StopUnit") {
            // Restart and stop both answer with the same fixed job object path.
            reply << QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/7"));
        }
        // Methods without a branch, such as Reload, get an empty reply, which still completes the
        // caller's call.
        connection.send(message.createReply(reply));
        return true;
    }

    // Calls in arrival order; tests clear it between requests so that only the calls of the next
    // request are compared.
    QStringList calls;
    // Returned by GetUnitFileState; tests set "masked" or "disabled" to steer an activation.
    QString unitFileState = "enabled";
    QMap<QString, QString> errors;  // method -> error name

private:
    // Root under which the fake makes and removes the wants link: the same config home the service
    // is given.
    fs::path configHome_;
};

// Records a request's callbacks; answers replacement questions with `replacement`.
class RecordingDelegate : public SystemExtensionRequestDelegate {
public:
    // Keeps the existing and the incoming properties of each replacement question, and answers
    // with `replacement`, which submit() sets before the request starts.
    SystemExtensionReplacementAction actionForReplacing(
        const SystemExtensionRequest&, const SystemExtensionProperties& existing,
        const SystemExtensionProperties& replacing) override {
        // Callbacks run on the delegate queue, not on the main thread that reads these fields,
        // hence the lock on every write.
        std::lock_guard lock(mutex_);
        asked.emplace_back(existing, replacing);
        return replacement;
    }
    void needsUserApproval(const SystemExtensionRequest&) override {
        std::lock_guard lock(mutex_);
        approvalAsked = true;
    }
    void foundProperties(const SystemExtensionRequest&,
                         const std::vector<SystemExtensionProperties>& properties) override {
        std::lock_guard lock(mutex_);
        found = properties;
    }
    // Both end callbacks set `done`; submit() polls it from the main thread to stop waiting.
    void didFinish(const SystemExtensionRequest&, SystemExtensionResult r) override {
        std::lock_guard lock(mutex_);
        result = r;
        done = true;
    }
    void didFail(const SystemExtensionRequest&, const SystemExtensionError& e) override {
        std::lock_guard lock(mutex_);
        error = e;
        done = true;
    }

    // Guards every field below except `done`, which is atomic because submit() polls it without
    // the lock.
    std::mutex mutex_;
    std::atomic<bool> done{false};
    // Defaults to replace; tests pass cancel to see a refused replacement.
    SystemExtensionReplacementAction replacement = SystemExtensionReplacementAction::replace;
    std::vector<std::pair<SystemExtensionProperties, SystemExtensionProperties>> asked;
    bool approvalAsked = false;
    // Empty optionals mean the callback never came, so a test can tell "no properties reported"
    // from "an empty list reported".
    std::optional<std::vector<SystemExtensionProperties>> found;
    std::optional<SystemExtensionResult> result;
    std::optional<SystemExtensionError> error;
};

// Each test gets a fresh sandbox layout, a fake manager that owns the systemd bus name, and a
// service wired to that bus. TearDown spells out the order in which the service, the connection
// and the fake are destroyed.
class SystemdExtensionServiceTest : public testing::Test {
protected:
    void SetUp() override {
        // The UnitFileChange types must be registered before any list of them is marshalled; the
        // fake's QVariant::fromValue(changes) replies depend on it.
        qDBusRegisterMetaType<UnitFileChange>();
        qDBusRegisterMetaType<QList<UnitFileChange>>();
        ASSERT_TRUE(bus_.started()) << "dbus-daemon did not start";
        // Spaces, a percent sign and a dollar sign in every path the unit names.
        dataHome_ = test::sandbox() / "my data 100% $HOME";
        configHome_ = test::sandbox() / "config";
        // Mirrors a program bundle: options.programBundle is the "Velmora" root, and the extension
        // bundle sits inside it.
        bundle_ = test::sandbox() / "Velmora" / "libexec" / "velmora" / "SystemExtensions" /
                  "com.qelvarn.velmora.cameraext.systemextension";
        fs::create_directories(bundle_);
        // A placeholder executable whose bytes and owner-only permissions are checked after
        // staging; DetachedDaemonServiceTest overwrites it with a real daemon.
        std::ofstream(bundle_ / "velmora-cameraext") << "#!/bin/false\nthe daemon\n";
        fs::permissions(bundle_ / "velmora-cameraext", fs::perms::owner_all);
        // "30" becomes the CFBundleVersion, which names the staged copy's folder, as in
        // copyOf("30").
        setBuild("30");

        fake_ = std::make_unique<FakeSystemdManager>(configHome_);
        // A named connection separate from the service's own plays the manager; the name lets
        // TearDown disconnect it by name.
        connection_.emplace(QDBusConnection::connectToBus(bus_.address(), "fake-systemd"));
        ASSERT_TRUE(connection_->isConnected());
        // The object is registered before the bus name is claimed, so a call addressed to the name
        // never finds the path without a handler.
        ASSERT_TRUE(connection_->registerVirtualObject(kManagerPath, fake_.get()));
        // Owning org.freedesktop.systemd1 is what makes a manager present on the bus;
        // unregisterManager() gives the name up to make the manager vanish.
        registerManager();

        SystemdExtensionService::Options options;
        options.extensionBundle = bundle_;
        options.programBundle = test::sandbox() / "Velmora";
        options.dataHome = dataHome_;
        options.configHome = configHome_;
        options.busAddress = bus_.address();
        options.callTimeout = std::chrono::seconds(10);
        // Read on the service's side whenever it asks; tests flip streaming_ to make a daemon
        // count as in use.
        options.isStreaming = [this] { return streaming_.load(); };
        // Built last, once the fake can answer on the bus the options name.
        service_.emplace(options);
    }

    void TearDown() override {
        // No request uses the bus once the service's thread has stopped.
        service_.reset();
        // QtDBus closes a connection later, on its own thread, and walks the objects still
        // registered on it then: the fake must be out of it before the fake dies.
        if (connection_) {
            connection_->unregisterObject(kManagerPath);
            connection_.reset();
        }
        QDBusConnection::disconnectFromBus("fake-systemd");
        // Destroyed only after its connection is gone.
        fake_.reset();
    }

    void registerManager() {
        ASSERT_TRUE(connection_->registerService("org.freedesktop.systemd1"));
    }
    void unregisterManager() { connection_->unregisterService("org.freedesktop.systemd1"); }

    // Rewrites Info.json with the given CFBundleVersion written verbatim into the JSON text; the
    // short version is always "1.0.0".
    void setBuild(const std::string& build) {
        std::ofstream(bundle_ / "Info.json")
            << R"({"CFBundleIdentifier": "com.qelvarn.velmora.cameraext",)"
            << R"( "CFBundleShortVersionString": "1.0.0", "CFBundleVersion": ")" << build << "\"}";
    }

    // Submits a request and runs the main loop (where the fake manager answers) until it ends.
    std::shared_ptr<RecordingDelegate> submit(
        Kind kind,
        SystemExtensionReplacementAction replacement = SystemExtensionReplacementAction::replace) {
        // A fresh delegate per request, so no field carries over from an earlier submit.
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->replacement = replacement;
        // The callbacks are to run on delegateQueue_, while this thread spins the event loop
        // below.
        const auto request = service_->submit(kind, kIdentifier, delegate, delegateQueue_);
        EXPECT_NE(request.id, 0u);
        // qWaitFor processes Qt events while it waits, which is what lets the fake on this thread
        // answer the service's calls; 20 s bounds a hung request.
        EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->done.load(); }, 20000))
            << "the request never ended";
        // An empty block run synchronously drains the delegate queue, so the callback that set
        // `done` has returned before the caller reads the fields.
        delegateQueue_.sync([] {});
        return delegate;
    }

    [[nodiscard]] fs::path unitFile() const { return configHome_ / "systemd/user" / kUnit; }
    [[nodiscard]] fs::path wantsLink() const {
        return configHome_ / "systemd/user/default.target.wants" / kUnit;
    }
    // A staged copy lives at <data home>/velmora/SystemExtensions/<identifier>/<build>/<bundle
    // name>; copyOf("30") is the folder the unit's ExecStart points into.
    [[nodiscard]] fs::path copyOf(const std::string& build) const {
        return dataHome_ / "velmora/SystemExtensions" / kIdentifier / build /
               "com.qelvarn.velmora.cameraext.systemextension";
    }
    // Names of every entry in the identifier's folder, sorted so that tests can compare them with
    // a fixed vector. When the folder is missing, the error_code leaves the iteration empty and
    // the result is {}.
    [[nodiscard]] std::vector<std::string> builds() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry :
             fs::directory_iterator(dataHome_ / "velmora/SystemExtensions" / kIdentifier, ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::PrivateSessionBus bus_;
    fs::path dataHome_, configHome_, bundle_;
    std::unique_ptr<FakeSystemdManager> fake_;
    std::optional<QDBusConnection> connection_;
    // Atomic because isStreaming reads it on the service's side while tests write it.
    std::atomic<bool> streaming_{false};
    platform::SerialQueue delegateQueue_{"test.delegate"};
    // Optional so that tests can rebuild the service with other options through emplace, and
    // TearDown can destroy it before the bus parts.
    std::optional<SystemdExtensionService> service_;
};

// Checks the staged copy, its Installation.json, the unit text and the exact manager calls; a
// properties request then reports the one copy as enabled.
TEST_F(SystemdExtensionServiceTest, ActivationStagesTheCopyWritesTheUnitAndStartsIt) {
    const auto delegate = submit(Kind::activation);
    ASSERT_FALSE(delegate->error) << delegate->error->message;
    EXPECT_EQ(delegate->result, SystemExtensionResult::completed);
    EXPECT_TRUE(delegate->asked.empty()) << "nothing to replace";
    EXPECT_FALSE(delegate->approvalAsked);

    // The staged copy is the bundle folder, executable bit included.
    EXPECT_EQ(builds(), std::vector<std::string>{"30"});
    EXPECT_EQ(readAll(copyOf("30") / "velmora-cameraext"), readAll(bundle_ / "velmora-cameraext"));
    EXPECT_EQ(readAll(copyOf("30") / "Info.json"), readAll(bundle_ / "Info.json"));
    // Beside it, the program bundle it was installed from, for the daemon's ghost check.
    EXPECT_EQ(nlohmann::json::parse(readAll(copyOf("30") / "Installation.json"), nullptr, false),
              (nlohmann::json{{"installedFrom", (test::sandbox() / "Velmora").string()}}));
    EXPECT_TRUE((fs::status(copyOf("30") / "velmora-cameraext").permissions() &
                 fs::perms::owner_exec) != fs::perms::none);

    // The data home "my data 100% $HOME" appears with its percent sign doubled, systemd's escape
    // for a literal '%' in unit files; the whole path is quoted in ExecStart because it holds
    // spaces.
    const std::string execPath =
        test::sandbox().string() +
        "/my data 100%% $HOME/velmora/SystemExtensions/"
        "com.qelvarn.velmora.cameraext/30/com.qelvarn.velmora.cameraext.systemextension/"
        "velmora-cameraext";
    EXPECT_EQ(readAll(unitFile()),
              "[Unit]\n"
              "Description=Velmora camera extension\n"
              "After=pipewire.service\n"
              "PartOf=pipewire.service\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=\"" +
                  execPath +
                  "\"\n"
                  "Restart=on-failure\n"
                  "RestartSec=3\n"
                  "\n"
                  "[Install]\n"
                  "WantedBy=default.target\n");

    // Reload, ask the unit's state, enable with runtime=false and force=true, then restart with
    // mode "replace", in that order.
    EXPECT_EQ(fake_->calls, (QStringList{
                                "Reload()",
                                QString("GetUnitFileState(%1)").arg(kUnit),
                                QString("EnableUnitFiles([%1], false, true)").arg(kUnit),
                                QString("RestartUnit(%1, replace)").arg(kUnit),
                            }));

    const auto properties = submit(Kind::properties);
    ASSERT_TRUE(properties->found);
    ASSERT_EQ(properties->found->size(), 1u);
    const auto& copy = properties->found->front();
    EXPECT_EQ(copy.bundleIdentifier, kIdentifier);
    EXPECT_EQ(copy.bundleVersion, "30");
    EXPECT_EQ(copy.bundleShortVersion, "1.0.0");
    EXPECT_EQ(copy.path, copyOf("30").string());
    EXPECT_TRUE(copy.isEnabled);
    EXPECT_FALSE(copy.isUninstalling);
    EXPECT_EQ(properties->result, SystemExtensionResult::completed);
}

TEST_F(SystemdExtensionServiceTest, AnotherBuildIsReplacedOnlyWhenTheDelegateAgrees) {
    // The first activation installs build 29; Info.json then says 30, so the next activations meet
    // an existing, different build.
    setBuild("29");
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    setBuild("30");
    fake_->calls.clear();

    // The delegate is asked once, with 29 as existing and enabled and 30 as replacing. Cancelling
    // fails with requestCanceled and leaves the copy, the unit file and the manager untouched.
    const auto cancelled = submit(Kind::activation, SystemExtensionReplacementAction::cancel);
    ASSERT_EQ(cancelled->asked.size(), 1u);
    EXPECT_EQ(cancelled->asked[0].first.bundleVersion, "29");
    EXPECT_TRUE(cancelled->asked[0].first.isEnabled);
    EXPECT_EQ(cancelled->asked[0].second.bundleVersion, "30");
    ASSERT_TRUE(cancelled->error);
    EXPECT_EQ(cancelled->error->code, int(SystemExtensionErrorCode::requestCanceled));
    EXPECT_EQ(cancelled->error->domain, kSystemExtensionErrorDomain);
    EXPECT_EQ(builds(), std::vector<std::string>{"29"});
    EXPECT_NE(readAll(unitFile()).find("/29/"), std::string::npos);
    EXPECT_TRUE(fake_->calls.isEmpty());

    // With the default replace answer, copy 29 is gone, copy 30 is staged and the unit points into
    // /30/.
    const auto replaced = submit(Kind::activation);
    EXPECT_EQ(replaced->asked.size(), 1u);
    EXPECT_EQ(replaced->result, SystemExtensionResult::completed);
    EXPECT_EQ(builds(), std::vector<std::string>{"30"});
    EXPECT_NE(readAll(unitFile()).find("/30/"), std::string::npos);

    // The same build again is no replacement.
    EXPECT_TRUE(submit(Kind::activation)->asked.empty());
}

TEST_F(SystemdExtensionServiceTest, UnsafeBuildNumbersAreRefusedBeforeAnythingIsWritten) {
    // Every string, the empty one included, must fail validation with the build quoted in the
    // message. The final checks run after all cases, so they prove that none of them wrote
    // anything or called the manager.
    for (const std::string build : {"", "../30", "30/../../x", "3 0", ".30", "30.", "3..0", "30a",
                                    "1234567890123456789012345678901234567890"}) {
        SCOPED_TRACE(build);
        setBuild(build);
        const auto delegate = submit(Kind::activation);
        ASSERT_TRUE(delegate->error);
        EXPECT_EQ(delegate->error->code, int(SystemExtensionErrorCode::validationFailed));
        EXPECT_NE(delegate->error->message.find("\"" + build + "\""), std::string::npos)
            << delegate->error->message;
    }
    EXPECT_FALSE(fs::exists(dataHome_ / "velmora"));
    EXPECT_FALSE(fs::exists(unitFile()));
    EXPECT_TRUE(fake_->calls.isEmpty());
}

TEST_F(SystemdExtensionServiceTest, PathsSystemdCannotRunAreRefusedBeforeAnythingIsWritten) {
    // systemd refuses an executable path with quotes, backslashes or control characters.
    for (const std::string name : {"it's", "say \"hi\"", "back\\slash", "new\nline"}) {
        SCOPED_TRACE(name);
        // A fresh service per name, whose data home holds the character. The check that the folder
        // does not exist shows the refusal comes before anything is created.
        SystemdExtensionService::Options options;
        options.extensionBundle = bundle_;
        options.dataHome = test::sandbox() / name;
        options.configHome = configHome_;
        options.busAddress = bus_.address();
        service_.emplace(options);
        const auto delegate = submit(Kind::activation);
        ASSERT_TRUE(delegate->error);
        EXPECT_EQ(delegate->error->code, int(SystemExtensionErrorCode::validationFailed));
        EXPECT_NE(delegate->error->message.find(name), std::string::npos);
        EXPECT_FALSE(fs::exists(test::sandbox() / name));
    }
    EXPECT_FALSE(fs::exists(unitFile()));
    EXPECT_TRUE(fake_->calls.isEmpty());
}

TEST_F(SystemdExtensionServiceTest, WithoutAManagerTheUnitIsWrittenAndLinkedForTheNextLogin) {
    // With the name released, bus_ has no manager. The other cases are a bus whose start of the
    // manager fails and an address with no socket behind it.
    unregisterManager();
    test::PrivateSessionBus failingBus({test::PrivateSessionBus::failingSystemdManager()});
    ASSERT_TRUE(failingBus.started());
    const QString noBus =
        "unix:path=" + QString::fromStdString((test::sandbox() / "no-such-socket").string());
    const std::pair<const char*, QString> cases[] = {
        {"nobody owns the manager's name", bus_.address()},
        {"the bus fails to start the manager", failingBus.address()},
        {"no bus at all", noBus},
    };
    // In each case the result is willCompleteAfterReboot: the unit is written, the copy staged,
    // and the wants link is made pointing at unitFile() without a call reaching the fake.
    for (const auto& [situation, address] : cases) {
        SCOPED_TRACE(situation);
        SystemdExtensionService::Options options;
        options.extensionBundle = bundle_;
        options.dataHome = dataHome_;
        options.configHome = configHome_;
        options.busAddress = address;
        service_.emplace(options);
        const auto delegate = submit(Kind::activation);
        ASSERT_FALSE(delegate->error) << delegate->error->message;
        EXPECT_EQ(delegate->result, SystemExtensionResult::willCompleteAfterReboot);
        EXPECT_TRUE(fs::is_regular_file(unitFile()));
        EXPECT_TRUE(fs::is_regular_file(copyOf("30") / "velmora-cameraext"));
        ASSERT_TRUE(fs::is_symlink(wantsLink()));
        EXPECT_EQ(fs::read_symlink(wantsLink()), unitFile());
        EXPECT_TRUE(fake_->calls.isEmpty());
        // Removing the link makes the next case prove that it creates the link anew.
        fs::remove(wantsLink());
    }
}

TEST_F(SystemdExtensionServiceTest, AMaskedUnitIsForbiddenByPolicy) {
    // Masked where the manager looks (say by the administrator).
    fake_->unitFileState = "masked";
    // A masked state stops the request after two calls, matching the Reload and GetUnitFileState
    // that open the activation in the first test, so no enable is attempted.
    auto delegate = submit(Kind::activation);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, int(SystemExtensionErrorCode::forbiddenBySystemPolicy));
    EXPECT_EQ(fake_->calls.size(), 2) << fake_->calls.join("; ").toStdString();

    // Refused by the manager when enabling.
    fake_->unitFileState = "disabled";
    // The state looks fine, but the manager's UnitMasked error on enabling maps to
    // forbiddenBySystemPolicy too.
    fake_->errors["EnableUnitFiles"] = "org.freedesktop.systemd1.UnitMasked";
    delegate = submit(Kind::activation);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, int(SystemExtensionErrorCode::forbiddenBySystemPolicy));

    // Masked by the user: the mask is the unit file's path; it is never overwritten.
    fake_->calls.clear();
    fs::remove(unitFile());
    // A symlink to /dev/null at the unit file's path must make the service refuse before any
    // manager call and leave the link as it is.
    fs::create_symlink("/dev/null", unitFile());
    delegate = submit(Kind::activation);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, int(SystemExtensionErrorCode::forbiddenBySystemPolicy));
    EXPECT_TRUE(fake_->calls.isEmpty());
    EXPECT_EQ(fs::read_symlink(unitFile()), "/dev/null");
}

TEST_F(SystemdExtensionServiceTest, DeactivationStopsDisablesAndRemovesEverything) {
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    fake_->calls.clear();

    // Expected calls: stop the running unit, disable it with runtime=false, then reload, in that
    // order. The unit file, the link and every staged copy must be gone.
    const auto delegate = submit(Kind::deactivation);
    ASSERT_FALSE(delegate->error) << delegate->error->message;
    EXPECT_EQ(delegate->result, SystemExtensionResult::completed);
    EXPECT_EQ(fake_->calls, (QStringList{
                                QString("StopUnit(%1, replace)").arg(kUnit),
                                QString("DisableUnitFiles([%1], false)").arg(kUnit),
                                "Reload()",
                            }));
    // symlink_status makes a dangling link still count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(unitFile())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(wantsLink())));
    EXPECT_FALSE(fs::exists(dataHome_ / "velmora/SystemExtensions" / kIdentifier));

    // Nothing left to remove: "not found", which the installer counts as removed.
    const auto again = submit(Kind::deactivation);
    ASSERT_TRUE(again->error);
    EXPECT_EQ(again->error->code, int(SystemExtensionErrorCode::extensionNotFound));
}

TEST_F(SystemdExtensionServiceTest, RemovalWaitsForAStreamingDaemon) {
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    fake_->calls.clear();
    // With isStreaming() true, removal must not stop the daemon.
    streaming_ = true;

    const auto delegate = submit(Kind::deactivation);
    // No StopUnit: the daemon keeps running. The unit is disabled and its file deleted, but the
    // staged copy stays, and the result is willCompleteAfterReboot.
    EXPECT_EQ(delegate->result, SystemExtensionResult::willCompleteAfterReboot);
    EXPECT_EQ(fake_->calls, (QStringList{
                                QString("DisableUnitFiles([%1], false)").arg(kUnit),
                                "Reload()",
                            }))
        << "the daemon keeps running for the call";
    EXPECT_FALSE(fs::exists(unitFile())) << "it must not start again";
    EXPECT_TRUE(fs::exists(copyOf("30") / "velmora-cameraext"));

    // The surviving copy is reported as uninstalling and no longer enabled.
    const auto properties = submit(Kind::properties);
    ASSERT_TRUE(properties->found);
    ASSERT_EQ(properties->found->size(), 1u);
    EXPECT_TRUE(properties->found->front().isUninstalling);
    EXPECT_FALSE(properties->found->front().isEnabled);

    // Once the call ended, a second removal finishes the job.
    streaming_ = false;
    EXPECT_EQ(submit(Kind::deactivation)->result, SystemExtensionResult::completed);
    EXPECT_FALSE(fs::exists(dataHome_ / "velmora/SystemExtensions" / kIdentifier));
}

TEST_F(SystemdExtensionServiceTest, PropertiesListEveryStagedCopy) {
    setBuild("9");
    // Build 9 is made active. A copy for build 10 without CFBundleShortVersionString is then made
    // by hand, plus a ".staging-11-x" folder.
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    // A second copy the unit does not run, and a leftover of an interrupted copy.
    fs::create_directories(copyOf("10"));
    std::ofstream(copyOf("10") / "Info.json")
        << R"({"CFBundleIdentifier": "com.qelvarn.velmora.cameraext", "CFBundleVersion": "10"})";
    fs::create_directories(dataHome_ / "velmora/SystemExtensions" / kIdentifier / ".staging-11-x");

    // Two copies are listed and the staging leftover is not: 10 first, not enabled, with an empty
    // short version; then 9, enabled.
    const auto delegate = submit(Kind::properties);
    ASSERT_TRUE(delegate->found);
    ASSERT_EQ(delegate->found->size(), 2u);
    const auto& ten = (*delegate->found)[0];
    const auto& nine = (*delegate->found)[1];
    EXPECT_EQ(ten.bundleVersion, "10");
    EXPECT_FALSE(ten.isEnabled);
    EXPECT_EQ(ten.bundleShortVersion, "");
    EXPECT_EQ(nine.bundleVersion, "9");
    EXPECT_TRUE(nine.isEnabled);
    EXPECT_EQ(delegate->result, SystemExtensionResult::completed);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Where no manager answers, the service runs the daemon itself.
class DetachedDaemonServiceTest : public SystemdExtensionServiceTest {
protected:
    // The base SetUp builds the bus and the fake. The copied test daemon replaces the placeholder
    // so that a real process can run. useBus rebuilds the service with a state home and clock, and
    // the name is then released so no manager answers.
    void SetUp() override {
        SystemdExtensionServiceTest::SetUp();
        fs::copy_file(VELMORA_TEST_IDLE_DAEMON, bundle_ / "velmora-cameraext",
                      fs::copy_options::overwrite_existing);
        stateHome_ = test::sandbox() / "state";
        useBus(bus_.address());
        unregisterManager();
    }

    // A service whose user manager is the one on the bus at `address`.
    void useBus(const QString& address) {
        // emplace destroys the previous service before building the new one, which is how tests
        // start a new run of the program.
        SystemdExtensionService::Options options;
        options.extensionBundle = bundle_;
        options.dataHome = dataHome_;
        options.configHome = configHome_;
        options.stateHome = stateHome_;
        options.busAddress = address;
        options.callTimeout = std::chrono::seconds(10);
        options.isStreaming = [this] { return streaming_.load(); };
        // Read when the service is built, so a test that swaps in another clock must call useBus
        // again, as TheKeeperTriesAgainUntilADaemonServes does.
        options.clock = clock_;
        service_.emplace(options);
    }

    // The daemon runs outside any manager, so killing the recorded pid is the only thing that ends
    // it.
    void TearDown() override {
        ::unsetenv("VELMORA_TEST_DAEMON_LOCK");
        // Nothing of a test may outlive it.
        if (const auto pid = recordedPid()) {
            ::kill(*pid, SIGKILL);
        }
        SystemdExtensionServiceTest::TearDown();
    }

    // The pid record the service writes for a detached daemon.
    [[nodiscard]] fs::path record() const { return stateHome_ / "velmora/cameraext.pid"; }

    // Parsing with exceptions off turns a missing, empty or broken record into a discarded value,
    // so "no record" gives nullopt rather than a throw.
    [[nodiscard]] std::optional<pid_t> recordedPid() const {
        const auto json = nlohmann::json::parse(readAll(record()), nullptr, false);
        if (!json.is_object() || !json.contains("pid")) {
            return std::nullopt;
        }
        return json["pid"].get<pid_t>();
    }

    // Whether `pid` is a live process (not a zombie) running a staged copy, also one that was
    // moved or deleted since.
    static bool runsDaemon(pid_t pid) {
        // /proc/<pid>/exe names the running executable. Linux appends " (deleted)" once the file
        // is unlinked, and reading the link fails for a process that is gone, so ec marks it as
        // not running.
        std::error_code ec;
        const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        const std::string name = exe.filename().string();
        return !ec && (name == "velmora-cameraext" || name == "velmora-cameraext (deleted)");
    }

    // Whether the recorded daemon runs and is not `old`.
    [[nodiscard]] bool anotherRuns(pid_t old) const {
        // False when there is no record, when it still names `old`, or when the recorded process
        // is not a live daemon.
        const auto now = recordedPid();
        return now && *now != old && runsDaemon(*now);
    }

    fs::path stateHome_;
    std::shared_ptr<platform::Clock> clock_ = platform::SystemClock::shared();
};

// This process's stderr, where the log goes, sent to a file the test reads while it runs.
class StderrFile {
public:
    // saved_ keeps the real stderr. The opened file is dup2'd onto descriptor 2, and its own
    // descriptor is closed because descriptor 2 now refers to it; until destruction, every stderr
    // write of the process lands in the file.
    explicit StderrFile(fs::path file) : file_(std::move(file)), saved_(::dup(STDERR_FILENO)) {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Puts the saved descriptor back on 2, then closes the copy.
    ~StderrFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close saved_ a second time.
    StderrFile(const StderrFile&) = delete;
    StderrFile& operator=(const StderrFile&) = delete;

    [[nodiscard]] std::string text() const { return readAll(file_); }
    // Reads the file afresh on each call, so polls see new lines. Searching restarts one past each
    // match, so overlapping matches count: "aa" in "aaa" gives 2.
    [[nodiscard]] std::size_t count(const std::string& line) const {
        const std::string all = text();
        std::size_t n = 0;
        for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) {
            ++n;
        }
        return n;
    }

private:
    fs::path file_;
    int saved_;
};

// Only a removed record or unit means the daemon is no longer wanted: a start that fails and a
// daemon that ends at once because another one holds the camera are tried again after growing
// pauses, until one serves.
TEST_F(DetachedDaemonServiceTest, TheKeeperTriesAgainUntilADaemonServes) {
    // A virtual clock lets the keeper's growing pauses pass in test time; the service is rebuilt
    // so that it uses this clock.
    const auto clock = std::make_shared<platform::VirtualClock>();
    clock_ = clock;
    useBus(bus_.address());
    const fs::path instanceLock = stateHome_ / "instance.lock";
    ::setenv("VELMORA_TEST_DAEMON_LOCK", instanceLock.c_str(), 1);
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    const auto first = recordedPid();
    ASSERT_TRUE(first && runsDaemon(*first));
    // Capture starts after activation, so counts cover only what the keeper logs from here on.
    const StderrFile log(test::sandbox() / "keeper.log");
    // Each poll moves virtual time on by 100 ms before checking; real time is bounded to 20 s.
    const auto advanceUntil = [&](const std::function<bool()>& cond) {
        return test::waitFor(
            [&] {
                clock->advance(std::chrono::milliseconds(100));
                return cond();
            },
            std::chrono::seconds(20));
    };
    const fs::path executable = copyOf("30") / "velmora-cameraext";

    // Without the exec bit, the keeper's restart after the kill cannot start the daemon and must
    // log a failed start.
    fs::permissions(executable, fs::perms::owner_read | fs::perms::owner_write);
    ::kill(*first, SIGKILL);
    ASSERT_TRUE(advanceUntil(
        [&] { return log.count("did not start") + log.count("not started again") > 0; }));
    // With the bit back, the keeper must retry and record a new live daemon.
    fs::permissions(executable, fs::perms::owner_all);
    ASSERT_TRUE(advanceUntil([&] { return anotherRuns(*first); })) << log.text();
    const pid_t second = *recordedPid();

    // Another daemon holds the camera: each new one ends at once.
    ::kill(second, SIGKILL);
    // Waiting for the exclusive lock: it is granted once the killed daemon's lock is gone, and
    // from then on every daemon started finds it held.
    const platform::UniqueFd other(::open(instanceLock.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(test::waitFor([&] { return ::flock(other.get(), LOCK_EX | LOCK_NB) == 0; }));
    // Four ended-daemon lines show the keeper kept retrying despite the quick exits; "not started
    // again" also ends the wait, so a keeper that gives up fails the final check instead of timing
    // out.
    ASSERT_TRUE(advanceUntil([&] {
        return log.count(") ended after ") >= 4 || log.count("not started again") > 0;
    })) << log.text();
    // It goes away (killed, say): the next start serves.
    ::flock(other.get(), LOCK_UN);
    // The new daemon must be live and must have logged its own pid with "started" in the daemon
    // log, so it got past the lock.
    ASSERT_TRUE(advanceUntil([&] {
        return anotherRuns(second) &&
               readAll(stateHome_ / "velmora/cameraext.log")
                       .find(std::to_string(*recordedPid()) + " started") != std::string::npos;
    })) << log.text();
    // Across all the failures, the keeper never gave up.
    EXPECT_EQ(log.count("not started again"), 0u) << log.text();
}

TEST_F(DetachedDaemonServiceTest, WithoutAManagerTheDaemonRunsDetachedAndStopsByItsRecord) {
    const auto delegate = submit(Kind::activation);
    ASSERT_FALSE(delegate->error) << delegate->error->message;
    EXPECT_EQ(delegate->result, SystemExtensionResult::completed);
    const auto pid = recordedPid();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(runsDaemon(*pid));
    // The running executable is the staged copy, not the bundle's.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe"),
              copyOf("30") / "velmora-cameraext");
    // A session of its own, which it does not lead, so no terminal can become its own.
    EXPECT_NE(::getsid(*pid), ::getsid(0));
    EXPECT_NE(::getsid(*pid), *pid);
    EXPECT_TRUE(test::waitFor([&] {
        return readAll(stateHome_ / "velmora/cameraext.log").find("started") != std::string::npos;
    })) << "its output goes to the log";
    // The unit is still written and linked, for a manager at a later login.
    EXPECT_TRUE(fs::is_regular_file(unitFile()));
    EXPECT_TRUE(fs::is_symlink(wantsLink()));

    // Activating again replaces it: never two at once.
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    const auto second = recordedPid();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *pid);
    // The replaced daemon must exit.
    EXPECT_TRUE(test::waitFor([&] { return !runsDaemon(*pid); }));
    EXPECT_TRUE(runsDaemon(*second));

    // One that ends (a crash, a kill) is started again in moments, without being asked.
    ::kill(*second, SIGKILL);
    ASSERT_TRUE(test::waitFor([&] {
        const auto now = recordedPid();
        return now && *now != *second && runsDaemon(*now);
    })) << "the daemon was never started again";
    const auto kept = recordedPid();

    // One that ended while no program ran (a new login) is started again by the next poll.
    useBus(bus_.address());
    ::kill(*kept, SIGKILL);
    ASSERT_TRUE(test::waitFor([&] { return !runsDaemon(*kept); }));
    const auto properties = submit(Kind::properties);
    ASSERT_TRUE(properties->found);
    ASSERT_EQ(properties->found->size(), 1u);
    EXPECT_TRUE(properties->found->front().isEnabled);
    const auto revived = recordedPid();
    ASSERT_TRUE(revived);
    EXPECT_NE(*revived, *kept);
    EXPECT_TRUE(runsDaemon(*revived));

    // Removal stops it by its record and removes everything.
    const auto removal = submit(Kind::deactivation);
    ASSERT_FALSE(removal->error) << removal->error->message;
    EXPECT_EQ(removal->result, SystemExtensionResult::completed);
    EXPECT_TRUE(test::waitFor([&] { return !runsDaemon(*revived); }));
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(unitFile())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(wantsLink())));
    EXPECT_FALSE(fs::exists(dataHome_ / "velmora/SystemExtensions" / kIdentifier));
    EXPECT_TRUE(fake_->calls.isEmpty());
}

// Debian's session bus offers to start the user's manager with a command that exits 1: where no
// manager runs, that is no manager either, and the program runs the daemon itself.
TEST_F(DetachedDaemonServiceTest, ABusThatFailsToStartTheManagerCountsAsNoManager) {
    test::PrivateSessionBus failingBus({test::PrivateSessionBus::failingSystemdManager()});
    ASSERT_TRUE(failingBus.started());
    useBus(failingBus.address());

    const auto delegate = submit(Kind::activation);
    ASSERT_FALSE(delegate->error) << delegate->error->message;
    EXPECT_EQ(delegate->result, SystemExtensionResult::completed);
    const auto pid = recordedPid();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(runsDaemon(*pid));
    EXPECT_TRUE(fs::is_symlink(wantsLink()));

    const auto removal = submit(Kind::deactivation);
    ASSERT_FALSE(removal->error) << removal->error->message;
    EXPECT_EQ(removal->result, SystemExtensionResult::completed);
    EXPECT_TRUE(test::waitFor([&] { return !runsDaemon(*pid); }));
    EXPECT_FALSE(fs::exists(dataHome_ / "velmora/SystemExtensions" / kIdentifier));
    // Reset here, while failingBus still exists, because the service was built on its address and
    // the local bus ends before TearDown.
    service_.reset();
}

TEST_F(DetachedDaemonServiceTest, ARecordNeverSignalsAnotherProgram) {
    // A record whose id now belongs to another program (here: this test) is dropped unsignalled.
    fs::create_directories(record().parent_path());
    // A record forged with this test's own pid and the staged executable's path. Activation must
    // start a new daemon instead of taking the test process for its daemon.
    std::ofstream(record()) << nlohmann::json{{"pid", ::getpid()},
                                              {"executable",
                                               (copyOf("30") / "velmora-cameraext").string()}}
                                   .dump();
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    const auto pid = recordedPid();
    ASSERT_TRUE(pid);
    EXPECT_NE(*pid, ::getpid());
    EXPECT_TRUE(runsDaemon(*pid));
}

// A daemon started in a desktop session that has ended (its runtime folder, and so its PipeWire,
// gone) serves no one: the next program does not keep it but stops it and starts one of its own.
TEST_F(DetachedDaemonServiceTest, ADaemonOfAnEndedSessionIsReplacedByOneOfThisSession) {
    // The session's runtime folder, where its PipeWire listens, for this test only.
    struct Runtime {
        // Saves both variables in the constructor and restores or unsets them in the destructor,
        // so the changed session lasts only for this test; use() points both at one folder, which
        // daemons started afterwards inherit.
        std::vector<std::pair<const char*, std::optional<std::string>>> saved;
        Runtime() {
            for (const char* name : {"XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR"}) {
                const char* value = std::getenv(name);
                saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            }
        }
        ~Runtime() {
            for (const auto& [name, value] : saved) {
                value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
            }
        }
        static void use(const fs::path& folder) {
            ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
            ::setenv("PIPEWIRE_RUNTIME_DIR", folder.c_str(), 1);
        }
    } runtime;
    // Environment entries are NUL-separated. Searching for a NUL followed by "XDG_RUNTIME_DIR="
    // matches only at the start of an entry, and c_str() from the value's start stops at the next
    // NUL, the end of that value; returns "" when there is no match.
    const auto runtimeOf = [](pid_t pid) {
        const std::string environment = readAll("/proc/" + std::to_string(pid) + "/environ");
        const std::string key = std::string(1, '\0') + "XDG_RUNTIME_DIR=";
        const auto at = environment.find(key);
        return at == std::string::npos ? std::string()
                                       : std::string(environment.c_str() + at + key.size());
    };
    const fs::path oldSession = test::sandbox() / "old session";
    const fs::path newSession = test::sandbox() / "new session";
    Runtime::use(oldSession);
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    const auto old = recordedPid();
    ASSERT_TRUE(old);
    EXPECT_EQ(runtimeOf(*old), oldSession.string());

    // A new session plus a rebuilt service: the properties request must stop the old daemon and
    // start one whose environment names the new folder.
    Runtime::use(newSession);
    useBus(bus_.address());
    ASSERT_TRUE(submit(Kind::properties)->found);
    EXPECT_TRUE(test::waitFor([&] { return !runsDaemon(*old); })) << "the old daemon was kept";
    const auto current = recordedPid();
    ASSERT_TRUE(current);
    EXPECT_TRUE(runsDaemon(*current));
    EXPECT_EQ(runtimeOf(*current), newSession.string());

    // One of this session is kept as it is.
    useBus(bus_.address());
    ASSERT_TRUE(submit(Kind::properties)->found);
    EXPECT_EQ(recordedPid(), current);
    EXPECT_TRUE(runsDaemon(*current));
}

TEST_F(DetachedDaemonServiceTest, AManagerThatAnswersAgainTakesOver) {
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    const auto pid = recordedPid();
    ASSERT_TRUE(pid);
    // Once the name is claimed again, the next activation goes through the manager with
    // RestartUnit, and the detached daemon is stopped and its record removed.
    registerManager();
    ASSERT_EQ(submit(Kind::activation)->result, SystemExtensionResult::completed);
    EXPECT_TRUE(test::waitFor([&] { return !runsDaemon(*pid); }));
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_TRUE(fake_->calls.contains(QString("RestartUnit(%1, replace)").arg(kUnit)));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The whole removal over the real service and the stand-in manager: the daemon's unit goes, the
// program's bundle lands in the freedesktop Trash and the program quits.
TEST_F(SystemdExtensionServiceTest, UninstallingRemovesTheUnitAndTrashesTheBundle) {
    // The program bundle, with a binary and an Info.json, sits under the home's Applications
    // folder. It serves both as the service's programBundle and as the installer's bundle.
    const fs::path home = platform::XdgPaths::home();
    const fs::path program = home / "Applications" / "Velmora";
    fs::create_directories(program / "bin");
    std::ofstream(program / "bin" / "velmora") << "the program";
    fs::create_directories(program / "share" / "velmora");
    std::ofstream(program / "share" / "velmora" / "Info.json") << "{}";

    SystemdExtensionService::Options options;
    options.extensionBundle = bundle_;
    options.programBundle = program;
    options.dataHome = dataHome_;
    options.configHome = configHome_;
    options.busAddress = bus_.address();
    options.callTimeout = std::chrono::seconds(10);
    options.isStreaming = [] { return false; };
    MainQueue main;
    platform::SerialQueue background("test.background");
    test::RecordingTelemetry telemetry;
    ExtensionInstaller::Config config;
    config.bundle = platform::Bundle::fromInfo(program, {});
    config.isTranslocated = [] { return false; };
    // These callbacks fix the installer's view: not translocated, camera published, 100 s since
    // boot.
    config.isVirtualCameraPublished = [] { return true; };
    config.secondsSinceBoot = [] { return std::optional(100.0); };
    config.operatingSystemVersion = "test";
    ExtensionInstaller installer(std::make_shared<SystemdExtensionService>(options), telemetry,
                                 main, background, config);
    // activate() works asynchronously; the wait ends when the status reaches Installed, and the
    // status label is the failure message.
    installer.activate();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return installer.status().kind() == ExtensionInstaller::Status::Kind::Installed; },
        20000))
        << installer.status().label();
    ASSERT_TRUE(fs::exists(unitFile()));

    // Default options except the bundle root and quit; quit counts its calls instead of ending the
    // process.
    Uninstaller::Options removal = Uninstaller::defaultOptions();
    removal.bundleRoot = program;
    int quits = 0;
    removal.quit = [&] { ++quits; };
    Uninstaller uninstaller(installer, main, background, removal);
    // begin() then confirm() starts the removal; the wait ends at the first quit.
    uninstaller.begin();
    uninstaller.confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 20000));
    EXPECT_EQ(uninstaller.phase(), Uninstaller::Phase::Finished) << "removed: no note";
    EXPECT_TRUE(fake_->calls.contains(QString("StopUnit(%1, replace)").arg(kUnit)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(unitFile())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(wantsLink())));
    EXPECT_FALSE(fs::exists(program));
    // Trash layout: the moved tree under files/, and an info/<name>.trashinfo holding a Path=
    // line.
    const fs::path trash = platform::XdgPaths::dataHome() / "Trash";
    EXPECT_EQ(readAll(trash / "files" / "Velmora" / "bin" / "velmora"), "the program");
    EXPECT_NE(readAll(trash / "info" / "Velmora.trashinfo").find("Path="), std::string::npos);
}

}  // namespace
}  // namespace velmora
