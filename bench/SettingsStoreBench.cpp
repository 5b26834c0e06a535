// The settings store on a real file: start-up with a settings file of the
// largest size that is still read (1 MiB), and one option change until it is
// on disk. Start-up is the store's read plus UserSettings' construction
// (twenty-one key writes, coalesced); "until written" adds the end of the event
// loop's turn, where those writes go out as one atomic, synced write. The
// "writes" counter is the number of files written per iteration, counted by
// the store.
//
// The file lives in a temporary folder under TMPDIR (or /tmp): its file
// system decides what the sync costs, so say where it ran.
#include "Core/UserSettings.h"
#include "platform/Service.h"
#include "platform/store/JsonFile.h"
#include "platform/userdefaults/FileUserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

using platform::FileUserDefaults;
using platform::Service;
using platform::UserDefaults;
using Clock = std::chrono::steady_clock;

QTemporaryDir* folder = nullptr;

QString settingsPath() {
    return folder->filePath(QStringLiteral("VorloMAX.json"));
}

// The app's own keys plus filler keys, up to `size` bytes as the store writes
// it (0: the app's keys alone, as on a real desktop).
void writeSettings(qint64 size) {
    QJsonObject values{{"vorlo", false},        {"hideDesktop", true},  {"disableNotification", true},
                       {"hideApps", false},     {"muteSpeaker", false}, {"changeWallpaper", false},
                       {"wallpaperFile", false}};
    const QString filler(100, QLatin1Char('x'));
    const auto key = [](int i) { return QStringLiteral("filler.%1").arg(i, 6, 10, QLatin1Char('0')); };
    // Every filler key takes the same room, so one measure fills the file to
    // just under `size`; the last keys are trimmed if the estimate is over.
    const qint64 base = QJsonDocument(values).toJson().size();
    values.insert(key(0), filler);
    const qint64 perKey = QJsonDocument(values).toJson().size() - base;
    values.remove(key(0));
    int count = 0;
    while (base + (count + 1) * perKey <= size)
        values.insert(key(count++), filler);
    while (count > 0 && QJsonDocument(values).toJson().size() > size)
        values.remove(key(--count));
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the settings file");
    file.write(QJsonDocument(values).toJson());
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Start-up as main() does it: the store, the mode reset, the settings object.
FileUserDefaults* startUp() {
    auto* store = Service<UserDefaults>::install(std::make_unique<FileUserDefaults>(settingsPath()));
    store->setBool(false, QStringLiteral("vorlo"));
    UserSettings::shared();
    return store;
}

void shutDown() {
    UserSettings::resetSharedForTesting();
    Service<UserDefaults>::uninstall();
}

void BM_StartUp(benchmark::State& state) {
    const bool untilWritten = state.range(1) != 0;
    writeSettings(state.range(0));
    double writes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        FileUserDefaults* store = startUp();
        if (untilWritten) QCoreApplication::sendPostedEvents();
        state.SetIterationTime(seconds(Clock::now() - start));
        writes += store->writeCount();
        shutDown();
    }
    state.counters["writes"] = benchmark::Counter(writes, benchmark::Counter::kAvgIterations);
    state.counters["file_KiB"] = double(QFile(settingsPath()).size()) / 1024;
}

void BM_OptionChange(benchmark::State& state) {
    writeSettings(state.range(0));
    FileUserDefaults* store = startUp();
    QCoreApplication::sendPostedEvents();
    const int before = store->writeCount();
    for (auto _ : state) {
        const auto start = Clock::now();
        UserSettings::shared().modifyOptions(
            [](QList<OptionItem>& options) { options[3].isOn = !options[3].isOn; });
        QCoreApplication::sendPostedEvents(); // the end of the turn: the write
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    state.counters["writes"] =
        benchmark::Counter(store->writeCount() - before, benchmark::Counter::kAvgIterations);
    state.counters["file_KiB"] = double(QFile(settingsPath()).size()) / 1024;
    shutDown();
}

constexpr int64_t oneMiB = platform::jsonfile::maxSize;

} // namespace

BENCHMARK(BM_StartUp)
    ->ArgNames({"bytes", "until_written"})
    ->Args({oneMiB, 0})
    ->Args({oneMiB, 1})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionChange)
    ->ArgName("bytes")
    ->Arg(oneMiB)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    folder = &dir;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder = nullptr;
    return 0;
}
