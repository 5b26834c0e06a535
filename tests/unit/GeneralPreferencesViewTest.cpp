/*
 * Tests the general preferences page: the label column layout, the start-on-login switch, and the
 * wallpaper choice, which writes the chosen picture as a PNG copy in Documents, shows a preview
 * and can be removed. Each test gets a fresh temporary HOME so Documents resolves inside it, plus
 * fake user defaults and launch-at-login objects that record every write, and a message handler
 * that catches the page's wallpaper warnings. A choice goes through the real "Select..." button
 * and file dialog, and the test waits for wallpaperCopyFinished, whose results are collected in
 * `finished`. Helpers below cause faults on purpose (dropped root capabilities, a file size limit,
 * a small full disk, a hung worker) so that refused and interrupted choices can be checked.
 */
#include "GeneralPreferencesView.h"

#include "Constants.h"
#include "PrefrenceView.h"
#include "platform/launchatlogin/FakeLaunchAtLogin.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "support/Fakes.h"
#include "support/PrivateMounts.h"
#include "support/TestImages.h"
#include "support/Wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// User-defaults key that says whether a wallpaper copy is in use; tests preset it before making
// the page and check what the page writes to it.
const QString kFlag = QStringLiteral("wallpaperFile");

// Entered before main(), while the process has one thread, so that the
// page's worker threads see the small disk too.
const QString g_mountsProblem = test::enterPrivateMounts();

// Log lines of the wallpaper category, caught while a test runs.
QStringList g_wallpaperLog;
// The handler that was active before SetUp installed catchWallpaperLog; TearDown puts it back, and
// every message the catcher does not keep is passed on to it.
QtMessageHandler g_previousHandler = nullptr;
// Keeps a message only if its category is exactly "vorlo.wallpaper" and its type is not below
// QtWarningMsg in the enum; every other message goes on to the earlier handler, if there is one.
void catchWallpaperLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && QByteArray(context.category) == "vorlo.wallpaper" && type >= QtWarningMsg)
        g_wallpaperLog << message;
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Root ignores file modes; dropping these from the effective set makes them
// count for this thread and the threads it starts from now on.
class FileModesApplyToRoot {
public:
    // A non-root process already obeys file modes, so nothing is dropped. As root, the current
    // sets are read into `saved`, then only the effective bits are cleared; the permitted set is
    // left alone, which lets the destructor raise them again.
    FileModesApplyToRoot() {
        if (::geteuid() != 0) return;
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        // All three capability numbers are below 32, so they sit in the first of the two 32-bit
        // data words that version 3 uses.
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        // Recorded so that the destructor restores only what was actually changed, and so that
        // ok() can report a failed drop.
        dropped = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~FileModesApplyToRoot() {
        if (dropped) syscall(SYS_capset, &header, saved);
    }
    // False only for root when capset failed; a test that goes on in that case would not see the
    // folder as unwritable.
    bool ok() const { return ::geteuid() != 0 || dropped; }

private:
    // A pid of 0 makes capget and capset act on the calling thread, which is why the object must
    // be made on the thread that starts the page's worker.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
};

// Files longer than `bytes` cannot be written (as on a full disk).
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
    // again without privilege. SIGXFSZ is ignored first, so a write past the limit fails with an
    // error instead of killing the test process. The limit holds for the whole process, including
    // the page's worker threads.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor: the saved limit comes back before the earlier SIGXFSZ handler does.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
    }

private:
    rlimit saved{};
    sighandler_t previous = nullptr;
};

// Source images, made once: PNG, PNG with alpha, JPEG and HEIC of the banded picture.
struct Sources {
    // Removed with its files when TearDownTestSuite deletes the Sources.
    QTemporaryDir dir;
    QImage picture = test::bandedPicture(640, 480);
    QImage alphaPicture = test::bandedPicture(64, 48, true);
    // Mirrored both ways and sized differently from `picture`, so a test can tell a copy of it
    // from a copy of the first choice.
    QImage other = test::bandedPicture(300, 500).mirrored(true, true);
    QString path(const QString& name) const { return dir.filePath(name); }

    Sources() {
        picture.save(path("picture.png"));
        alphaPicture.save(path("alpha.png"));
        // Quality 92 is lossy, which is why Choice compares the copy against Qt's own decoding of
        // this file rather than against `picture`.
        picture.save(path("picture.jpg"), "jpeg", 92);
        other.save(path("other.png"));
        // False when the HEIC file could not be made; the tests that depend on it fail with a
        // message rather than run against a missing file.
        heicMade = test::makeHeic(path("picture.png"), path("picture.heic"));
    }
    bool heicMade = false;
};

// Set in SetUpTestSuite and cleared in TearDownTestSuite, so sourcePath may only run inside a test
// body, never while the parameter lists are built.
Sources* sources = nullptr;
QString sourcePath(const char* name) {
    return sources->path(QString::fromLatin1(name));
}

class GeneralPreferencesViewTest : public ::testing::Test {
protected:
    // gtest calls this once for each test suite, and every parameterised class below is its own
    // suite, so the sources are made once per suite rather than once per run.
    static void SetUpTestSuite() { sources = new Sources; }
    static void TearDownTestSuite() {
        delete sources;
        sources = nullptr;
    }

    // Config lookups fall back to HOME once XDG_CONFIG_HOME is unset. The fakes replace the
    // platform services for the whole test, and the returned pointers let the test preset values
    // and inspect writes. The log is cleared before the catcher goes in, so it holds only this
    // test's warnings.
    void SetUp() override {
        savedHome = qgetenv("HOME");
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        defaults = test::installFake<platform::UserDefaults, platform::FakeUserDefaults>();
        login = test::installFake<platform::LaunchAtLogin, platform::FakeLaunchAtLogin>();
        g_wallpaperLog.clear();
        g_previousHandler = qInstallMessageHandler(catchWallpaperLog);
        // Stops the test before anything can touch a Documents folder outside the temporary home.
        ASSERT_EQ(documents(), home.filePath("Documents"));
    }
    // The page is destroyed first, while the catcher is still installed and HOME still points at
    // the temporary home. An XDG_CONFIG_HOME that was empty is treated as unset.
    void TearDown() override {
        pane.reset();
        qInstallMessageHandler(g_previousHandler);
        qputenv("HOME", savedHome);
        if (savedConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    static QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }
    // The fixed path where the tests expect the page to write its copy.
    static QString copyPath() { return documents() + QStringLiteral("/wallpaper.png"); }

    // A copy in use from an earlier choice: the flag set and the file there.
    QByteArray giveExistingCopy() {
        // Stores `other` as the copy and presets the flag to true; the returned bytes let a test
        // check afterwards that the copy was left untouched.
        QDir().mkpath(documents());
        sources->other.save(copyPath());
        defaults->preset(kFlag, true);
        return test::readAll(copyPath());
    }

    // The signal is connected before the page is shown, so that no outcome can arrive unrecorded;
    // each outcome appends its saved flag to `finished`.
    void makePane() {
        pane = std::make_unique<GeneralPreferencesView>();
        QObject::connect(pane.get(), &GeneralPreferencesView::wallpaperCopyFinished,
                         [this](bool saved) { finished.push_back(saved); });
        pane->show();
    }

    // Searches the page's children recursively by object name; returns null when there is no match
    // or the type differs.
    template <class T> T* child(const char* name) { return pane->findChild<T*>(QString::fromLatin1(name)); }

    // Dialogs that are done, which the event loop of a test does not delete by itself.
    static void deleteFinishedDialogs() {
        // Runs every pending deleteLater, so that dialogs which are done are really gone before
        // the test counts or checks them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Presses "Select..." and returns the dialog it opened.
    QFileDialog* openDialog() {
        // Clears out finished dialogs first, so that a stale one cannot be taken for the new
        // dialog.
        deleteFinishedDialogs();
        const auto before = pane->findChildren<QFileDialog*>();
        child<QPushButton>("select")->click();
        QFileDialog* dialog = nullptr;
        // The new dialog is the child missing from `before`; if the press made several, the last
        // one found is used. It stays null if no dialog was made as a child of the page.
        for (QFileDialog* d : pane->findChildren<QFileDialog*>())
            if (!before.contains(d)) dialog = d;
        if (dialog) {
            EXPECT_EQ(dialog->objectName(), QStringLiteral("chooseImage"));
            // ASSERT_ macros only work in void functions, so this helper uses EXPECT_ and leaves
            // the null check to its caller.
            EXPECT_TRUE(test::waitFor([&] { return dialog->isVisible(); }));
        }
        return dialog;
    }

    // Chooses `file` in a new dialog and waits for the copy's outcome.
    bool choose(const QString& file) {
        QFileDialog* dialog = openDialog();
        if (!dialog) return false;
        // Taking the count before accepting means exactly one new outcome ends the wait, whether
        // that outcome is a success or a refusal.
        const std::size_t before = finished.size();
        dialog->selectFile(file);
        // QFileDialog's override of accept is not public, so the call goes through QDialog's
        // public accept, which dispatches to the override virtually.
        static_cast<QDialog*>(dialog)->accept();
        // True once an outcome has arrived, even a refused one; false if no dialog opened or no
        // outcome came within 30 seconds.
        return test::waitFor([&] { return finished.size() == before + 1; }, 30000);
    }

    // The default point (120, 50) is the centre of the 240 x 100 frame. The check waits because
    // the preview's image arrives later than the page itself.
    bool previewShows(const QColor& colour, QPoint at = QPoint(120, 50)) {
        auto* preview = child<QWidget>("preview");
        return preview &&
               test::waitFor([&] { return test::near(preview->grab().toImage().pixelColor(at), colour); });
    }

    QTemporaryDir home;
    QByteArray savedHome, savedConfig;
    platform::FakeUserDefaults* defaults = nullptr;
    platform::FakeLaunchAtLogin* login = nullptr;
    std::unique_ptr<GeneralPreferencesView> pane;
    // One entry for each wallpaperCopyFinished, in the order the outcomes arrive.
    std::vector<bool> finished;
};

// --- the page as made ----------------------------------------------------

TEST_F(GeneralPreferencesViewTest, RowsShareA130PointLabelColumn) {
    // Set before the page is made, so that the checkbox starts checked from the fake's state; the
    // last check shows that reading the setting writes nothing back.
    login->enabled = true;
    makePane();
    ASSERT_TRUE(test::waitFor([&] { return pane->isVisible(); }));
    std::vector<QLabel*> labels;
    for (const char* text : {"Startup", "Mute Mic:", "Wallpaper"}) {
        QLabel* found = nullptr;
        // Matches labels by exact text; if two labels share a text, the later one found is used.
        for (QLabel* l : pane->findChildren<QLabel*>())
            if (l->text() == QLatin1String(text)) found = l;
        ASSERT_NE(found, nullptr) << text;
        labels.push_back(found);
    }
    for (QLabel* l : labels) {
        EXPECT_EQ(l->x(), labels[0]->x());
        EXPECT_LE(l->width(), 130);
    }
    // Top to bottom, and the controls start right of the column, which
    // takes its full 130 points where the page has the room.
    EXPECT_LT(labels[0]->y(), labels[1]->y());
    EXPECT_LT(labels[1]->y(), labels[2]->y());
    for (QLabel* l : labels)
        EXPECT_EQ(l->width(), labels[0]->width());
    EXPECT_EQ(labels[0]->width(), 130) << "the pane was made at its preferred size";
    // Each control's left edge is mapped into page coordinates and must lie at or right of the
    // column's right end.
    for (const char* control : {"login", "recorder", "select"})
        EXPECT_GE(child<QWidget>(control)->mapTo(pane.get(), QPoint()).x(), labels[0]->x() + 130) << control;

    auto* toggle = child<QCheckBox>("login");
    EXPECT_EQ(toggle->text(), QStringLiteral("Start on login"));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_GE(child<QWidget>("recorder")->width(), 130);
    EXPECT_TRUE(login->writes.empty()) << "making the page changed the setting";
}

TEST_F(GeneralPreferencesViewTest, StartOnLoginWritesEachSwitchAtOnce) {
    makePane();
    auto* toggle = child<QCheckBox>("login");
    EXPECT_FALSE(toggle->isChecked());
    // The fake starts disabled, so three clicks must record on, off, on, one write for each click
    // with none deferred or merged.
    toggle->click();
    toggle->click();
    toggle->click();
    EXPECT_EQ(login->writes, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(pane->login());
}

// Each case leaves out one of the two things a shown wallpaper needs: the flag, or the copy on
// disk.
struct NoWallpaperCase {
    const char* name;
    bool flag;
    bool fileThere;
};

class NoWallpaper : public GeneralPreferencesViewTest,
                    public ::testing::WithParamInterface<NoWallpaperCase> {};

TEST_P(NoWallpaper, ShowsOnlySelect) {
    // giveExistingCopy presets the flag to true, so the case's own flag has to be set after it in
    // order to take effect.
    if (GetParam().fileThere) giveExistingCopy();
    defaults->preset(kFlag, GetParam().flag);
    makePane();
    EXPECT_FALSE(pane->selectedURL().has_value());
    EXPECT_TRUE(child<QPushButton>("select")->isVisible());
    EXPECT_EQ(child<QPushButton>("select")->text(), QStringLiteral("Select..."));
    EXPECT_FALSE(child<QWidget>("preview")->isVisible());
    EXPECT_FALSE(child<QPushButton>("remove")->isVisible());
}

// The name generator turns each case's name into the test-name suffix, so names must be plain
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, NoWallpaper,
                         ::testing::Values(NoWallpaperCase{"FlagOff", false, true},
                                           NoWallpaperCase{"CopyMissing", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeneralPreferencesViewTest, CopyInUseShowsFilledClippedBorderedPreview) {
    // A tall picture in the 240 x 100 frame: filled, only its middle band
    // (magenta) shows, none of the green top or yellow bottom.
    QDir().mkpath(documents());
    // To fill 240 x 100, a 300 x 600 picture scales by max(240/300, 100/600) = 0.8 to 240 x 480,
    // so only a 100-row slice of its height fits in the frame.
    test::bandedPicture(300, 600).save(copyPath());
    defaults->preset(kFlag, true);
    makePane();
    ASSERT_EQ(pane->selectedURL(), QUrl::fromLocalFile(copyPath()));
    auto* preview = child<QWidget>("preview");
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->size(), QSize(240, 100));
    EXPECT_TRUE(child<QPushButton>("remove")->isVisible());

    ASSERT_TRUE(previewShows(QColor(0xd0, 0x30, 0xb0)));
    const QImage shot = preview->grab().toImage();
    // Corners and edge midpoints must be exactly black; together with the points one pixel inside
    // below, this pins the border at one pixel wide all round.
    for (QPoint border :
         {QPoint(0, 0), QPoint(239, 0), QPoint(0, 99), QPoint(239, 99), QPoint(120, 0), QPoint(0, 50)})
        EXPECT_EQ(shot.pixelColor(border), QColor(Qt::black)) << border.x() << "," << border.y();
    for (QPoint inside : {QPoint(1, 1), QPoint(238, 98), QPoint(120, 1), QPoint(120, 98), QPoint(1, 50)})
        EXPECT_TRUE(test::near(shot.pixelColor(inside), QColor(0xd0, 0x30, 0xb0)))
            << inside.x() << "," << inside.y();
}

// Black lines of `length` pixels or more in `image`: rows (horizontal) or
// columns, each as the line's position and where its first such run starts.
std::vector<QPoint> blackLines(const QImage& image, int length, Qt::Orientation orientation) {
    // One pass serves both orientations: `lines` counts the rows or columns to scan, and `along`
    // is each one's length.
    const bool rows = orientation == Qt::Horizontal;
    const int lines = rows ? image.height() : image.width();
    const int along = rows ? image.width() : image.height();
    std::vector<QPoint> found;
    for (int line = 0; line < lines; ++line) {
        int run = 0;
        for (int i = 0; i < along; ++i) {
            const QColor c = rows ? image.pixelColor(i, line) : image.pixelColor(line, i);
            // Only exact black extends a run, so any blended pixel restarts the count.
            run = c == QColor(Qt::black) ? run + 1 : 0;
            // Each line is reported at most once, at the moment its first run reaches `length`; a
            // run that keeps going past that is not reported again. For example, with a length of
            // 240, a run reaching 240 at i = 250 is reported as starting at 11.
            if (run == length) {
                found.push_back(rows ? QPoint(i - length + 1, line) : QPoint(line, i - length + 1));
                break;
            }
        }
    }
    return found;
}

// In the preferences window the pane is 340 points wide, less than a
// 130-point column beside the 240-point preview: the column gives way, and
// the preview's border and "Remove" are whole inside the pane.
TEST_F(GeneralPreferencesViewTest, InTheWindowThePreviewBorderAndRemoveAreWholeInsideThePane) {
    QDir().mkpath(documents());
    test::bandedPicture(300, 600).save(copyPath());
    defaults->preset(kFlag, true);
    // Builds the whole preferences window, so the page is laid out at the width the window gives
    // it rather than at its preferred size.
    PreferenceView prefs(0);
    auto* inWindow = prefs.window->findChild<GeneralPreferencesView*>();
    ASSERT_NE(inWindow, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return inWindow->isVisible(); }));
    // 340 minus the 240-point preview leaves at most 100 points for the label column and spacing.
    EXPECT_EQ(inWindow->width(), 340);
    auto* preview = inWindow->findChild<QWidget*>(QStringLiteral("preview"));
    ASSERT_TRUE(test::waitFor([&] {
        return test::near(preview->grab().toImage().pixelColor(120, 50), QColor(0xd0, 0x30, 0xb0));
    })) << "the preview was never loaded";

    // Only what lies inside the pane is drawn into its grab.
    const QImage shot = inWindow->grab().toImage();
    ASSERT_EQ(shot.size(), inWindow->size());
    // Exactly two long runs in each direction means the border is whole and nothing else in the
    // page has runs that long. Lines come in scan order, so across[0] is the top line and down[0]
    // is the left one.
    const std::vector<QPoint> across = blackLines(shot, 240, Qt::Horizontal);
    const std::vector<QPoint> down = blackLines(shot, 100, Qt::Vertical);
    ASSERT_EQ(across.size(), 2u) << "top and bottom border lines";
    ASSERT_EQ(down.size(), 2u) << "left and right border lines";
    const QPoint topLeft = across[0];
    EXPECT_EQ(across[1], topLeft + QPoint(0, 99));
    EXPECT_EQ(down[0], topLeft);
    EXPECT_EQ(down[1], topLeft + QPoint(239, 0));
    EXPECT_EQ(preview->mapTo(inWindow, QPoint()), topLeft);

    // The label column stays at most 130 and left of the controls.
    QRect labelColumn;
    for (QLabel* l : inWindow->findChildren<QLabel*>()) {
        EXPECT_LE(l->width(), 130) << l->text().toStdString();
        // Union of all label rectangles; its right edge has to be left of the border.
        labelColumn |= l->geometry();
    }
    EXPECT_LT(labelColumn.right(), topLeft.x());
    auto* remove = inWindow->findChild<QPushButton*>(QStringLiteral("remove"));
    ASSERT_TRUE(remove->isVisible());
    // The Remove button's rectangle, in page coordinates, must fit entirely inside the page.
    EXPECT_TRUE(inWindow->rect().contains(QRect(remove->mapTo(inWindow, QPoint()), remove->size())));
}

// --- choosing an image ---------------------------------------------------

TEST_F(GeneralPreferencesViewTest, DialogAsksForOneExistingImageFile) {
    makePane();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a Image"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly)) << "folders could be made";
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // A non-modal dialog leaves the page usable, which the second press below relies on.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Images (*.png *.jpg *.jpeg *.heic)")});
    // The page stays usable: a second press opens a second dialog.
    child<QPushButton>("select")->click();
    // Two, because the first dialog is still open when the second one is made.
    EXPECT_EQ(pane->findChildren<QFileDialog*>().size(), 2);
}

struct ChoiceCase {
    const char* name;
    const char* file;
    bool heic;
};

class Choice : public GeneralPreferencesViewTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(Choice, WritesPngOfThePictureAndRecordsTheChoice) {
    // A HEIC case fails, rather than skips, when its source could not be made.
    if (GetParam().heic && !sources->heicMade) GTEST_FAIL() << "heif-enc could not make the HEIC file";
    const QString file = sources->path(QString::fromLatin1(GetParam().file));
    makePane();

    // Capture starts before the choice, so the page's single success line lands in it.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(choose(file));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File saved\n");
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_TRUE(g_wallpaperLog.isEmpty()) << g_wallpaperLog.join('\n').toStdString();

    // PNG bytes, whatever came in, that decode to the chosen picture.
    const QByteArray written = test::readAll(copyPath());
    // The 8-byte PNG signature: the copy is PNG whatever the source format was.
    ASSERT_TRUE(written.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage copy = QImage::fromData(written, "png");
    // For lossy JPEG this is the reference, and both sides are converted to ARGB32 so that only
    // pixels are compared, not storage formats.
    const QImage expected = QImage(file); // Qt's own decoding of the source
    if (!GetParam().heic) {
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(copy.convertToFormat(QImage::Format_ARGB32),
                  expected.convertToFormat(QImage::Format_ARGB32));
    } else {
        // HEIC is not checked through QImage(file); instead the copy must match `picture` closely
        // at the centre, the top and bottom bands, and two corners.
        ASSERT_EQ(copy.size(), sources->picture.size());
        for (QPoint p : {QPoint(320, 60), QPoint(320, 240), QPoint(320, 420), QPoint(5, 5), QPoint(634, 474)})
            EXPECT_TRUE(test::near(copy.pixelColor(p), sources->picture.pixelColor(p)))
                << p.x() << "," << p.y() << " " << copy.pixelColor(p).name().toStdString();
    }

    // The choice: the chosen file itself, the flag, and a preview of it.
    EXPECT_EQ(pane->selectedURL(), QUrl::fromLocalFile(file));
    ASSERT_FALSE(defaults->writes.empty());
    EXPECT_EQ(defaults->writes.back().key, kFlag);
    EXPECT_EQ(defaults->writes.back().value, QVariant(true));
    EXPECT_TRUE(child<QWidget>("remove")->isVisible());
    EXPECT_TRUE(previewShows(QColor(0xd0, 0x30, 0xb0), QPoint(60, 50))); // opaque in every case
    // The accepted dialog is deleted by a deferred delete, which only happens once posted
    // deletions have run.
    deleteFinishedDialogs();
    EXPECT_TRUE(pane->findChildren<QFileDialog*>().isEmpty()) << "the dialog stayed";

    // A page made afterwards shows the copy.
    GeneralPreferencesView later;
    EXPECT_EQ(later.selectedURL(), QUrl::fromLocalFile(copyPath()));
}

INSTANTIATE_TEST_SUITE_P(Formats, Choice,
                         ::testing::Values(ChoiceCase{"Png", "picture.png", false},
                                           ChoiceCase{"PngWithAlpha", "alpha.png", false},
                                           ChoiceCase{"Jpeg", "picture.jpg", false},
                                           ChoiceCase{"Heic", "picture.heic", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeneralPreferencesViewTest, SecondChoiceReplacesTheCopy) {
    makePane();
    ASSERT_TRUE(choose(sourcePath("picture.png")));
    // The second copy must overwrite the first, and Documents must hold nothing but wallpaper.png
    // afterwards.
    ASSERT_TRUE(choose(sourcePath("other.png")));
    EXPECT_EQ(finished, (std::vector<bool>{true, true}));
    EXPECT_EQ(QImage(copyPath()).convertToFormat(QImage::Format_RGB32), sources->other);
    EXPECT_EQ(pane->selectedURL(), QUrl::fromLocalFile(sourcePath("other.png")));
    QDir folder(documents());
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{QStringLiteral("wallpaper.png")})
        << "temporary files left";
}

TEST_F(GeneralPreferencesViewTest, TwoDialogsConfirmedBackToBackLeaveTheLaterChoice) {
    makePane();
    QFileDialog* first = openDialog();
    QFileDialog* second = openDialog();
    ASSERT_TRUE(first && second);
    first->selectFile(sourcePath("picture.jpg"));
    second->selectFile(sourcePath("other.png"));
    // Both dialogs are accepted before either copy finishes; the later one, the PNG, must decide
    // the result, even though the JPEG was confirmed first.
    static_cast<QDialog*>(first)->accept();
    static_cast<QDialog*>(second)->accept();
    ASSERT_TRUE(test::waitFor([&] { return finished.size() == 2; }, 30000));
    EXPECT_EQ(QImage(copyPath()).convertToFormat(QImage::Format_RGB32), sources->other);
    EXPECT_EQ(pane->selectedURL(), QUrl::fromLocalFile(sourcePath("other.png")));
}

TEST_F(GeneralPreferencesViewTest, CancelChangesNothingAndClosesTheDialog) {
    const QByteArray old = giveExistingCopy();
    makePane();
    // A QPointer becomes null once the dialog is deleted, which is how the check below sees that
    // it went away.
    QPointer<QFileDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->selectFile(sourcePath("picture.png"));
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
    deleteFinishedDialogs();
    EXPECT_TRUE(dialog.isNull()) << "the dialog stayed";
    // Gives any stray work time to report, so the empty checks below actually mean nothing
    // happened.
    test::settle(200);
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(pane->selectedURL(), QUrl::fromLocalFile(copyPath()));
    EXPECT_TRUE(defaults->writes.empty());
    EXPECT_EQ(test::readAll(copyPath()), old);
}

TEST_F(GeneralPreferencesViewTest, RemoveForgetsTheChoiceAndKeepsTheFile) {
    const QByteArray old = giveExistingCopy();
    makePane();
    // Remove writes the flag as false once, keeps the file's bytes, and brings back the
    // "Select..." state.
    child<QPushButton>("remove")->click();
    EXPECT_FALSE(pane->selectedURL().has_value());
    EXPECT_FALSE(child<QWidget>("preview")->isVisible());
    EXPECT_FALSE(child<QWidget>("remove")->isVisible());
    EXPECT_TRUE(child<QWidget>("select")->isVisible());
    ASSERT_EQ(defaults->writes.size(), 1u);
    EXPECT_EQ(defaults->writes[0].key, kFlag);
    EXPECT_EQ(defaults->writes[0].value, QVariant(false));
    EXPECT_EQ(test::readAll(copyPath()), old);
}

TEST_F(GeneralPreferencesViewTest, RemovePressedWhileACopyIsWrittenWins) {
    giveExistingCopy();
    makePane();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(sourcePath("picture.jpg"));
    static_cast<QDialog*>(dialog)->accept();
    // Clicked after accept but before the copy's outcome; the outcome still arrives (one entry),
    // but the flag must not go back to true.
    child<QPushButton>("remove")->click(); // before the copy's result came back
    ASSERT_TRUE(test::waitFor([&] { return finished.size() == 1; }, 30000));
    EXPECT_FALSE(pane->selectedURL().has_value());
    EXPECT_FALSE(child<QWidget>("preview")->isVisible());
    ASSERT_EQ(defaults->writes.size(), 1u);
    EXPECT_EQ(defaults->writes[0].value, QVariant(false));
}

TEST_F(GeneralPreferencesViewTest, ClosingThePageMidCopyStillRecordsTheChoice) {
    makePane();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(sourcePath("picture.jpg"));
    testing::internal::CaptureStdout();
    static_cast<QDialog*>(dialog)->accept();
    // The page is destroyed while its copy is still running; the copy must still finish, print its
    // line and record the flag.
    pane.reset(); // before the copy's result came back; the close does not wait for it
    // The wait finishes before the capture is read, and any assertion comes after it, so the
    // capture is always ended before a failure returns.
    const bool recorded = test::waitFor([&] { return !defaults->writes.empty(); }, 30000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File saved\n");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(defaults->writes.back().value, QVariant(true));
    EXPECT_FALSE(QImage(copyPath()).isNull());
}

// --- files that are not images, and work that hangs --------------------------

struct HostileCopyCase {
    const char* name;
    // Returns false when the special file could not be made, which fails the test at once.
    std::function<bool(const QString& path)> make; // puts it where the copy goes
};

class HostileCopy : public GeneralPreferencesViewTest,
                    public ::testing::WithParamInterface<HostileCopyCase> {};

TEST_P(HostileCopy, LeavesThePreviewEmptySaysWhyAndClosesAtOnce) {
    QDir().mkpath(documents());
    // The copy's place is filled with something that is not a regular file. A FIFO with no writer
    // blocks a plain open for reading, and /dev/zero never ends, so if the preview read hangs, the
    // wait below runs out.
    ASSERT_TRUE(GetParam().make(copyPath()));
    defaults->preset(kFlag, true);
    makePane();
    ASSERT_EQ(pane->selectedURL(), QUrl::fromLocalFile(copyPath()));
    ASSERT_TRUE(test::waitFor([&] { return !g_wallpaperLog.isEmpty(); })) << "the preview read never ended";
    ASSERT_EQ(g_wallpaperLog.size(), 1) << g_wallpaperLog.join('\n').toStdString();
    EXPECT_TRUE(g_wallpaperLog[0].contains(QStringLiteral("not a regular file")))
        << g_wallpaperLog[0].toStdString();
    // The frame stays empty: its middle is the page's own background.
    auto* preview = child<QWidget>("preview");
    // Without a loaded image, the frame's middle shows the page's window colour.
    EXPECT_EQ(preview->grab().toImage().pixelColor(120, 50), pane->palette().color(QPalette::Window));
    // Destroying the page ends the test, so closing must not hang on the preview read.
    pane.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileCopy,
    ::testing::Values(
        HostileCopyCase{
            "Fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        HostileCopyCase{"LinkToDevZero",
                        [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }},
        HostileCopyCase{"Folder", [](const QString& p) { return QDir().mkpath(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands for a worker stuck on a hung network mount until released; releases
// it by itself after a minute, so that a close that waits shows as a failure
// rather than a test that never ends.
class HungWork {
public:
    // The watchdog waits up to one minute for a release; if none comes, it releases everything
    // itself and records that it had to.
    HungWork() {
        m_watchdog = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_released; })) {
                m_released = m_byWatchdog = true;
                m_changed.notify_all();
            }
        });
    }
    ~HungWork() {
        // Releasing before the join ends the watchdog's wait at once; calling release a second
        // time is harmless.
        release();
        m_watchdog.join();
    }
    void hang() {
        std::unique_lock lock(m_mutex);
        // Blocks the calling thread, here a pool worker, until the test or the watchdog releases
        // it.
        m_changed.wait(lock, [this] { return m_released; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool releasedByWatchdog() {
        std::lock_guard lock(m_mutex);
        return m_byWatchdog;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_byWatchdog = false;
    std::thread m_watchdog;
};

TEST_F(GeneralPreferencesViewTest, ClosingDoesNotWaitForAWorkerThatHangs) {
    HungWork hung;
    makePane();
    // The QPointer becomes null when the pool is deleted, which is checked at the end.
    QPointer<QThreadPool> worker = pane->findChild<QThreadPool*>(QStringLiteral("worker"));
    ASSERT_FALSE(worker.isNull());
    // Takes `hung` by reference; `hung` is a local of the test body, and its destructor releases
    // any task still waiting before it goes.
    worker->start([&hung] { hung.hang(); });

    // A choice confirmed while the worker hangs: its copy waits behind it.
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(sourcePath("picture.png"));
    testing::internal::CaptureStdout();
    static_cast<QDialog*>(dialog)->accept();
    // If closing waited on the pool, it could only return once the watchdog released the work
    // after a minute, and the check below would then fail.
    pane.reset();
    EXPECT_FALSE(hung.releasedByWatchdog()) << "closing the page waited for the hung worker";

    // Once the worker is free again the confirmed copy is written and
    // recorded, and the worker goes.
    hung.release();
    // Only after the release can the copy that was queued behind the hung task run.
    const bool recorded = test::waitFor([&] { return !defaults->writes.empty(); }, 30000);
    EXPECT_TRUE(test::waitFor([&] { return worker.isNull(); })) << "the worker outlived its work";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File saved\n");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(defaults->writes.back().value, QVariant(true));
}

// --- choices that cannot be honoured ----------------------------------------

enum class Fault { None, FolderCannotBeMade, FolderUnwritable, DiskFull, SmallDiskFull };

// A case either writes a bad chosen file or, through `fault`, keeps a good file and breaks the
// destination; None means the file itself is the problem.
struct RefusedCase {
    const char* name;
    // Makes the chosen file in `dir` and returns its path.
    std::function<QString(const QString& dir)> prepare;
    Fault fault = Fault::None;
};

QString writeFile(const QString& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    test::writeAll(path, bytes);
    return path;
}

// Keeps the first size/2 bytes, rounding down for odd sizes, which gives a cut-off file of the
// same format.
QByteArray halfOf(const QString& path) {
    const QByteArray all = test::readAll(path);
    return all.left(all.size() / 2);
}

class Refused : public GeneralPreferencesViewTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, LeavesChoiceFlagAndCopyAsTheyWere) {
    // Checked for every case, because the two HEIC cases read picture.heic while their files are
    // prepared.
    if (!sources->heicMade) GTEST_FAIL() << "heif-enc could not make the HEIC file";
    const Fault fault = GetParam().fault;
    const QByteArray old = giveExistingCopy();
    const QString oldCopy = copyPath();
    QTemporaryDir dir;
    const QString file = GetParam().prepare(dir.path());

    // Threads inherit the capabilities they start with: drop them before the
    // page starts its worker.
    std::unique_ptr<FileModesApplyToRoot> modes;
    if (fault == Fault::FolderUnwritable) {
        // The folder becomes read and search only for its owner. Root would ignore that mode, so
        // its capabilities are dropped here, before makePane starts the worker threads that
        // inherit them.
        QFile::setPermissions(documents(), QFile::ReadOwner | QFile::ExeOwner);
        modes = std::make_unique<FileModesApplyToRoot>();
        ASSERT_TRUE(modes->ok());
    }
    makePane();
    ASSERT_EQ(pane->selectedURL(), QUrl::fromLocalFile(oldCopy));
    // The old copy's preview is read before anything changes under it.
    pane->findChild<QThreadPool*>(QStringLiteral("worker"))->waitForDone();
    // Documents gone and a plain file in its place (Qt's test mode ignores user-dirs.dirs).
    const QString movedFolder = home.filePath(QStringLiteral("Documents.moved"));
    if (fault == Fault::FolderCannotBeMade) {
        // Documents is renamed away and a plain file takes its name, so the folder cannot be
        // created again at that path.
        ASSERT_TRUE(QDir().rename(documents(), movedFolder));
        ASSERT_TRUE(test::writeAll(documents(), "x"));
    }
    std::unique_ptr<FileSizeLimit> full;
    // A 64-byte limit makes any write of the PNG copy fail part way through.
    if (fault == Fault::DiskFull) full = std::make_unique<FileSizeLimit>(64);
    // A real full disk: a small tmpfs over Documents holding the old copy.
    std::unique_ptr<test::SmallDisk> disk;
    if (fault == Fault::SmallDiskFull) {
        if (!g_mountsProblem.isEmpty())
            GTEST_SKIP() << "no mount namespace for the small disk: " << g_mountsProblem.toStdString();
        // A 256 KiB tmpfs is mounted over Documents, which hides the old copy; it is rewritten
        // onto the small disk, and the disk is then filled.
        disk = std::make_unique<test::SmallDisk>(documents(), 256 * 1024);
        ASSERT_TRUE(disk->mounted()) << disk->problem().toStdString();
        ASSERT_TRUE(test::writeAll(oldCopy, old));
        ASSERT_TRUE(disk->fill());
    }

    testing::internal::CaptureStdout();
    const bool done = choose(file);
    // Every fault is undone before any assertion, because a failing ASSERT returns early and would
    // otherwise leave the limit, the mount or the capabilities in place.
    const std::string out = testing::internal::GetCapturedStdout();
    full.reset();
    if (disk) disk->makeRoom();
    modes.reset();
    // Restored in every case, not only FolderUnwritable, since the folder has to be writable for
    // the second choice below.
    QFile::setPermissions(documents(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (fault == Fault::FolderCannotBeMade) {
        EXPECT_EQ(test::readAll(documents()), "x");
        QFile::remove(documents());
        QDir().rename(movedFolder, documents());
    }

    ASSERT_TRUE(done);
    // A refusal still sends exactly one outcome, false, prints nothing, and logs exactly one
    // warning.
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_EQ(out, "");
    EXPECT_EQ(g_wallpaperLog.size(), 1) << g_wallpaperLog.join('\n').toStdString();
    EXPECT_EQ(pane->selectedURL(), QUrl::fromLocalFile(oldCopy));
    EXPECT_TRUE(defaults->writes.empty());
    EXPECT_EQ(test::readAll(oldCopy), old) << "the old copy changed";
    // Nothing but the old copy may remain: no partial or temporary file is left from the failed
    // write.
    EXPECT_EQ(QDir(QFileInfo(oldCopy).path()).entryList(QDir::Files),
              QStringList{QStringLiteral("wallpaper.png")});

    // The page goes on: a good choice afterwards is saved.
    testing::internal::CaptureStdout();
    // After a refusal, the page still accepts a good choice and saves it.
    ASSERT_TRUE(choose(sourcePath("picture.png")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File saved\n");
}

// The prepare lambdas run inside each test, after SetUpTestSuite has made the sources that
// sourcePath reads.
INSTANTIATE_TEST_SUITE_P(
    Faults, Refused,
    ::testing::Values(
        RefusedCase{"NotAnImage",
                    [](const QString& d) { return writeFile(d, "noise.png", QByteArray(5000, 'x')); }},
        RefusedCase{"EmptyFile", [](const QString& d) { return writeFile(d, "empty.jpg", {}); }},
        RefusedCase{
            "TruncatedJpeg",
            [](const QString& d) { return writeFile(d, "cut.jpg", halfOf(sourcePath("picture.jpg"))); }},
        RefusedCase{
            "TruncatedPng",
            [](const QString& d) { return writeFile(d, "cut.png", halfOf(sourcePath("picture.png"))); }},
        RefusedCase{
            "TruncatedHeic",
            [](const QString& d) { return writeFile(d, "cut.heic", halfOf(sourcePath("picture.heic"))); }},
        RefusedCase{
            "PngBomb",
            [](const QString& d) { return writeFile(d, "bomb.png", test::pngClaiming(100000, 100000)); }},
        RefusedCase{"PngOverDecodedBound",
                    [](const QString& d) { return writeFile(d, "big.png", test::pngClaiming(9000, 8000)); }},
        RefusedCase{"WiderThanBound",
                    [](const QString& d) {
                        const QString path = d + QStringLiteral("/wide.png");
                        // Writes a real, decodable PNG that is one pixel high, whose width alone
                        // puts it past the bound.
                        QImage(16385, 1, QImage::Format_RGB32).save(path);
                        return path;
                    }},
        RefusedCase{"HeicBomb",
                    [](const QString& d) {
                        // Built from the real HEIC source by heifClaiming, with 60000 x 60000
                        // passed as the claimed size.
                        return writeFile(
                            d, "bomb.heic",
                            test::heifClaiming(test::readAll(sourcePath("picture.heic")), 60000, 60000));
                    }},
        RefusedCase{"FolderCannotBeMade", [](const QString&) { return sourcePath("picture.png"); },
                    Fault::FolderCannotBeMade},
        RefusedCase{"FolderUnwritable", [](const QString&) { return sourcePath("picture.png"); },
                    Fault::FolderUnwritable},
        RefusedCase{"DiskFull", [](const QString&) { return sourcePath("picture.png"); }, Fault::DiskFull},
        RefusedCase{"SmallDiskFull", [](const QString&) { return sourcePath("picture.png"); },
                    Fault::SmallDiskFull},
        RefusedCase{"Fifo",
                    [](const QString& d) {
                        const QString path = d + QStringLiteral("/pipe.png");
                        // Returns an empty path if mkfifo fails, so the choice goes ahead without
                        // a FIFO.
                        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
                    }},
        RefusedCase{"LinkToDevZero",
                    [](const QString& d) {
                        const QString path = d + QStringLiteral("/zero.png");
                        return QFile::link(QStringLiteral("/dev/zero"), path) ? path : QString();
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
