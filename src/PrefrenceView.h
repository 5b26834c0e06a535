#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

// The selected preferences page. Each write announces the change before the
// new value is stored.
class PreferenceState final : public QObject {
    Q_OBJECT
public:
    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int index);

signals:
    void objectWillChange();

private:
    int m_pageIndex = 0;
};

// The page picker: one segment per page title, at most 200 wide and centred,
// 28 points from the top and sides. Its height in the window's layout is 8
// points less than it draws (layoutHeight()), so the picker reaches into the
// page below it.
class Toolbar final : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<int()> get;
        std::function<void(int)> set;
    };

    Toolbar(QStringList tabs, Binding selectedTab, QWidget* parent = nullptr);

    const QStringList tabs;
    const Binding selectedTab;

    int layoutHeight() const { return sizeHint().height() - 8; }
    // Shows the binding's current value.
    void refresh();
};

// A plain top-level window with a title bar, close and minimise buttons, and
// no maximise or resizing: `width` x `height` of content, centred on the
// primary screen, titled `title`. Not shown; the caller owns it.
class StandardWindow final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    // The window is about to close (it is not reopened afterwards).
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;
};

StandardWindow* createStandardWindow(const QString& title, int width = 800, int height = 600);

// The preferences window: the "General" page under a one-segment picker.
// Made and shown, in front and focused, by the constructor. Copies share the
// window, its delegate and its state; the window goes with the last copy, or
// when it is closed.
class PreferenceView {
public:
    class PreferenceViewWindowDelegate {
    public:
        // True from the end of the window's setup until it is about to close;
        // minimising leaves it true.
        bool windowIsOpen = false;
        void windowWillClose() { windowIsOpen = false; }
    };

    explicit PreferenceView(int index);

    std::shared_ptr<PreferenceViewWindowDelegate> prefsWindowDelegate;
    std::shared_ptr<PreferenceState> state;
    QPointer<QWidget> window;

private:
    struct WindowOwner;
    std::shared_ptr<WindowOwner> m_owner;
};
