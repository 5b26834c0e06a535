/*
 * Picks one backend per platform service for the run and removes them in dependency order at the
 * end. openX11 decides from the session whether an X connection is used; that one connection sits
 * in a slot that is never destroyed and goes to the workspace, window server, windows and key
 * grabber backends, while quiet backends replace the first three when it is null.
 * installLinuxBackends must run before any service is used.
 */
#include "platform/LinuxBackends.h"

#include "platform/Logging.h"
#include "platform/Service.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/bundle/QtBundle.h"
#include "platform/clock/QtClock.h"
#include "platform/controlstrip/ControlStrip.h"
#include "platform/distnotify/DBusDistributedNotificationCenter.h"
#include "platform/feed/FeedTransport.h"
#include "platform/launchatlogin/LaunchAtLogin.h"
#include "platform/prefdomains/FilePreferenceDomains.h"
#include "platform/session/DisplaySession.h"
#include "platform/shortcuts/X11KeyGrabber.h"
#include "platform/tray/TrayIcon.h"
#include "platform/userdefaults/FileUserDefaults.h"
#include "platform/windows/QuietWindows.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/QuietWindowServer.h"
#include "platform/windowserver/WindowServer.h"
#include "platform/workspace/QuietWorkspace.h"
#include "platform/workspace/X11Workspace.h"
#include "platform/x11/X11Connection.h"

namespace platform {

namespace {

// Never destroyed by exit(), like the services themselves (Service.h).
std::shared_ptr<X11Connection>& connectionSlot() {
    // Allocated and never freed, so static destruction at exit() leaves the connection alone;
    // uninstallLinuxBackends resets it instead.
    static auto* connection = new std::shared_ptr<X11Connection>;
    return *connection;
}

// The X11 backends only in an X11 session; elsewhere the quiet ones, with one
// line that says what is left out.
std::shared_ptr<X11Connection> openX11() {
    const SessionEnvironment environment = currentSessionEnvironment();
    QString where;
    // Only the X11 case can return a connection; when X11 is detected but opening fails, it falls
    // through to the same warning as the other sessions.
    switch (displaySessionOf(environment)) {
    case DisplaySession::X11:
        if (auto connection = X11Connection::open()) return connection;
        where = QStringLiteral("no X server answers");
        break;
    case DisplaySession::Wayland:
        where = QStringLiteral("a Wayland session (Qt on %1)").arg(environment.qtPlatform);
        break;
    case DisplaySession::NoWindows:
        where = QStringLiteral("Qt runs on %1").arg(environment.qtPlatform);
        break;
    }
    qCWarning(lcX11).noquote()
        << "Not on X11:" << where
        << "- other applications are not listed or hidden, the desktop is not covered "
           "and the global shortcut is off; audio, Do Not Disturb and the settings still "
           "work";
    return nullptr;
}

} // namespace

void installLinuxBackends() {
    // The settings, clock and bundle come first and are uninstalled last.
    Service<UserDefaults>::install(std::make_unique<FileUserDefaults>());
    Service<Clock>::install(std::make_unique<QtClock>());
    Service<Bundle>::install(std::make_unique<QtBundle>());
    Service<PreferenceDomains>::install(makeLinuxPreferenceDomains());
    Service<DistributedNotificationCenter>::install(makeLinuxDistributedNotificationCenter());

    // Stored in the slot before the X11 backends are made, so x11Connection() returns it from here
    // on.
    auto& x11 = connectionSlot();
    x11 = openX11();
    if (x11) {
        Service<Workspace>::install(makeX11Workspace(x11));
        Service<WindowServer>::install(makeXcbWindowServer(x11));
        Service<Windows>::install(makeX11Windows(x11));
    } else {
        Service<Workspace>::install(std::make_unique<QuietWorkspace>());
        Service<WindowServer>::install(std::make_unique<QuietWindowServer>());
        Service<Windows>::install(std::make_unique<QuietWindows>());
    }

    Service<AudioHardware>::install(makePulseAudioHardware());
    Service<ControlStrip>::install(std::make_unique<ControlStrip>());
    Service<FeedTransport>::install(makeQtFeedTransport());
    // The key grabber is handed the connection even when it is null; unlike the three above it has
    // no quiet alternative here.
    Service<KeyGrabber>::install(makeX11KeyGrabber(x11));
    Service<LaunchAtLogin>::install(makeXdgLaunchAtLogin());
    Service<TrayIcon>::install(makeQtTrayIcon());
}

std::shared_ptr<X11Connection> x11Connection() {
    return connectionSlot();
}

void uninstallLinuxBackends() {
    // Users before what they use: the audio listeners and the windows first,
    // the clock and the settings last.
    Service<TrayIcon>::uninstall();
    Service<ControlStrip>::uninstall();
    Service<KeyGrabber>::uninstall();
    Service<AudioHardware>::uninstall();
    Service<Windows>::uninstall();
    Service<WindowServer>::uninstall();
    Service<Workspace>::uninstall();
    // Dropped only after the X11 backends and the key grabber are uninstalled, so this slot's
    // reference is the last one released here.
    connectionSlot().reset();
    Service<DistributedNotificationCenter>::uninstall();
    Service<PreferenceDomains>::uninstall();
    Service<Bundle>::uninstall();
    Service<Clock>::uninstall();
    Service<UserDefaults>::uninstall();
}

} // namespace platform
