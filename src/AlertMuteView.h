#pragma once

#include <QRect>
#include <QWidget>
#include <memory>

// The microphone notice: a rounded, translucent black square near the bottom
// centre of the primary screen with the microphone image and "Mic Muted" or
// "Mic Unmuted". Made and shown at once; takes no input and never the focus;
// floats above normal windows on every desktop and is never hidden with the
// application.
class AlertView final : public QWidget {
    Q_OBJECT
public:
    explicit AlertView(bool mute);
    ~AlertView() override;

    const QRect screenSize; // the primary screen's bounds when the notice was made
    const bool mutestate;   // true: muted

    static constexpr int side = 200;
    static constexpr qreal cornerRadius = 20;
    static constexpr qreal imageSide = 92;
    static constexpr qreal backgroundOpacity = 0.6;

    // Where the notice goes on a screen of `bounds`: centred horizontally, its
    // lower edge a sixth of the height less 50 points above the bottom.
    static QRect frameFor(const QRect& bounds);
    // The image and the text above each other in the middle of the square.
    QRectF imageFrame() const;
    QRectF textFrame() const;
    // Set when no compositing manager could show the corners through: the
    // window is shaped to the rounded square instead.
    bool isShaped() const { return !mask().isEmpty(); }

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
    struct CloseAndDelete {
        void operator()(AlertView* view) const;
    };
    std::unique_ptr<AlertView, CloseAndDelete> m_alertWindow;
};
