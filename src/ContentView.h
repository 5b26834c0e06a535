#pragma once

#include "Core/CoreVorlo.h"

#include <QRectF>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class ApplicationDelegate;
class QVariantAnimation;
class VersionObserver;

// The update banner: one line of text on a blue band across the whole width,
// rising 15 points into the space above it.
class InAppAlert {
public:
    explicit InAppAlert(QString message);

    const QString message;

    static const QColor& colour();
    static constexpr qreal riseAbove = 15;

    // Height of the band, text and padding, at `width`.
    qreal height(const QFont& font, qreal width) const;
    void body(QPainter& painter, const QRectF& frame, const QFont& font, const QPalette& palette) const;
};

// The popover's content: the "Presentation mode" switch, a divider, the option
// rows and, once the update check has found a newer version, the update
// banner. Paints from the current values of the shared objects.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    ContentView(UserSettings& settings, VersionObserver& versionObserver, QWidget* parent = nullptr);
    ~ContentView() override;

    UserSettings& settings;
    VersionObserver& versionObserver;
    CoreVorlo Vorlo;

    static const QString& updateMessage();
    static constexpr std::chrono::milliseconds switchAnimation{200};
    static constexpr std::chrono::milliseconds executeDelay{230};

    // Where each piece lies, in the view's coordinates. The option frames and
    // the banner are the areas that take their taps.
    QRectF mainSwitchFrame() const;
    QRectF dividerFrame() const;
    QRectF optionFrame(int index) const; // the row with its 10-point bottom padding
    std::optional<QRectF> bannerFrame() const;
    bool showsBanner() const;

    QSize sizeHint() const override;

    // The tap actions.
    void mainSwitchTapped();
    void optionTapped(int index);
    void bannerTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout;
    struct PendingSwitch;

    Layout layout() const;
    QFont mainFont() const;
    QString mainLabel() const;
    QString optionLabel(int index) const;
    qreal switchPosition() const;
    int tapTarget(QPointF point) const;

    QVariantAnimation* m_animation;
    std::shared_ptr<PendingSwitch> m_pending;
    int m_pressTarget = -1;
};
