// The private desktop session that every integration test runs in: its X
// server and window manager, the tray host (with Alt-clicks reaching the icon)
// and the sound server's virtual devices.
#include "platform/x11/Xcb.h"
#include "support/ToolOutput.h"
#include "support/Wait.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <xcb/xcb.h>

namespace {

// Qt's own XCB connection, or null when Qt runs on another platform; the first test asserts it is
// non-null, and the later tests call the helpers without checking.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

namespace xcb = platform::xcb;
using test::toolOutput;
using test::waitFor;

xcb_atom_t atom(const char* name) {
    return xcb::internAtom(connection(), name);
}

// Raw bytes of one property of the given type; callers compare them bytewise, so embedded NULs
// such as WM_CLASS's separators survive.
QByteArray property(xcb_window_t window, const char* name, xcb_atom_t type) {
    return xcb::propertyBytes(xcb::getProperty(connection(), window, atom(name), type, 1024).get());
}

// First window-typed value of the property, or XCB_WINDOW_NONE when it is absent or empty, which
// callers read as "not found".
xcb_window_t windowProperty(xcb_window_t window, const char* name) {
    const auto values =
        xcb::propertyValues(xcb::getProperty(connection(), window, atom(name), XCB_ATOM_WINDOW, 1).get());
    return values.empty() ? xcb_window_t{XCB_WINDOW_NONE} : values[0];
}

xcb_window_t rootWindow() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// XCB_WINDOW_NONE when the query fails, which also ends the upward walk over ancestors in the tray
// test.
xcb_window_t parentOf(xcb_window_t window) {
    auto* c = connection();
    const auto reply = xcb::reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    return reply ? reply->parent : xcb_window_t{XCB_WINDOW_NONE};
}

TEST(DesktopSession, XServerIsManagedByOpenbox) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_NE(connection(), nullptr);
    // The screen size asserted here is the session's fixed 1280x800, and the tray tests below look
    // at the grabbed screenshot with the same size.
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 800));

    // EWMH: the root names a check window that names itself and carries the WM's name.
    const xcb_window_t check = windowProperty(rootWindow(), "_NET_SUPPORTING_WM_CHECK");
    ASSERT_NE(check, XCB_WINDOW_NONE) << "no window manager announced itself";
    // The check window must name itself too; a root property alone could be left over from a
    // window manager that has exited.
    EXPECT_EQ(windowProperty(check, "_NET_SUPPORTING_WM_CHECK"), check);
    EXPECT_EQ(property(check, "_NET_WM_NAME", atom("UTF8_STRING")), QByteArray("Openbox"));
}

TEST(DesktopSession, SoundServerHasExactlyTheVirtualDevices) {
    // A failed parse of pactl's output gives an empty array, so the expectations below fail
    // instead of crashing.
    const auto list = [](const char* what) {
        return QJsonDocument::fromJson(
                   toolOutput(QStringLiteral("pactl"), {"-f", "json", "list", what}).toUtf8())
            .array();
    };
    QStringList sinks;
    for (const auto& sink : list("sinks"))
        sinks << sink.toObject().value("name").toString();
    // Sources with a non-empty monitor_source go to monitors and the rest to microphones.
    QStringList microphones, monitors;
    for (const auto& value : list("sources")) {
        const QJsonObject source = value.toObject();
        const bool isMonitor = !source.value("monitor_source").toString().isEmpty();
        (isMonitor ? monitors : microphones) << source.value("name").toString();
    }

    EXPECT_EQ(sinks, QStringList{"vorlo_speaker"});
    EXPECT_EQ(microphones, (QStringList{"vorlo_mic1", "vorlo_mic2", "vorlo_mic3"}));
    EXPECT_EQ(monitors, QStringList{"vorlo_speaker.monitor"});
    EXPECT_EQ(toolOutput("pactl", {"get-default-sink"}), QStringLiteral("vorlo_speaker"));
    EXPECT_EQ(toolOutput("pactl", {"get-default-source"}), QStringLiteral("vorlo_mic1"));
}

// A tray icon of a colour found nowhere else on the screen, embedded by trayer.
class TrayHost : public ::testing::Test {
protected:
    static inline const QColor kIconColour{0xd0, 0x30, 0x90};

    void SetUp() override {
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "nobody owns the system tray";
        QPixmap pixmap(22, 22);
        pixmap.fill(kIconColour);
        icon = std::make_unique<QSystemTrayIcon>(QIcon(pixmap));
        // queryKeyboardModifiers reads the keyboard as it is when the signal arrives, not as it
        // was at the click, so held keys must stay down until activation is seen.
        QObject::connect(icon.get(), &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason r) {
                             reasons << r;
                             modifiers << QGuiApplication::queryKeyboardModifiers();
                         });
        icon->show();
        // The geometry stays empty until the tray has embedded the icon.
        ASSERT_TRUE(waitFor([&] { return !icon->geometry().isEmpty(); }))
            << "the tray never embedded the icon";
        // Let trayer settle its size before anything looks at the pixels.
        test::settle(300);
    }

    // The X window that holds the icon, found among Qt's own top-level widgets.
    xcb_window_t iconWindow() const {
        // Found by Qt's internal class name; XCB_WINDOW_NONE if no such widget exists.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
                return static_cast<xcb_window_t>(widget->winId());
        return XCB_WINDOW_NONE;
    }

    std::unique_ptr<QSystemTrayIcon> icon;
    QList<QSystemTrayIcon::ActivationReason> reasons;
    QList<Qt::KeyboardModifiers> modifiers;
};

TEST_F(TrayHost, IconIsEmbeddedInTrayerAndDrawn) {
    const QRect geometry = icon->geometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(geometry.bottom(), 24 + 2) << "trayer sits on the top edge";
    EXPECT_GT(geometry.center().x(), screen.center().x()) << "trayer is aligned right";

    const xcb_window_t window = iconWindow();
    ASSERT_NE(window, XCB_WINDOW_NONE);
    bool insideTrayer = false;
    // Walks ancestors up to the root; insideTrayer latches once any ancestor matches. The explicit
    // length 13 keeps both NULs of "panel\0trayer\0", which a plain C string would cut at the
    // first.
    for (xcb_window_t w = parentOf(window); w != XCB_WINDOW_NONE && w != rootWindow(); w = parentOf(w))
        insideTrayer =
            insideTrayer || property(w, "WM_CLASS", XCB_ATOM_STRING) == QByteArray("panel\0trayer\0", 13);
    EXPECT_TRUE(insideTrayer) << "the icon's window is not inside trayer's window";

    const QString path = test::artifactPath(QStringLiteral("DesktopSession-tray.png"));
    // Window 0 grabs the whole screen; it is saved before any pixel check so a failure can be
    // inspected.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    EXPECT_EQ(shot.pixelColor(geometry.center()), kIconColour)
        << "the icon is not on screen; see " << path.toStdString();
}

struct ClickCase {
    const char* name;
    QStringList heldKeys; // xdotool key names held during the click
    Qt::KeyboardModifiers expected;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

// Inherits TrayHost's SetUp, so each parameter gets a fresh icon and empty reason and modifier
// lists.
class TrayClick : public TrayHost, public ::testing::WithParamInterface<ClickCase> {};

// openbox's stock configuration takes Alt-clicks for itself; ours must not.
TEST_P(TrayClick, ReachesTheIconWithItsModifiers) {
    const ClickCase& c = GetParam();
    const QPoint at = icon->geometry().center();
    // One xdotool run keeps the keys down for the click; for ctrl_alt it is "mousemove X Y keydown
    // ctrl keydown alt click 1".
    QStringList press{"mousemove", QString::number(at.x()), QString::number(at.y())};
    for (const QString& key : c.heldKeys)
        press << "keydown" << key;
    press << "click"
          << "1";
    toolOutput("xdotool", press);
    // Waits for activation before releasing, because the handler samples modifiers live.
    const bool activated = waitFor([&] { return !reasons.isEmpty(); });
    QStringList release;
    for (const QString& key : c.heldKeys)
        release << "keyup" << key;
    // Skips xdotool when no keys were held.
    if (!release.isEmpty()) toolOutput("xdotool", release);

    // Asserted only after the keys are released, so a lost click leaves no key stuck for later
    // tests.
    ASSERT_TRUE(activated) << "the click never reached the tray icon";
    // Only the first activation is checked.
    EXPECT_EQ(reasons.first(), QSystemTrayIcon::Trigger);
    EXPECT_EQ(modifiers.first(), c.expected);
}

// Test names come from the case name, for example
// Clicks/TrayClick.ReachesTheIconWithItsModifiers/ctrl_alt.
INSTANTIATE_TEST_SUITE_P(
    Clicks, TrayClick,
    ::testing::Values(ClickCase{"plain", {}, Qt::NoModifier}, ClickCase{"alt", {"alt"}, Qt::AltModifier},
                      ClickCase{"ctrl_alt", {"ctrl", "alt"}, Qt::ControlModifier | Qt::AltModifier}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
