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
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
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

    platform::TrayIcon::Click atStart;
    atStart.cursor = QCursor::pos();
    togglePopover(atStart);
}

void AppDelegate::menuBarAction(const platform::TrayIcon::Click& click) {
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
        QWidget* window = preferenceView->window;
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
    // At once: an active mode stays on with its effects in place. No static
    // destructors either: the services would go in no set order under live
    // windows and listeners (exit() crashed with the mode on). The settings
    // store writes at the end of an event-loop turn, or later while another
    // process holds its lock, and its own exit write is skipped here: a
    // change made just before "Quit" is written now.
    if (!platform::userDefaults().flushBeforeExit())
        qCWarning(lcSettings) << "Quit: some settings could not be written";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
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
