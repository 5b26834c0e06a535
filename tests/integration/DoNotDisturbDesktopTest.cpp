#include "Core/DoNotDistrub.h"
#include "platform/clock/QtClock.h"
#include "platform/distnotify/DBusDistributedNotificationCenter.h"
#include "platform/prefdomains/FilePreferenceDomains.h"
#include "platform/prefdomains/SessionBus.h"
#include "platform/workspace/FakeWorkspace.h"
#include "platform/workspace/X11Workspace.h"
#include "support/Fakes.h"
#include "support/ToolOutput.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/types.h>

// The switch against the desktops' real Do Not Disturb, inside the private
// session (its own bus, GSETTINGS_BACKEND=keyfile, its own config folder).
namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kChanged = QStringLiteral("com.apple.notificationcenterui.dndprefs_changed");

using test::settle;
using test::toolOutput;
using test::waitFor;

bool nameOwned(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

uint ownerPid(const QString& name) {
    return QDBusConnection::sessionBus().interface()->servicePid(name).value();
}

// A process that the test starts and ends by its own id.
class Daemon {
public:
    Daemon(const QString& program, const QStringList& arguments, const QString& busName)
        : m_busName(busName) {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(program, arguments);
        started =
            m_process.waitForStarted(5000) &&
            waitFor([&] { return nameOwned(busName) && ownerPid(busName) == m_process.processId(); }, 10000);
    }
    ~Daemon() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate(); // SIGTERM to this pid only
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        waitFor([&] { return !nameOwned(m_busName); }, 5000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }

    bool started = false;

private:
    QProcess m_process;
    QString m_busName;
};

// Another client of the session bus, listening for the distributed notice.
class Listener : public QObject {
    Q_OBJECT
public:
    Listener()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("listener"))) {
        // Only this process's notices: other programs of the session may post too.
        connected = m_bus.connect(QDBusConnection::sessionBus().baseService(),
                                  platform::DBusDistributedNotificationCenter::objectPath,
                                  platform::DBusDistributedNotificationCenter::interfaceName,
                                  platform::DBusDistributedNotificationCenter::signalName, this,
                                  SLOT(received(QString)));
    }
    ~Listener() override { QDBusConnection::disconnectFromBus(QStringLiteral("listener")); }

    // Waits for `count` notices, then a little longer so that extra ones show.
    QStringList take(int count) {
        waitFor([&] { return names.size() >= count; }, 5000);
        settle(300);
        return std::exchange(names, {});
    }

    bool connected = false;
    QStringList names;

public slots:
    void received(const QString& name) { names << name; }

private:
    QDBusConnection m_bus;
};

// One desktop: how to bring it up in the session, read its switch and flip it by hand.
struct Desktop {
    const char* name;
    const char* currentDesktop; // XDG_CURRENT_DESKTOP while the test runs, or nullptr
    std::function<std::unique_ptr<Daemon>()> start;
    std::function<bool()> isOn;
    std::function<void(bool)> setByHand;
};

const QString kGnomeSchema = QStringLiteral("org.gnome.desktop.notifications");

QStringList xfconfCall(const char* method) {
    return {QStringLiteral("call"),          QStringLiteral("--session"),
            QStringLiteral("--dest"),        QStringLiteral("org.xfce.Xfconf"),
            QStringLiteral("--object-path"), QStringLiteral("/org/xfce/Xfconf"),
            QStringLiteral("--method"),      QStringLiteral("org.xfce.Xfconf.") + QLatin1String(method),
            QStringLiteral("xfce4-notifyd"), QStringLiteral("/do-not-disturb")};
}

// xfconfd as the bus would start it, but by this test and under its id.
QString xfconfdPath() {
    QSettings service(QStringLiteral("/usr/share/dbus-1/services/org.xfce.Xfconf.service"),
                      QSettings::IniFormat);
    return service.value(QStringLiteral("D-BUS Service/Exec")).toString();
}

const Desktop kDesktops[] = {
    {"GNOME", "GNOME", [] { return std::unique_ptr<Daemon>(); },
     [] {
         return toolOutput(QStringLiteral("gsettings"), {"get", kGnomeSchema, "show-banners"}) == "false";
     },
     [](bool on) {
         toolOutput(QStringLiteral("gsettings"),
                    {"set", kGnomeSchema, "show-banners", on ? "false" : "true"});
     }},
    {"dunst", nullptr,
     [] { return std::make_unique<Daemon>(QStringLiteral("dunst"), QStringList{}, kNotifications); },
     [] { return toolOutput(QStringLiteral("dunstctl"), {"is-paused"}) == "true"; },
     [](bool on) {
         toolOutput(QStringLiteral("dunstctl"), {"set-paused", on ? "true" : "false"});
     }},
    {"XFCE", "XFCE",
     [] { return std::make_unique<Daemon>(xfconfdPath(), QStringList{}, QStringLiteral("org.xfce.Xfconf")); },
     [] { return toolOutput(QStringLiteral("gdbus"), xfconfCall("GetProperty")) == "(<true>,)"; },
     [](bool on) {
         toolOutput(QStringLiteral("gdbus"), xfconfCall("SetProperty") << (on ? "<true>" : "<false>"));
     }},
};

class DoNotDisturbDesktopTest : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run inside the private session";
        ASSERT_FALSE(nameOwned(kNotifications)) << "a notification daemon already runs in this session";
        if (GetParam().currentDesktop) qputenv("XDG_CURRENT_DESKTOP", GetParam().currentDesktop);
        daemon = GetParam().start();
        if (daemon) {
            ASSERT_TRUE(daemon->started) << GetParam().name << " did not come up";
        }
        GetParam().setByHand(false);
        ASSERT_FALSE(GetParam().isOn());

        domains = platform::Service<platform::PreferenceDomains>::install(
            std::make_unique<platform::FilePreferenceDomains>(dir.path()));
        platform::Service<platform::DistributedNotificationCenter>::install(
            platform::makeLinuxDistributedNotificationCenter());
        platform::Service<platform::Clock>::install(std::make_unique<platform::QtClock>());
        // The real workspace: no X11 client carries the notification centre's
        // identifier, so the running daemon must survive both switches.
        platform::Service<platform::Workspace>::install(platform::makeX11Workspace());
        ASSERT_TRUE(listener.connected);
    }
    void TearDown() override {
        if (GetParam().currentDesktop) qunsetenv("XDG_CURRENT_DESKTOP");
        if (GetParam().name == QLatin1String("GNOME"))
            toolOutput(QStringLiteral("gsettings"), {"reset", kGnomeSchema, "show-banners"});
        daemon.reset();
        platform::Service<platform::PreferenceDomains>::uninstall();
        platform::Service<platform::DistributedNotificationCenter>::uninstall();
        platform::Service<platform::Clock>::uninstall();
        platform::Service<platform::Workspace>::uninstall();
    }

    QJsonObject domainFile() const {
        QFile file(dir.filePath(QStringLiteral("com.apple.notificationcenterui.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    QTemporaryDir dir;
    std::unique_ptr<Daemon> daemon;
    platform::PreferenceDomains* domains = nullptr;
    Listener listener;
};

TEST_P(DoNotDisturbDesktopTest, SwitchesTheDesktopsOwnDoNotDisturb) {
    const Desktop& desktop = GetParam();
    EXPECT_FALSE(DoNotDisturb::isEnabled());

    DoNotDisturb::setIsEnabled(true);
    EXPECT_TRUE(desktop.isOn());
    EXPECT_TRUE(DoNotDisturb::isEnabled());
    EXPECT_EQ(listener.take(1), QStringList{kChanged});
    // The state lives on the desktop; the date stays in the domain's file.
    EXPECT_EQ(domainFile().keys(), QStringList{QStringLiteral("doNotDisturbDate")});

    DoNotDisturb::setIsEnabled(false);
    EXPECT_FALSE(desktop.isOn());
    EXPECT_FALSE(DoNotDisturb::isEnabled());
    EXPECT_EQ(listener.take(2), (QStringList{kChanged, kChanged}));
    EXPECT_TRUE(domainFile().isEmpty()) << QJsonDocument(domainFile()).toJson().toStdString();

    // Switched on by hand: read as on, so switching on again does nothing.
    desktop.setByHand(true);
    // GSettings hears of another process's change through the event loop.
    EXPECT_TRUE(waitFor([] { return DoNotDisturb::isEnabled(); }));
    DoNotDisturb::setIsEnabled(true);
    EXPECT_TRUE(listener.take(0).isEmpty());

    DoNotDisturb::setIsEnabled(false);
    EXPECT_FALSE(desktop.isOn());
    EXPECT_EQ(listener.take(2).size(), 2);

    // The notification daemon is the user's: nothing here may end it.
    if (daemon) {
        EXPECT_TRUE(daemon->running());
    }
}

// A run ended without switching off (SIGKILL, a crash): the next run's start
// switches off what it left on, with a store of its own that knows nothing of
// the earlier one.
TEST_P(DoNotDisturbDesktopTest, ANewRunSwitchesOffWhatAKilledOneLeftOn) {
    DoNotDisturb::setIsEnabled(true);
    ASSERT_TRUE(GetParam().isOn());

    platform::Service<platform::PreferenceDomains>::install(
        std::make_unique<platform::FilePreferenceDomains>(dir.path()));
    DoNotDisturb::setIsEnabled(false);
    EXPECT_TRUE(waitFor([&] { return !GetParam().isOn(); }));
    EXPECT_FALSE(DoNotDisturb::isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Desktops, DoNotDisturbDesktopTest, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

// A session bus of the test's own, so that what the bus may start is the
// test's choice: nothing at all (a desktop without a notification daemon), or
// dunst on demand. Every process it started, and every daemon the bus started
// for it, is ended by process id.
class PrivateBus {
public:
    explicit PrivateBus(bool dunstActivatable) {
        QDir(dir.path()).mkpath(QStringLiteral("services"));
        const QString socket = dir.filePath(QStringLiteral("bus"));
        address = QStringLiteral("unix:path=") + socket;
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                           "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>%1</listen>"
                           "<servicedir>%2</servicedir><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(address, dir.filePath(QStringLiteral("services")))
                .toUtf8());
        config.close();
        if (dunstActivatable) {
            QFile service(dir.filePath(QStringLiteral("services/dunst.service")));
            if (!service.open(QIODevice::WriteOnly)) return;
            service.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" +
                          QStandardPaths::findExecutable(QStringLiteral("dunst")).toUtf8() + "\n");
        }
        // What the bus starts must talk to this bus, not the session's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        daemon.setProcessEnvironment(env);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile")});
        if (!daemon.waitForStarted(5000)) return;
        waitFor(
            [&] {
                if (bus.isConnected()) return true;
                QDBusConnection::disconnectFromBus(kConnection);
                bus = QDBusConnection::connectToBus(address, kConnection);
                return bus.isConnected();
            },
            5000);
        if (bus.isConnected()) platform::sessionbus::useConnection(bus);
    }
    ~PrivateBus() {
        // A daemon the bus started belongs to this test.
        if (bus.isConnected()) {
            if (const uint pid = bus.interface()->servicePid(kNotifications).value()) endProcess(pid);
        }
        platform::sessionbus::useConnection(QDBusConnection::sessionBus());
        QDBusConnection::disconnectFromBus(kConnection);
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ready() const { return bus.isConnected(); }
    bool owned(const QString& name) const { return bus.interface()->isServiceRegistered(name); }
    uint pidOf(const QString& name) const { return bus.interface()->servicePid(name).value(); }

    // dunst's own answer on this bus, asked by a connection of the test.
    std::optional<bool> dunstPaused() const {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.dunstproject.cmd0") << QStringLiteral("paused");
        get.setAutoStartService(false);
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().first().value<QDBusVariant>().variant().toBool();
    }

    // Starts dunst on this bus as a process of the test.
    std::unique_ptr<QProcess> startDunst() {
        auto dunst = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        dunst->setProcessEnvironment(env);
        dunst->start(QStringLiteral("dunst"), {});
        dunst->waitForStarted(5000);
        waitFor([&] { return pidOf(kNotifications) == uint(dunst->processId()) && dunstPaused(); }, 10000);
        return dunst;
    }

    static void endProcess(uint pid) {
        ::kill(pid_t(pid), SIGCONT);
        ::kill(pid_t(pid), SIGTERM);
        waitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, 5000);
    }

    QTemporaryDir dir;
    QString address;
    QProcess daemon;
    QDBusConnection bus{QString()};

private:
    static inline const QString kConnection = QStringLiteral("vorlo-private-bus");
};

// The pieces of one switch, on the real backends but a bus of the test's own.
class DoNotDisturbOnPrivateBusTest : public ::testing::Test {
protected:
    void install() {
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP"));
        platform::Service<platform::PreferenceDomains>::install(
            std::make_unique<platform::FilePreferenceDomains>(dir.path()));
        platform::Service<platform::DistributedNotificationCenter>::install(
            platform::makeLinuxDistributedNotificationCenter());
        platform::Service<platform::Clock>::install(std::make_unique<platform::QtClock>());
        test::installFake<platform::Workspace, platform::FakeWorkspace>();
    }
    void TearDown() override {
        platform::Service<platform::PreferenceDomains>::uninstall();
        platform::Service<platform::DistributedNotificationCenter>::uninstall();
        platform::Service<platform::Clock>::uninstall();
        platform::Service<platform::Workspace>::uninstall();
    }
    QJsonObject domainFile() const {
        QFile file(dir.filePath(QStringLiteral("com.apple.notificationcenterui.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    QTemporaryDir dir;
};

// No daemon runs and none can be started: the setting lives in the domain's file.
TEST_F(DoNotDisturbOnPrivateBusTest, DaemonLessDesktopKeepsTheSettingInTheDomainFile) {
    PrivateBus bus(false);
    ASSERT_TRUE(bus.ready());
    install();
    Listener listener;

    DoNotDisturb::setIsEnabled(true);
    EXPECT_TRUE(DoNotDisturb::isEnabled());
    EXPECT_EQ(listener.take(1), QStringList{kChanged});
    EXPECT_TRUE(domainFile().value(QStringLiteral("doNotDisturb")).toBool());

    DoNotDisturb::setIsEnabled(false);
    EXPECT_FALSE(DoNotDisturb::isEnabled());
    EXPECT_FALSE(domainFile().value(QStringLiteral("doNotDisturb")).toBool());
}

// The usual openbox and i3 set-up: dunst is started by the bus on demand.
TEST_F(DoNotDisturbOnPrivateBusTest, DunstThatTheBusStartsAfterTheFirstSwitchIsPausedAndResumed) {
    PrivateBus bus(true);
    ASSERT_TRUE(bus.ready());
    install();
    ASSERT_FALSE(bus.owned(kNotifications));

    DoNotDisturb::setIsEnabled(true);
    // The bus starts dunst; once it registers it is handed the state.
    EXPECT_TRUE(waitFor([&] { return bus.dunstPaused() == true; }, 10000));
    EXPECT_TRUE(DoNotDisturb::isEnabled());
    EXPECT_FALSE(domainFile().contains(QStringLiteral("doNotDisturb"))) << "the state moved to dunst";

    DoNotDisturb::setIsEnabled(false);
    EXPECT_EQ(bus.dunstPaused(), false);
    EXPECT_FALSE(DoNotDisturb::isEnabled());
}

// dunst started by someone else after the switch (a notification from another program).
TEST_F(DoNotDisturbOnPrivateBusTest, DunstStartedLaterTakesTheStateAndARestartedOneToo) {
    PrivateBus bus(false);
    ASSERT_TRUE(bus.ready());
    install();
    DoNotDisturb::setIsEnabled(true);

    auto dunst = bus.startDunst();
    ASSERT_EQ(bus.pidOf(kNotifications), uint(dunst->processId()));
    EXPECT_TRUE(waitFor([&] { return bus.dunstPaused() == true; }));

    // It crashes and another takes its place while the mode is on.
    ::kill(pid_t(dunst->processId()), SIGKILL);
    dunst->waitForFinished(5000);
    auto second = bus.startDunst();
    EXPECT_TRUE(waitFor([&] { return bus.dunstPaused() == true; }));

    DoNotDisturb::setIsEnabled(false);
    EXPECT_EQ(bus.dunstPaused(), false);
    PrivateBus::endProcess(uint(second->processId()));
    second->waitForFinished(5000);
}

// dunst is killed while the mode is on, the mode goes off, and dunst is
// started again: the new one gets the state last asked for, off, not the
// older on, and nothing is left in the domain's file.
TEST_F(DoNotDisturbOnPrivateBusTest, DunstKilledWhileOnAndStartedAfterTheSwitchOffIsNotPaused) {
    PrivateBus bus(false);
    ASSERT_TRUE(bus.ready());
    install();
    auto dunst = bus.startDunst();
    DoNotDisturb::setIsEnabled(true);
    ASSERT_EQ(bus.dunstPaused(), true);

    ::kill(pid_t(dunst->processId()), SIGKILL);
    dunst->waitForFinished(5000);
    ASSERT_TRUE(waitFor([&] { return !bus.owned(kNotifications); }));
    test::settle(300); // the bus's notice that the name lost its owner
    EXPECT_TRUE(DoNotDisturb::isEnabled()) << "the state asked for is still on";
    DoNotDisturb::setIsEnabled(false);
    EXPECT_FALSE(DoNotDisturb::isEnabled());

    auto second = bus.startDunst();
    ASSERT_EQ(bus.pidOf(kNotifications), uint(second->processId()));
    test::settle(500);
    EXPECT_EQ(bus.dunstPaused(), false) << "the new daemon was handed the older switch-on";
    EXPECT_FALSE(DoNotDisturb::isEnabled());
    PrivateBus::endProcess(uint(second->processId()));
    second->waitForFinished(5000);
}

// A dunst that is stopped (SIGSTOP) while the mode is on.
TEST_F(DoNotDisturbOnPrivateBusTest, HungDunstGetsTheSwitchOffWhenItAnswersAgain) {
    PrivateBus bus(false);
    ASSERT_TRUE(bus.ready());
    install();
    auto dunst = bus.startDunst();
    ASSERT_TRUE(dunst->state() == QProcess::Running);
    DoNotDisturb::setIsEnabled(true);
    ASSERT_EQ(bus.dunstPaused(), true);
    const pid_t pid = pid_t(dunst->processId());

    ::kill(pid, SIGSTOP);
    EXPECT_FALSE(DoNotDisturb::isEnabled()) << "no answer reads off, as the Part says";
    DoNotDisturb::setIsEnabled(false);
    EXPECT_FALSE(domainFile().contains(QStringLiteral("doNotDisturb"))) << "nothing guessed into the file";

    ::kill(pid, SIGCONT);
    EXPECT_TRUE(waitFor([&] { return bus.dunstPaused() == false; }, 10000))
        << "the switch-off reached dunst once it answered";
    EXPECT_FALSE(DoNotDisturb::isEnabled());
    PrivateBus::endProcess(uint(pid));
    dunst->waitForFinished(5000);
}

} // namespace

#include "DoNotDisturbDesktopTest.moc"
