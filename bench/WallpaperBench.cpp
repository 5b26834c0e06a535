// Choosing a camera photo as the wallpaper: from the chosen file to a written
// "wallpaper.png" (read and decode, PNG encoding, atomic write), for a
// 4000 x 3000 JPEG and the same picture as HEIC. This is the work the General
// pane does off the main thread after the dialog is confirmed. The pictures
// are made at start: smooth shapes with sensor-like noise; JPEG at quality
// 90 (3.6 MB), HEIC by heif-enc at its default quality 50 (about 3 MB, the
// size of a phone's photo). "png_MB" is the size of the written copy.
//
// BM_MainThreadStall drives the General pane itself (dialog confirmed with the
// JPEG) and reports the longest gap between two turns of the main thread's
// event loop until the result is applied: what the user feels of a choice.
#include "../tests/support/TestImages.h"
#include "GeneralPreferencesView.h"
#include "WallpaperFile.h"
#include "platform/Service.h"
#include "platform/launchatlogin/FakeLaunchAtLogin.h"
#include "platform/userdefaults/FakeUserDefaults.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QTemporaryDir* g_dir = nullptr;
bool g_heicMade = false;

void makeSources() {
    const QImage photo = test::photoLikePicture(4000, 3000);
    photo.save(g_dir->filePath("photo.jpg"), "jpeg", 90);
    photo.save(g_dir->filePath("photo-source.png"), "png", 100);
    g_heicMade = test::makeHeic(g_dir->filePath("photo-source.png"), g_dir->filePath("photo.heic"), 50);
}

void choose(benchmark::State& state, const char* name) {
    const QString source = g_dir->filePath(QString::fromLatin1(name));
    const QString documents = g_dir->filePath("Documents");
    if (!QFileInfo::exists(source)) {
        state.SkipWithError("the source picture could not be made");
        return;
    }
    for (auto _ : state) {
        const wallpaper::CopyResult result = wallpaper::writeCopy(source, documents, QSize(240, 100));
        if (!result.saved) {
            state.SkipWithError(result.error.toUtf8().constData());
            return;
        }
    }
    state.counters["png_MB"] = double(QFileInfo(documents + "/wallpaper.png").size()) / (1 << 20);
}

void BM_ChooseJpeg(benchmark::State& state) {
    choose(state, "photo.jpg");
}
void BM_ChooseHeic(benchmark::State& state) {
    choose(state, "photo.heic");
}

void BM_MainThreadStall(benchmark::State& state) {
    platform::Service<platform::UserDefaults>::install(std::make_unique<platform::FakeUserDefaults>());
    platform::Service<platform::LaunchAtLogin>::install(std::make_unique<platform::FakeLaunchAtLogin>());
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", g_dir->filePath("home").toUtf8()); // Documents goes there
    qint64 worst = 0;
    for (auto _ : state) {
        GeneralPreferencesView pane;
        pane.show();
        pane.select();
        auto* dialog = pane.findChild<QFileDialog*>();
        dialog->selectFile(g_dir->filePath("photo.jpg"));

        QEventLoop loop;
        bool saved = false;
        QObject::connect(&pane, &GeneralPreferencesView::wallpaperCopyFinished, &loop, [&](bool ok) {
            saved = ok;
            loop.quit();
        });
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        tick.start(1);
        sinceTick.start();
        static_cast<QDialog*>(dialog)->accept();
        loop.exec();
        longest = std::max(longest, sinceTick.elapsed());
        if (!saved) {
            state.SkipWithError("the copy was not saved");
            break;
        }
        worst = std::max(worst, longest);
        state.SetIterationTime(double(longest) / 1000.0);
    }
    state.counters["worst_stall_ms"] = double(worst);
    qputenv("HOME", savedHome);
}

BENCHMARK(BM_ChooseJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ChooseHeic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_MainThreadStall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    makeSources();
    if (!g_heicMade) std::fprintf(stderr, "heif-enc could not make the HEIC picture\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
