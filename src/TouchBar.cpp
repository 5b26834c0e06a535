/*
 * Drives one control-strip button that shows and toggles the microphone mute state. The shared
 * controller starts with a placeholder button. load() swaps in the real one, colours it by the
 * current state and adds the item to the strip. updateStateBar() recolours the same button and
 * changes its icon, and unload() removes the item. A press only flips the mute state.
 */
#include "TouchBar.h"

#include "Core/MuteMic.h"
#include "Core/SharedInstance.h"

const QString TouchBarController::startItem = QStringLiteral("quib.startItem");
// Red for muted and green for unmuted, both at 95% opacity.
const QColor TouchBarController::mutedColor = QColor::fromRgbF(190 / 255.0, 0, 0, 0.95);
const QColor TouchBarController::unmutedColor = QColor::fromRgbF(92 / 255.0, 184 / 255.0, 92 / 255.0, 0.95);

TouchBarController::TouchBarController()
    // A placeholder until load() makes the real button; it is never shown.
    : touchButton(makeButton(QStringLiteral("AC"), QString())),
      item(std::make_shared<platform::CustomTouchBarItem>(startItem)) {}

TouchBarController& TouchBarController::shared() {
    return SharedInstance<TouchBarController>::get();
}

void TouchBarController::resetSharedForTesting() {
    SharedInstance<TouchBarController>::reset();
}

std::shared_ptr<platform::TouchBarButton> TouchBarController::makeButton(const QString& title,
                                                                         const QString& imageName) {
    auto button = std::make_shared<platform::TouchBarButton>();
    button->title = title;
    button->imageName = imageName;
    // The controller lives until the process ends, like the button's target.
    button->action = [this](platform::TouchBarButton& sender) { pushedStartButton(sender); };
    return button;
}

void TouchBarController::unload() {
    platform::controlStrip().removeSystemTrayItem(item);
}

void TouchBarController::load() {
    auto& strip = platform::controlStrip();
    strip.setShowsCloseBoxWhenFrontMost(false);
    // Each load makes a new button with the microphone-on icon even when muted; only the bezel
    // colour follows the state until updateStateBar() runs.
    touchButton = makeButton(QString(), QStringLiteral("mic-on"));
    touchButton->bezelColor = MuteMic::isEnabled() ? mutedColor : unmutedColor;
    item->view = touchButton;
    strip.addSystemTrayItem(item);
    strip.setControlStripPresence(startItem, true);
}

void TouchBarController::updateStateBar() {
    // isEnabled() true means muted: red with mic-off, otherwise green with mic-on.
    touchButton->bezelColor = MuteMic::isEnabled() ? mutedColor : unmutedColor;
    touchButton->imageName = MuteMic::isEnabled() ? QStringLiteral("mic-off") : QStringLiteral("mic-on");
    item->view = touchButton;
}

void TouchBarController::pushedStartButton(platform::TouchBarButton&) {
    // No repaint here: the mute listener reports the change and repaints.
    MuteMic::setIsEnabled(!MuteMic::isEnabled());
}
