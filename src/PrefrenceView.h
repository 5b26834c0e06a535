#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

// The preferences window: centred, not resizable, 400 x 360 content, the
// "General" page under a one-segment picker. Made and shown by the
// constructor; the window delegate records whether it is still open.
class PreferenceView {
public:
    class PreferenceViewWindowDelegate {
    public:
        bool windowIsOpen = false;
        void windowWillClose() { windowIsOpen = false; }
    };

    explicit PreferenceView(int index);

    std::shared_ptr<PreferenceViewWindowDelegate> prefsWindowDelegate;
    QPointer<QWidget> window;
};
