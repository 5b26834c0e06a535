#pragma once

#include "platform/controlstrip/ControlStrip.h"

#include <QColor>
#include <QString>
#include <memory>

// The microphone button in the control strip while the presentation mode is
// on: red with "mic-off" when every microphone is muted, green with "mic-on"
// otherwise; a tap mutes or unmutes every microphone.
class TouchBarController {
public:
    static const QString startItem; // "quib.startItem"
    static const QColor mutedColor;
    static const QColor unmutedColor;

    TouchBarController();

    static TouchBarController& shared();
    // Tests only: forget the shared instance.
    static void resetSharedForTesting();

    void unload();
    void load();
    void updateStateBar();
    void pushedStartButton(platform::TouchBarButton& sender);

    std::shared_ptr<platform::TouchBarButton> touchButton;
    std::shared_ptr<platform::CustomTouchBarItem> item;

private:
    std::shared_ptr<platform::TouchBarButton> makeButton(const QString& title, const QString& imageName);
};
