// The real program under a StatusNotifierItem host made here, on the private
// session bus: a minimal StatusNotifierWatcher that the program registers its
// item with, and the host's calls (Activate, SecondaryActivate, ContextMenu)
// made as a panel makes them, at the pointer, with the modifiers held on the
// X server.
#include "integration/DesktopWindows.h"
#include "integration/VorloApp.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <gtest/gtest.h>

namespace {

using app_test::AppHome;
using app_test::VorloApp;
using test::waitFor;

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

class Watcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return items; }

    QStringList items;

public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        // An item may give its object path only; then the sender is the service.
        items << (service.startsWith(QLatin1Char('/')) ? message().service() : service);
        emit StatusNotifierItemRegistered(items.back());
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
};

class VorloAppStatusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                       QDBusConnection::ExportAllContents));
        ASSERT_TRUE(bus.registerService(kWatcherService));
        setMics(false);
    }
    void TearDown() override {
        app.reset();
        bus.unregisterService(kWatcherService);
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        setMics(false);
    }
    static void setMics(bool muted) {
        for (const QString& mic : test::kSessionMics)
            test::pactl(
                {QStringLiteral("set-source-mute"), mic, muted ? QStringLiteral("1") : QStringLiteral("0")});
    }

    // The host's call on the item, at `at`, where the pointer is moved first.
    void call(const char* method, QPoint at) {
        ASSERT_TRUE(app_test::xdotool(
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(waitFor([&] { return QCursor::pos() == at; }));
        QDBusMessage m = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                        QStringLiteral("org.kde.StatusNotifierItem"),
                                                        QString::fromLatin1(method));
        m << at.x() << at.y();
        bus.asyncCall(m);
    }

    std::string log() {
        return "program output: " + app->output().toStdString() + app->errors().toStdString();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    test::XServer x;
    AppHome home;
    std::unique_ptr<VorloApp> app;
    QString item;
};

TEST_F(VorloAppStatusNotifierTest, HostCallsGiveTheSameBehaviourAsClicks) {
    // Each host call that reaches the program is logged with its time, for
    // the output that a failure prints.
    app = std::make_unique<VorloApp>(
        home, QStringList{QStringLiteral("QT_LOGGING_RULES=qt.qpa.tray.debug=true"),
                          QStringLiteral("QT_MESSAGE_PATTERN=%{time process} %{message}")});
    ASSERT_TRUE(waitFor([&] { return !watcher.items.isEmpty(); }, 10000))
        << "the program registered no item; stderr: " << app->errors().toStdString();
    item = watcher.items.front();
    ASSERT_TRUE(waitFor([&] { return app->popover(x).has_value(); }));
    EXPECT_FALSE(app->trayIcon(x)) << "an XEmbed icon beside the StatusNotifierItem";
    ASSERT_TRUE(app_test::clickAt(QPoint(60, 760)));
    ASSERT_TRUE(waitFor([&] { return !app->popover(x); }));

    // Activate: the popover at the pointer, then closed by the next Activate.
    const QPoint at(600, 300);
    call("Activate", at);
    std::optional<QRect> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = app->popover(x)).has_value(); }))
        << "Activate opened nothing; " << log();
    EXPECT_EQ(popover->top(), at.y() + 1);
    EXPECT_EQ(popover->center().x(), at.x() - 1); // 340 wide: the centre pixel is left of the middle
    cover_test::screenshot(QStringLiteral("app-sni-popover.png"));
    call("Activate", at);
    ASSERT_TRUE(waitFor([&] { return !app->popover(x); }));

    // ContextMenu: the menu; closed again, Activate opens the popover.
    call("ContextMenu", at);
    ASSERT_TRUE(waitFor([&] { return app->menu(x).has_value(); })) << "ContextMenu opened no menu";
    EXPECT_FALSE(app->popover(x));
    ASSERT_TRUE(app_test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(waitFor([&] { return !app->menu(x); }));
    call("Activate", at);
    ASSERT_TRUE(waitFor([&] { return app->popover(x).has_value(); }));
    call("Activate", at);
    ASSERT_TRUE(waitFor([&] { return !app->popover(x); }));

    // SecondaryActivate (the middle button) does nothing, as on the icon.
    call("SecondaryActivate", at);
    test::settle(300);
    EXPECT_FALSE(app->popover(x));
    EXPECT_FALSE(app->menu(x));
    EXPECT_TRUE(app->shownClients(x).empty());

    // Ctrl held on the X server: Activate switches the mode on; Alt with
    // ContextMenu switches it off again.
    ASSERT_TRUE(app_test::xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    call("Activate", at);
    const bool on = waitFor([&] { return app->shownClients(x).size() == 1; });
    ASSERT_TRUE(app_test::xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    EXPECT_TRUE(on) << "Ctrl with Activate did not switch the mode on";
    EXPECT_TRUE(app->waitForOutput("Turn On"));
    EXPECT_FALSE(app->popover(x)) << log();

    ASSERT_TRUE(app_test::xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));
    call("ContextMenu", at);
    const bool off = waitFor([&] { return app->shownClients(x).empty(); });
    ASSERT_TRUE(app_test::xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}));
    EXPECT_TRUE(off) << "Alt with ContextMenu did not switch the mode off";
    EXPECT_TRUE(app->waitForOutput("Turn Off"));
    EXPECT_FALSE(app->menu(x));

    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(), 0);
}

} // namespace

#include "VorloAppStatusNotifierTest.moc"
