#pragma once

#include "ApplicationDelegate.h"
#include "PrefrenceView.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/tray/TrayIcon.h"
#include "platform/workspace/Workspace.h"

#include <QDateTime>
#include <QObject>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QMenu;

// The application's root object: the tray icon with its popover and menu, the
// mode's icon, the preferences window, and the start and end of the run.
class AppDelegate final : public QObject, public ApplicationDelegate {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // Null until start-up; never cleared afterwards.
    std::unique_ptr<QWidget> popover; // frameless popup hosting ContentView
    platform::TrayIcon* statusBarItem = nullptr;
    std::unique_ptr<QMenu> statusBarMenu; // "Preferences" and "Quit"
    std::optional<PreferenceView> preferenceView;

    void applicationDidFinishLaunching();
    void menuBarAction(const platform::TrayIcon::Click& click);
    void togglePopover(const platform::TrayIcon::Click& click);
    void menuDidClose();
    void changeIcon();
    void openPreferenceWindow() override;
    void closePopover() override;
    [[noreturn]] void quitVorlo();
    void applicationWillResignActive();
    void applicationWillTerminate();
    void focusedAppDidChange();

    // True from a right click until the menu closes.
    bool menuIsOpen() const { return m_menuOpen; }

    // How long start-up waits for the tray to embed the icon before it opens
    // the popover at the pointer instead, and how often it looks.
    static constexpr std::chrono::milliseconds startPopoverBound{2000};
    static constexpr std::chrono::milliseconds startPopoverPoll{50};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openStartPopover(QDateTime deadline, std::optional<QRect> lastPlace);

    platform::Workspace::Token m_activationToken = -1;
    platform::NotificationCenter::Token m_toogleToken = -1;
    bool m_menuOpen = false;
    bool m_startPopoverPending = false; // until it opens or the user clicks the icon
};
