#include "ContentView.h"

#include "ApplicationDelegate.h"
#include "Constants.h"
#include "Core/ModeRecord.h"
#include "CustomStyles/CustomToogleStyle.h"
#include "CustomStyles/SimpleToogleStyle.h"
#include "VersionUpdate.h"
#include "platform/Logging.h"
#include "platform/bundle/Bundle.h"
#include "platform/clock/Clock.h"
#include "platform/userdefaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr qreal stackSpacing = 8; // between the stacked pieces
constexpr qreal rowBottomPadding = 10;
constexpr int mainFontSize = 22, mainFontSmallest = 14;
const QString changeWallpaperName = QStringLiteral("Change Wallpaper");

// The three kinds of tap target; option i is optionTarget + i.
enum Target { noTarget = -1, mainTarget = 0, bannerTarget = 1, optionTarget = 2 };

// Ease-out as the cubic Bézier (0, 0, 0.58, 1), as CSS defines it.
QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

ApplicationDelegate* delegate(const char* action) {
    ApplicationDelegate* current = ApplicationDelegate::current();
    if (!current) qCWarning(lcUi) << "no application delegate to" << action;
    return current;
}

} // namespace

// InAppAlert ------------------------------------------------------------------

InAppAlert::InAppAlert(QString message) : message(std::move(message)) {}

const QColor& InAppAlert::colour() {
    static const QColor colour = QColor::fromRgbF(0.39882815f, 0.42745543f, 1.0f);
    return colour;
}

namespace {
constexpr qreal bannerSidePadding = 20, bannerEdgePadding = 10;
constexpr int bannerTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
} // namespace

qreal InAppAlert::height(const QFont& font, qreal width) const {
    const QRectF text(0, 0, std::max<qreal>(width - 2 * bannerSidePadding, 0),
                      std::numeric_limits<int>::max());
    return QFontMetricsF(font).boundingRect(text, bannerTextFlags, message).height() + 2 * bannerEdgePadding;
}

void InAppAlert::body(QPainter& painter, const QRectF& frame, const QFont& font,
                      const QPalette& palette) const {
    painter.save();
    painter.fillRect(frame, colour());
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(
        frame.adjusted(bannerSidePadding, bannerEdgePadding, -bannerSidePadding, -bannerEdgePadding),
        bannerTextFlags, message);
    painter.restore();
}

// ContentView -----------------------------------------------------------------

struct ContentView::Layout {
    QRectF mainSwitch;
    QRectF divider;
    QList<QRectF> options;
    std::optional<QRectF> banner;
    qreal height = 0; // of the whole content
};

// Taps on the main switch that come within the delay of each other make one
// request: only the last tap's step acts, and a burst that leaves the flag
// where it was asks the mode controller for nothing.
struct ContentView::PendingSwitch {
    quint64 latestTap = 0;
    std::optional<bool> flagBefore; // set while a step is pending
};

ContentView::ContentView(UserSettings& settings, VersionObserver& versionObserver, QWidget* parent)
    : QWidget(parent), settings(settings), versionObserver(versionObserver),
      m_animation(new QVariantAnimation(this)), m_pending(std::make_shared<PendingSwitch>()) {
    m_animation->setObjectName(QStringLiteral("switchAnimation"));
    m_animation->setDuration(int(switchAnimation.count()));
    m_animation->setEasingCurve(easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Both announce before they store; update() paints later, from the new values.
    connect(&settings, &UserSettings::objectWillChange, this, qOverload<>(&QWidget::update));
    connect(&versionObserver, &VersionObserver::objectWillChange, this, [this] {
        updateGeometry();
        update();
    });
}

ContentView::~ContentView() = default;

const QString& ContentView::updateMessage() {
    static const QString message = QStringLiteral("\U0001F389 New version is available. Click to update");
    return message;
}

bool ContentView::showsBanner() const {
    return !versionObserver.isUpdated() && !versionObserver.loading();
}

QFont ContentView::mainFont() const {
    // The desktop's own interface font at 22, medium; where the label would
    // still wrap in its frame at that size, as much smaller as it takes to
    // stay on one line, down to a size that is still a heading.
    QFont main = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    main.setWeight(QFont::Medium);
    const QString label = mainLabel();
    for (int size = mainFontSize; size >= mainFontSmallest; --size) {
        main.setPixelSize(size);
        if (QFontMetricsF(main).horizontalAdvance(label) <= CustomToogleStyle::labelWidth) break;
    }
    return main;
}

ContentView::Layout ContentView::layout() const {
    const qreal padding = Constants::padding;
    const qreal width = qreal(QWidget::width());
    const qreal rowWidth = std::max<qreal>(width - 2 * padding, 0);
    Layout l;

    // Laid out from the top; the whole is centred vertically afterwards.
    qreal y = padding;
    const qreal mainHeight = CustomToogleStyle().height({mainLabel(), mainFont(), palette(), 0});
    l.mainSwitch = QRectF(padding, y, rowWidth, mainHeight);
    y += mainHeight + padding / 2.3 + stackSpacing;

    l.divider = QRectF(0, y, width, 1);
    y += 1 + stackSpacing + padding;

    const QList<OptionItem>& options = settings.options();
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (i > 0) y += stackSpacing;
        const qreal height = SimpleToogleStyle().height({optionLabel(int(i)), font(), palette(), 0});
        l.options.append(QRectF(padding, y, rowWidth, height + rowBottomPadding));
        y += height + rowBottomPadding;
    }
    y += padding;

    if (showsBanner()) {
        const qreal height = InAppAlert(updateMessage()).height(font(), width);
        y += stackSpacing - InAppAlert::riseAbove;
        l.banner = QRectF(0, y, width, height);
        y += height;
    }
    l.height = y;

    const qreal top = std::max<qreal>((QWidget::height() - l.height) / 2, 0);
    l.mainSwitch.translate(0, top);
    l.divider.translate(0, top);
    for (QRectF& option : l.options)
        option.translate(0, top);
    if (l.banner) l.banner->translate(0, top);
    return l;
}

QString ContentView::mainLabel() const {
    return platform::bundle().localized(QStringLiteral("Presentation mode"));
}

QString ContentView::optionLabel(int index) const {
    return platform::bundle().localized(settings.options().at(index).name);
}

QRectF ContentView::mainSwitchFrame() const {
    return layout().mainSwitch;
}

QRectF ContentView::dividerFrame() const {
    return layout().divider;
}

QRectF ContentView::optionFrame(int index) const {
    const Layout l = layout();
    return index >= 0 && index < l.options.size() ? l.options.at(index) : QRectF();
}

std::optional<QRectF> ContentView::bannerFrame() const {
    return layout().banner;
}

QSize ContentView::sizeHint() const {
    return QSize(int(Constants::windowSize), int(std::ceil(layout().height)));
}

qreal ContentView::switchPosition() const {
    const qreal target = settings.vorloIsOn() ? 1 : 0;
    // A change made elsewhere, without animation, shows at once.
    if (m_animation->state() != QAbstractAnimation::Stopped && m_animation->endValue().toReal() == target)
        return m_animation->currentValue().toReal();
    return target;
}

void ContentView::mainSwitchTapped() {
    const qreal from = switchPosition();
    const bool on = !settings.vorloIsOn();
    if (!m_pending->flagBefore) m_pending->flagBefore = settings.vorloIsOn();
    settings.setVorloIsOn(on);
    m_animation->stop();
    m_animation->setStartValue(from);
    m_animation->setEndValue(on ? 1.0 : 0.0);
    m_animation->start();

    // The step keeps what it needs by value, never the view.
    const quint64 tap = ++m_pending->latestTap;
    platform::clock().singleShot(executeDelay, [pending = m_pending, tap, vorlo = Vorlo]() mutable {
        if (tap != pending->latestTap) return; // a later tap's step acts for both
        const bool flagBefore = *pending->flagBefore;
        pending->flagBefore.reset();
        if (ApplicationDelegate* d = delegate("close the popover")) d->closePopover();
        // Nothing to apply when the desktop has it already: the end of the
        // run may have finished this switch-off before the step came round.
        const bool on = vorlo.settings.vorloIsOn();
        if (on != flagBefore && on != ModeRecord::load().switchedOn) vorlo.execute();
    });
}

void ContentView::optionTapped(int index) {
    if (index < 0 || index >= settings.options().size()) return;
    settings.modifyOptions(
        [index](QList<OptionItem>& options) { options[index].isOn = !options[index].isOn; });

    const OptionItem& option = settings.options().at(index);
    if (option.name != changeWallpaperName) return;
    if (platform::userDefaults().boolForKey(Constants::userDefaultWallpaper())) return;
    if (!option.isOn) return;
    // Switched on with no wallpaper chosen yet: let the user choose one.
    if (ApplicationDelegate* d = delegate("open the preferences")) d->openPreferenceWindow();
}

void ContentView::bannerTapped() {
    platform::workspace().open(Links::versionPage());
}

int ContentView::tapTarget(QPointF point) const {
    const Layout l = layout();
    // The banner rises over the option list's padding, so it comes first.
    if (l.banner && l.banner->contains(point)) return bannerTarget;
    if (l.mainSwitch.contains(point)) return mainTarget;
    for (qsizetype i = 0; i < l.options.size(); ++i)
        if (l.options.at(i).contains(point)) return optionTarget + int(i);
    return noTarget;
}

void ContentView::mousePressEvent(QMouseEvent* event) {
    m_pressTarget = event->button() == Qt::LeftButton ? tapTarget(event->position()) : noTarget;
}

void ContentView::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = std::exchange(m_pressTarget, noTarget);
    if (event->button() != Qt::LeftButton || pressed == noTarget || tapTarget(event->position()) != pressed)
        return;
    if (pressed == mainTarget)
        mainSwitchTapped();
    else if (pressed == bannerTarget)
        bannerTapped();
    else
        optionTapped(pressed - optionTarget);
}

void ContentView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const Layout l = layout();

    CustomToogleStyle().makeBody(painter, l.mainSwitch,
                                 {mainLabel(), mainFont(), palette(), switchPosition()});

    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    painter.fillRect(l.divider, line);

    const QList<OptionItem>& options = settings.options();
    for (qsizetype i = 0; i < l.options.size(); ++i) {
        const QRectF row = l.options.at(i).adjusted(0, 0, 0, -rowBottomPadding);
        SimpleToogleStyle().makeBody(
            painter, row, {optionLabel(int(i)), font(), palette(), options.at(i).isOn ? 1.0 : 0.0});
    }

    if (l.banner) InAppAlert(updateMessage()).body(painter, *l.banner, font(), palette());
}
