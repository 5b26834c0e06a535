#pragma once

#include <QRect>
#include <QWidget>
#include <memory>

// The microphone notice: a rounded, translucent black square near the bottom
// centre of the primary screen with the microphone image and "Mic Muted" or
// "Mic Unmuted". Made and shown at once; takes no input; floats above normal
// windows on every desktop and is never hidden with the application.
class AlertView final : public QWidget {
    Q_OBJECT
public:
    explicit AlertView(bool mute);
    ~AlertView() override;

    const QRect screenSize; // the primary screen's bounds when the notice was made
    const bool mutestate;   // true: muted

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Holds the notice on screen. One shared instance.
class AlertMuteView {
public:
    static AlertMuteView& shared();
    static void resetSharedForTesting();

    // The notice on screen, or null.
    AlertView* alertWindow() const { return m_alertWindow.get(); }
    void show(bool mute);
    // Closes the held notice, if any; harmless with none.
    void close();

private:
    std::unique_ptr<AlertView> m_alertWindow;
};
