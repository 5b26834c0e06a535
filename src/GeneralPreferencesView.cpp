#include "GeneralPreferencesView.h"

#include "Constants.h"
#include "Core/HideDesktop.h"
#include "WallpaperFile.h"
#include "WallpaperImage.h"
#include "platform/Logging.h"
#include "platform/launchatlogin/LaunchAtLogin.h"
#include "platform/shortcuts/ShortcutRecorder.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cstdio>

namespace {

constexpr int kLabelWidth = 130;
constexpr QSize kPreviewSize(240, 100);

// A label of the column at the page's leading edge: 130 points wide where
// the page has the room, narrower (down to its text) where the controls
// beside it need the space, so the preview is never cut off.
class ColumnLabel final : public QLabel {
public:
    explicit ColumnLabel(const QString& text) : QLabel(text) {
        setMaximumWidth(kLabelWidth);
        setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    }
    QSize sizeHint() const override { return {kLabelWidth, QLabel::sizeHint().height()}; }
};

} // namespace

// The chosen picture at 240 x 100: filled (cut, never stretched), centred,
// clipped to the frame, with a 1-point black border drawn over it. An image
// that could not be read leaves the frame empty.
class WallpaperPreview final : public QWidget {
public:
    WallpaperPreview() {
        setObjectName(QStringLiteral("preview"));
        setFixedSize(kPreviewSize);
    }
    void setImage(QImage image) {
        m_image = std::move(image);
        update();
    }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setClipRect(rect());
        if (!m_image.isNull()) {
            const QSize filled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            QRect target(QPoint(), filled);
            target.moveCenter(rect().center());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, m_image);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QImage m_image;
};

GeneralPreferencesView::GeneralPreferencesView(QWidget* parent)
    : GeneralPreferencesView(platform::launchAtLogin().isEnabled(), getWallpaperPath(), parent) {}

GeneralPreferencesView::GeneralPreferencesView(bool login, std::optional<QUrl> selectedURL, QWidget* parent)
    : QWidget(parent), m_login(login) {
    // One choice at a time, in the order confirmed: the last one confirmed
    // is the copy that stays.
    m_worker = new QThreadPool(this);
    m_worker->setObjectName(QStringLiteral("worker"));
    m_worker->setMaxThreadCount(1);

    // The labels form one column; rows are padded below by the given
    // points on top of the usual spacing.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);
    page->addLayout(grid);
    const int spacing = page->spacing();
    int row = 0;
    auto padBelow = [&](int points) {
        grid->addItem(new QSpacerItem(0, points + spacing, QSizePolicy::Minimum, QSizePolicy::Fixed), row++,
                      0);
    };

    grid->addWidget(new ColumnLabel(tr("Startup")), row, 0);
    m_loginToggle = new QCheckBox(tr("Start on login"));
    m_loginToggle->setObjectName(QStringLiteral("login"));
    m_loginToggle->setChecked(m_login);
    m_loginToggle->setContentsMargins(0, 0, 10, 0);
    connect(m_loginToggle, &QCheckBox::clicked, this, &GeneralPreferencesView::setLogin);
    grid->addWidget(m_loginToggle, row++, 1, Qt::AlignLeading);
    padBelow(5);

    grid->addWidget(new ColumnLabel(tr("Mute Mic:")), row, 0);
    auto* recorder = new platform::ShortcutRecorder(vorloMuteShortcut);
    recorder->setObjectName(QStringLiteral("recorder"));
    grid->addWidget(recorder, row++, 1, Qt::AlignLeading);
    padBelow(10);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    grid->addWidget(divider, row++, 0, 1, 2);
    padBelow(10);

    // The label stays at the top of the row.
    grid->addWidget(new ColumnLabel(tr("Wallpaper")), row, 0, Qt::AlignTop);
    auto* controls = new QVBoxLayout;
    controls->setSpacing(spacing); // not the grid's
    m_preview = new WallpaperPreview;
    controls->addWidget(m_preview, 0, Qt::AlignLeading);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(spacing);
    auto* select = new QPushButton(tr("Select..."));
    select->setObjectName(QStringLiteral("select"));
    connect(select, &QPushButton::clicked, this, &GeneralPreferencesView::select);
    buttons->addWidget(select);
    m_remove = new QPushButton(tr("Remove"));
    m_remove->setObjectName(QStringLiteral("remove"));
    connect(m_remove, &QPushButton::clicked, this, &GeneralPreferencesView::remove);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    controls->addLayout(buttons);
    controls->addStretch(1);
    grid->addLayout(controls, row++, 1);

    page->addStretch(1);
    setSelectedURL(std::move(selectedURL));
}

GeneralPreferencesView::~GeneralPreferencesView() {
    // No wait here: a job stuck on a file that never answers must not hold
    // the window (and the program) with it. The worker finishes what it was
    // given and then goes; the results it posts to itself arrive before that.
    m_jobs->pageOpen = false;
    m_worker->setParent(nullptr); // a child would be deleted, and waited for, with the page
    if (m_worker->waitForDone(0)) {
        delete m_worker;
        return;
    }
    QThreadPool* worker = m_worker;
    worker->start([worker] { worker->deleteLater(); });
}

void GeneralPreferencesView::setLogin(bool on) {
    m_login = on;
    platform::launchAtLogin().setEnabled(on);
}

void GeneralPreferencesView::setSelectedURL(std::optional<QUrl> url, QImage preview) {
    m_selectedURL = std::move(url);
    m_preview->setVisible(m_selectedURL.has_value());
    m_remove->setVisible(m_selectedURL.has_value());
    ++m_previewRequest;
    m_preview->setImage(std::move(preview));
    if (m_selectedURL && m_preview->image().isNull()) loadPreview(*m_selectedURL);
}

void GeneralPreferencesView::loadPreview(const QUrl& url) {
    const quint64 request = m_previewRequest;
    const QString path = url.toLocalFile();
    const QSize size = kPreviewSize * devicePixelRatio();
    QThreadPool* worker = m_worker;
    m_worker->start([page = QPointer(this), jobs = m_jobs, worker, request, path, size] {
        if (!jobs->pageOpen) return;
        const wallpaper::ReadResult read = wallpaper::readImage(path, size);
        if (read.image.isNull() && jobs->pageOpen)
            qCWarning(lcWallpaper).noquote() << "no preview of" << path << "-" << read.error;
        QImage preview = wallpaper::previewOf(read.image, size);
        // Dropped when the page has gone or shows another picture by now.
        QMetaObject::invokeMethod(
            worker,
            [page, request, preview = std::move(preview)] {
                if (page && request == page->m_previewRequest) page->m_preview->setImage(preview);
            },
            Qt::QueuedConnection);
    });
}

void GeneralPreferencesView::select() {
    auto* dialog = new QFileDialog(window(), QStringLiteral("Choose a Image"));
    dialog->setObjectName(QStringLiteral("chooseImage"));
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ReadOnly); // no button that makes a folder
    dialog->setNameFilter(tr("Images (*.png *.jpg *.jpeg *.heic)"));
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        const QStringList files = dialog->selectedFiles();
        dialog->deleteLater();
        if (result == QDialog::Accepted && files.size() == 1) chosen(files.first());
    });
    dialog->show();
}

void GeneralPreferencesView::chosen(const QString& file) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        qCWarning(lcWallpaper) << "no Documents folder; the wallpaper stays as it was";
        emit wallpaperCopyFinished(false);
        return;
    }
    const QSize previewSize = kPreviewSize * devicePixelRatio();
    QThreadPool* worker = m_worker;
    m_worker->start([page = QPointer(this), jobs = m_jobs, worker, file, documents, previewSize,
                     removalsBefore = m_jobs->removals] {
        wallpaper::CopyResult result = wallpaper::writeCopy(file, documents, previewSize);
        QMetaObject::invokeMethod(
            worker,
            [page, jobs, file, removalsBefore, result = std::move(result)] {
                if (!result.saved) {
                    qCWarning(lcWallpaper).noquote() << "wallpaper not changed:" << result.error;
                    if (page) emit page->wallpaperCopyFinished(false);
                    return;
                }
                std::puts("File saved");
                std::fflush(stdout);
                // The copy on disk is the confirmed choice, so it is recorded
                // even when the page has closed meanwhile, unless "Remove"
                // was pressed while it was written.
                if (jobs->removals == removalsBefore) {
                    if (page) page->setSelectedURL(QUrl::fromLocalFile(file), result.preview);
                    platform::userDefaults().setBool(true, Constants::userDefaultWallpaper());
                }
                if (page) emit page->wallpaperCopyFinished(true);
            },
            Qt::QueuedConnection);
    });
}

void GeneralPreferencesView::remove() {
    ++m_jobs->removals;
    setSelectedURL(std::nullopt);
    platform::userDefaults().setBool(false, Constants::userDefaultWallpaper());
}
