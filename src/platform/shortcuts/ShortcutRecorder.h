#pragma once

#include "platform/shortcuts/ShortcutName.h"

#include <QWidget>

namespace platform {

// The recorder control of the preferences: shows the shortcut stored for a
// name ("Record Shortcut" when none), records a new one on click ("Press
// Shortcut" while waiting; Escape cancels), refuses a combination that
// another client holds with the system-wide alert, and clears the record
// with Backspace or its clear button. At least 130 points wide.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(ShortcutName name, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

private:
    ShortcutName m_name;
};

} // namespace platform
