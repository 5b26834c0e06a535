#pragma once

#include "platform/shortcuts/ShortcutName.h"

#include <QWidget>

class QPushButton;
class QToolButton;

namespace platform {

// The recorder control of the preferences: shows the shortcut stored for a
// name as "Shift+Super+M" ("Record Shortcut" when none), records a new one on
// click ("Press Shortcut" while waiting; Escape cancels), refuses a
// combination that another client holds with the system-wide alert, and
// clears the record with Backspace or its clear button. A combination needs
// Super, Ctrl or Alt; F1 to F20 may stand alone. At least 130 wide.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(ShortcutName name, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return m_recording; }

    static QString alertText();
    static QString alertInformativeText();

protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startRecording();
    void stopRecording();
    void keyDuringRecording(const class QKeyEvent& event);
    void clear();
    void refresh();

    ShortcutName m_name;
    QPushButton* m_button = nullptr;
    QToolButton* m_clear = nullptr;
    bool m_recording = false;
    bool m_alertOpen = false;
};

} // namespace platform
