#include "PrefrenceView.h"

#include "GeneralPreferencesView.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

void PreferenceState::setPageIndex(int index) {
    emit objectWillChange();
    m_pageIndex = index;
}

Toolbar::Toolbar(QStringList tabs_, Binding selectedTab_, QWidget* parent)
    : QWidget(parent), tabs(std::move(tabs_)), selectedTab(std::move(selectedTab_)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 0);
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("picker"));
    picker->setMaximumWidth(200);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < tabs.size(); ++i) {
        auto* segment = new QPushButton(tabs[i]); // the titles are shown as given
        segment->setCheckable(true);
        segments->addWidget(segment);
        group->addButton(segment, i);
    }
    layout->addWidget(picker, 0, Qt::AlignHCenter);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { selectedTab.set(id); });
    refresh();
}

void Toolbar::refresh() {
    const auto buttons = findChildren<QPushButton*>();
    const int selected = selectedTab.get();
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setChecked(i == selected);
}

void StandardWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit windowWillClose();
}

StandardWindow* createStandardWindow(const QString& title, int width, int height) {
    auto* window = new StandardWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                   Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window->setFixedSize(width, height);
    // The content is centred: the frame is the window manager's and unknown
    // until the window is shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect content(QPoint(), QSize(width, height));
        content.moveCenter(screen->availableGeometry().center());
        window->setGeometry(content);
    }
    window->setWindowTitle(title);
    return window;
}

// Deletes the window with the last copy of the PreferenceView that holds it.
struct PreferenceView::WindowOwner {
    explicit WindowOwner(QWidget* w) : window(w) {}
    WindowOwner(const WindowOwner&) = delete;
    WindowOwner& operator=(const WindowOwner&) = delete;
    ~WindowOwner() { delete window.data(); }
    QPointer<QWidget> window;
};

PreferenceView::PreferenceView(int index)
    : prefsWindowDelegate(std::make_shared<PreferenceViewWindowDelegate>()),
      state(std::make_shared<PreferenceState>()) {
    StandardWindow* standard = createStandardWindow(QString(), 400, 360);
    standard->setAttribute(Qt::WA_DeleteOnClose);
    window = standard;
    m_owner = std::make_shared<WindowOwner>(standard);

    // The page: padded 30 on every edge, below the picker's layout height.
    auto* body = new QWidget(standard);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(30, 30, 30, 30);
    bodyLayout->addWidget(new GeneralPreferencesView);
    QObject::connect(state.get(), &PreferenceState::objectWillChange, body, [body] { body->update(); });

    // Not owned by the window: a delegate that is gone is simply not told.
    QObject::connect(standard, &StandardWindow::windowWillClose, standard,
                     [delegate = std::weak_ptr(prefsWindowDelegate)] {
                         if (auto open = delegate.lock()) open->windowWillClose();
                     });

    state->setPageIndex(index);

    // The window manager draws the title bar on X11, so the picker heads the content.
    std::weak_ptr<PreferenceState> weakState = state;
    auto* toolbar = new Toolbar({QStringLiteral("General")},
                                {[weakState] {
                                     const auto s = weakState.lock();
                                     return s ? s->pageIndex() : 0;
                                 },
                                 [weakState](int i) {
                                     if (const auto s = weakState.lock()) s->setPageIndex(i);
                                 }},
                                standard);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    QObject::connect(state.get(), &PreferenceState::objectWillChange, toolbar, &Toolbar::refresh,
                     Qt::QueuedConnection);

    auto* layout = new QVBoxLayout(standard);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(toolbar->layoutHeight());
    layout->addWidget(body, 1);
    toolbar->setGeometry(0, 0, standard->width(), toolbar->sizeHint().height());
    toolbar->raise();

    prefsWindowDelegate->windowIsOpen = true;

    // In front and focused even while another application is active: Qt's
    // activation sends _NET_ACTIVE_WINDOW with the user's last timestamp.
    standard->show();
    standard->raise();
    standard->activateWindow();
}
