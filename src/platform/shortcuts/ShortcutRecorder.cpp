#include "platform/shortcuts/ShortcutRecorder.h"

#include "platform/Logging.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/shortcuts/KeyTable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

namespace platform {

namespace {

// A plain letter or digit would be taken from every program's typing, so a
// shortcut needs Super, Ctrl or Alt; the function keys may stand alone.
bool isAcceptable(const KeyCombo& combo) {
    const int strong = carbon::cmdKey | carbon::controlKey | carbon::optionKey;
    return (combo.carbonModifiers & strong) != 0 || keytable::isFunctionKey(combo.carbonKeyCode);
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(ShortcutName name, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)) {
    // Made here, not in the initialiser list: adding a child sends this
    // widget events, which event() answers by reading m_recording.
    m_button = new QPushButton(this);
    m_clear = new QToolButton(this);
    setMinimumWidth(130);
    setFocusPolicy(Qt::StrongFocus);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setText(QStringLiteral("×"));
    m_clear->setToolTip(tr("Clear"));
    m_clear->setAutoRaise(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_button, 1);
    layout->addWidget(m_clear);
    connect(m_button, &QPushButton::clicked, this,
            [this] { m_recording ? stopRecording() : startRecording(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { clear(); });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    if (!m_recording) return;
    releaseKeyboard();
    GlobalShortcuts::shared().recordingEnded();
}

QString ShortcutRecorder::alertText() {
    return tr("This keyboard shortcut cannot be used as it's already a system-wide keyboard shortcut.");
}

QString ShortcutRecorder::alertInformativeText() {
    return tr("Most system-wide keyboard shortcuts can be changed in the desktop's keyboard settings.");
}

void ShortcutRecorder::refresh() {
    const auto combo = GlobalShortcuts::shared().shortcut(m_name);
    const QString text = combo ? keytable::displayText(*combo) : QString();
    if (m_recording)
        m_button->setText(tr("Press Shortcut"));
    else
        m_button->setText(text.isEmpty() ? tr("Record Shortcut") : text);
    m_clear->setVisible(!m_recording && !text.isEmpty());
}

void ShortcutRecorder::startRecording() {
    if (m_recording) return;
    m_recording = true;
    GlobalShortcuts::shared().recordingStarted();
    setFocus(Qt::MouseFocusReason);
    // Global grabs would take the combination before this widget sees it;
    // an active grab of our own outranks them while recording.
    grabKeyboard();
    refresh();
}

void ShortcutRecorder::stopRecording() {
    if (!m_recording) return;
    m_recording = false;
    releaseKeyboard();
    GlobalShortcuts::shared().recordingEnded();
    refresh();
}

void ShortcutRecorder::clear() {
    stopRecording();
    GlobalShortcuts::shared().setShortcut(m_name, std::nullopt);
    refresh();
}

bool ShortcutRecorder::event(QEvent* event) {
    // Taken here rather than in keyPressEvent so that Tab and Backtab are
    // recorded instead of moving the focus.
    if (m_recording && event->type() == QEvent::KeyPress) {
        keyDuringRecording(static_cast<const QKeyEvent&>(*event));
        return true;
    }
    if (m_recording && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyRelease)) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyDuringRecording(const QKeyEvent& event) {
    const int key = event.key();
    if (isModifierKey(key)) return;
    const int modifiers = keytable::carbonModifiersFromQt(event.modifiers());
    if (modifiers == 0 && key == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    if (modifiers == 0 && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        clear();
        return;
    }
    const keytable::Key* entry = keytable::byQtKey(key);
    if (!entry) {
        QApplication::beep();
        return;
    }
    const KeyCombo combo{entry->carbonKeyCode, modifiers};
    if (!isAcceptable(combo)) {
        QApplication::beep();
        return;
    }
    switch (GlobalShortcuts::shared().setShortcut(m_name, combo)) {
    case GlobalShortcuts::SetResult::Stored:
    case GlobalShortcuts::SetResult::Cleared:
        stopRecording();
        return;
    case GlobalShortcuts::SetResult::UnknownKey:
        QApplication::beep();
        return;
    case GlobalShortcuts::SetResult::HeldByAnotherClient: {
        // The alert needs the keyboard; recording resumes after it.
        releaseKeyboard();
        QMessageBox alert(QMessageBox::Warning, QString(), alertText(), QMessageBox::Ok, this);
        alert.setInformativeText(alertInformativeText());
        m_alertOpen = true;
        alert.exec();
        m_alertOpen = false;
        if (m_recording && isVisible()) {
            setFocus(Qt::OtherFocusReason);
            grabKeyboard();
        }
        refresh();
        return;
    }
    }
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    // Leaving the control ends a recording, so the keyboard is never kept;
    // the alert's own focus change does not count.
    if (!m_alertOpen) stopRecording();
    QWidget::focusOutEvent(event);
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    stopRecording();
    QWidget::hideEvent(event);
}

} // namespace platform
