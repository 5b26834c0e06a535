#include "AppDelegate.h"

#include "Constants.h"
#include "ContentView.h"
#include "Core/CoreVorlo.h"
#include "Core/HideApps.h"
#include "Core/ModeRecord.h"
#include "Core/UserSettings.h"
#include "MicShortcut.h"
#include "PopoverPlacement.h"
#include "VersionUpdate.h"
#include "platform/Logging.h"
#include "platform/Service.h"
#include "platform/bundle/Bundle.h"
#include "platform/clock/Clock.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/termination/EndAtOnce.h"
#include "platform/userdefaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPopoverHeight = 400;

QRect screenAt(QPoint p) {
    QScreen* screen = QGuiApplication::screenAt(p);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

AppDelegate::AppDelegate() {
    ApplicationDelegate::setCurrent(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this, last = QGuiApplication::applicationState()](Qt::ApplicationState state) mutable {
                if (last == Qt::ApplicationActive && state != Qt::ApplicationActive)
                    applicationWillResignActive();
                last = state;
            });
}

AppDelegate::~AppDelegate() {
    if (m_toogleToken != -1) platform::NotificationCenter::defaultCenter().removeObserver(m_toogleToken);
    if (m_activationToken != -1 && platform::Service<platform::Workspace>::installed())
        platform::workspace().removeActivationObserver(m_activationToken);
    if (statusBarItem) statusBarItem->onClick = nullptr;
    if (popover) popover->removeEventFilter(this);
    if (ApplicationDelegate::current() == this) ApplicationDelegate::setCurrent(nullptr);
}

void AppDelegate::applicationDidFinishLaunching() {
    // Before anything reads the settings: every run starts with the mode off.
    platform::userDefaults().setBool(false, QStringLiteral("vorlo"));
    // Then the desktop is made to agree: what a run that never switched off
    // left there is undone before anything else.
    CoreVorlo::undoLeftOverRecord();

    m_activationToken = platform::workspace().addActivationObserver(
        [this](const platform::RunningApplicationRef&) { focusedAppDidChange(); });

    // A popup closes on a click anywhere else. Without a replay, the click on
    // the tray icon that closes it does not reach the icon and reopen it.
    popover = std::make_unique<QWidget>(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_NoMouseReplay);
    popover->installEventFilter(this);
    popover->setFixedSize(int(Constants::windowSize), kPopoverHeight);
    auto* layout = new QVBoxLayout(popover.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ContentView(UserSettings::shared(), versionObserver(), popover.get()));

    statusBarItem = &platform::trayIcon();
    statusBarItem->onClick = [this](const platform::TrayIcon::Click& click) { menuBarAction(click); };
    changeIcon();
    statusBarItem->show();

    statusBarMenu = std::make_unique<QMenu>(QStringLiteral("Status Bar Menu"));
    connect(statusBarMenu->addAction(QStringLiteral("Preferences")), &QAction::triggered, this,
            [this] { openPreferenceWindow(); });
    connect(statusBarMenu->addAction(QStringLiteral("Quit")), &QAction::triggered, this,
            [this] { quitVorlo(); });
    connect(statusBarMenu.get(), &QMenu::aboutToHide, this, &AppDelegate::menuDidClose);

    m_toogleToken = platform::NotificationCenter::defaultCenter().addObserver(CoreVorlo::toogleNotification,
                                                                              [this] { changeIcon(); });

    platform::GlobalShortcuts::shared().onKeyDown(vorloMuteShortcut, [] { micShortcutPressed(); });
    registerLaunch();
    versionObserver().checkVersion();

    m_startPopoverPending = true;
    if (!statusBarItem->geometry() && statusBarItem->hostTellsGeometry())
        qCDebug(lcTray) << "start-up: waiting for the tray to embed the icon";
    openStartPopover(platform::clock().now().addMSecs(startPopoverBound.count()), std::nullopt);
}

// The start-up popover opens under the icon, as a click would. The tray
// embeds the icon a moment after it is shown (or once the tray itself
// starts) and may still move it while it lays itself out, so the place is
// taken once two looks agree; past the deadline, or under a host that never
// says, the popover opens where the icon is known to be or at the pointer.
void AppDelegate::openStartPopover(QDateTime deadline, std::optional<QRect> lastPlace) {
    if (!m_startPopoverPending || !statusBarItem) return;
    const std::optional<QRect> place = statusBarItem->geometry();
    const bool settled = place && place == lastPlace;
    if (!settled && statusBarItem->hostTellsGeometry() && platform::clock().now() < deadline) {
        platform::clock().singleShot(startPopoverPoll, [self = QPointer<AppDelegate>(this), deadline, place] {
            if (self) self->openStartPopover(deadline, place);
        });
        return;
    }
    m_startPopoverPending = false;
    platform::TrayIcon::Click atStart;
    atStart.iconGeometry = place;
    atStart.cursor = QCursor::pos();
    if (place)
        qCDebug(lcTray) << "start-up: the popover opens under the icon at" << *place;
    else
        qCDebug(lcTray) << "start-up: the popover opens at the pointer";
    if (!popover->isVisible()) togglePopover(atStart);
}

// Under XEmbed the open popover holds the pointer, so a click on the tray
// icon lands on the popover, outside it, and would only close it. Told from
// its place, a click on the icon does what it does with the popover closed,
// except that a plain left click only closes the popover.
bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched != popover.get() || event->type() != QEvent::MouseButtonPress || !statusBarItem) return false;
    const auto* press = static_cast<const QMouseEvent*>(event);
    const QPoint at = press->globalPosition().toPoint();
    const std::optional<QRect> icon = statusBarItem->geometry();
    if (popover->rect().contains(press->position().toPoint()) || !icon || !icon->contains(at)) return false;

    platform::TrayIcon::Click click;
    click.button = press->button() == Qt::RightButton    ? platform::TrayIcon::Button::Right
                   : press->button() == Qt::MiddleButton ? platform::TrayIcon::Button::Middle
                                                         : platform::TrayIcon::Button::Left;
    click.modifiers = press->modifiers();
    click.iconGeometry = icon;
    click.cursor = at;
    const bool switches = click.modifiers & (Qt::ControlModifier | Qt::AltModifier);
    if (!switches && click.button != platform::TrayIcon::Button::Right) return false;
    popover->close();
    menuBarAction(click);
    return true;
}

void AppDelegate::menuBarAction(const platform::TrayIcon::Click& click) {
    m_startPopoverPending = false;                                  // the user came first
    if (click.button == platform::TrayIcon::Button::Middle) return; // the icon answers left and right only
    if (click.modifiers & (Qt::ControlModifier | Qt::AltModifier)) {
        CoreVorlo().toogle();
        CoreVorlo().execute();
        return;
    }
    if (click.button == platform::TrayIcon::Button::Right) {
        m_menuOpen = true;
        statusBarMenu->popup(click.cursor);
        return;
    }
    togglePopover(click);
}

void AppDelegate::togglePopover(const platform::TrayIcon::Click& click) {
    if (!statusBarItem) return;
    if (popover->isVisible()) {
        popover->close();
        return;
    }
    const QPoint anchor = click.iconGeometry ? click.iconGeometry->center() : click.cursor;
    popover->move(popoverPosition(popover->size(), click.iconGeometry, click.cursor, screenAt(anchor)));
    popover->show();
    popover->activateWindow();
}

void AppDelegate::menuDidClose() {
    m_menuOpen = false;
}

void AppDelegate::changeIcon() {
    if (!statusBarItem) return;
    const bool on = UserSettings::shared().vorloIsOn();
    statusBarItem->setImage(
        platform::bundle().image(on ? QStringLiteral("menubar-on") : QStringLiteral("menubar-off")));
}

void AppDelegate::openPreferenceWindow() {
    if (preferenceView && preferenceView->prefsWindowDelegate &&
        preferenceView->prefsWindowDelegate->windowIsOpen && preferenceView->window) {
        // Minimised, it stays iconic under a plain raise on most window
        // managers: the workspace shows it again as it unhides windows.
        QWidget* window = preferenceView->window;
        if (platform::workspace().bringToFront(*window)) return;
        if (window->isMinimized()) window->showNormal();
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    preferenceView.emplace(0);
}

void AppDelegate::closePopover() {
    if (popover) popover->close();
}

void AppDelegate::quitVorlo() {
    // At once: an active mode stays on with its effects in place. A change
    // made just before "Quit" is still written.
    platform::endAtOnce(0);
}

void AppDelegate::applicationWillResignActive() {
    std::puts("resign active");
    std::fflush(stdout);
}

void AppDelegate::applicationWillTerminate() {
    // The record decides, not the flag: a switch-off from the popover whose
    // step has not run yet (the flag is off already) is finished here. This
    // is the one place where the end of a run undoes the mode.
    const bool on = UserSettings::shared().vorloIsOn();
    if (!on && !ModeRecord::load().switchedOn) return;
    if (on) CoreVorlo().toogle();
    CoreVorlo().execute();
}

void AppDelegate::focusedAppDidChange() {
    lastFrontMostApp() = platform::workspace().frontmostApplication();
    closePopover();
}
