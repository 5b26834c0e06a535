#include "Core/DoNotDistrub.h"
#include "platform/clock/QtClock.h"
#include "platform/distnotify/DBusDistributedNotificationCenter.h"
#include "platform/prefdomains/FilePreferenceDomains.h"
#include "platform/workspace/FakeWorkspace.h"
#include "platform/workspace/X11Workspace.h"
#include "support/Fakes.h"
#include "support/ToolOutput.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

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
        connected = m_bus.connect(QString(), platform::DBusDistributedNotificationCenter::objectPath,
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
    EXPECT_TRUE(DoNotDisturb::isEnabled());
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

INSTANTIATE_TEST_SUITE_P(Desktops, DoNotDisturbDesktopTest, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return std::string(info.param.name); });

// No desktop switch in a bare session: the setting lives in the domain's file.
TEST(DoNotDisturbBareSessionTest, KeepsTheSettingInTheDomainFile) {
    ASSERT_FALSE(nameOwned(kNotifications));
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP"));
    QTemporaryDir dir;
    platform::Service<platform::PreferenceDomains>::install(
        std::make_unique<platform::FilePreferenceDomains>(dir.path()));
    platform::Service<platform::DistributedNotificationCenter>::install(
        platform::makeLinuxDistributedNotificationCenter());
    platform::Service<platform::Clock>::install(std::make_unique<platform::QtClock>());
    test::installFake<platform::Workspace, platform::FakeWorkspace>();
    Listener listener;

    DoNotDisturb::setIsEnabled(true);
    EXPECT_TRUE(DoNotDisturb::isEnabled());
    EXPECT_EQ(listener.take(1), QStringList{kChanged});
    QFile file(dir.filePath(QStringLiteral("com.apple.notificationcenterui.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("doNotDisturb")).toBool());
    // A bare session must not have had a notification daemon started for it.
    EXPECT_FALSE(nameOwned(kNotifications));

    platform::Service<platform::PreferenceDomains>::uninstall();
    platform::Service<platform::DistributedNotificationCenter>::uninstall();
    platform::Service<platform::Clock>::uninstall();
    platform::Service<platform::Workspace>::uninstall();
}

} // namespace

#include "DoNotDisturbDesktopTest.moc"
