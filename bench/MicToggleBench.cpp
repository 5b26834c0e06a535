// The microphone shortcut's work: read whether every microphone is muted and
// write the opposite to all of them, until the server has applied it; beside
// the same toggle done with one pactl call per source. Each source count runs
// against a PulseAudio daemon of its own, started here with that many null
// sources and stopped by its process id.
#include "../tests/support/PulseDaemon.h"
#include "Core/MuteMic.h"
#include "platform/Service.h"
#include "platform/audio/PulseAudioHardware.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

QStringList sourceNames(int count) {
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("bench_mic%1").arg(i);
    return names;
}

// One daemon per source count, started on first use and kept for the run.
std::map<int, std::unique_ptr<test::PulseDaemon>>& daemons() {
    static std::map<int, std::unique_ptr<test::PulseDaemon>> running;
    return running;
}

test::PulseDaemon* daemonWith(int sources) {
    auto& slot = daemons()[sources];
    if (!slot) {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) return nullptr;
        slot = std::make_unique<test::PulseDaemon>(sourceNames(sources));
        if (!slot->start()) slot.reset();
    }
    return slot.get();
}

// Checks that the server shows what the last toggle wrote to every source.
void checkApplied(benchmark::State& state, test::PulseDaemon& daemon) {
    const QString expected = MuteMic::isEnabled() ? QStringLiteral("Mute: yes") : QStringLiteral("Mute: no");
    for (const QString& name : sourceNames(int(state.range(0))))
        if (daemon.pactl({QStringLiteral("get-source-mute"), name}).second != expected)
            return state.SkipWithError("a source on the server does not show the toggled state");
}

// Toggles on a backend talking to a daemon with `range(0)` sources. Back to
// back, each toggle's read also waits for the refreshes that the previous
// toggle's own change events asked for; settled, the mirror has caught up
// before the toggle starts, as for a key press.
void toggleBench(benchmark::State& state, bool settled) {
    test::PulseDaemon* daemon = daemonWith(int(state.range(0)));
    if (!daemon) return state.SkipWithError("cannot start a PulseAudio daemon (is pulseaudio installed?)");
    platform::Service<platform::AudioHardware>::install(
        std::make_unique<platform::PulseAudioHardware>(daemon->server()));
    for (auto _ : state) {
        if (settled) {
            state.PauseTiming();
            benchmark::DoNotOptimize(MuteMic::isEnabled());
            state.ResumeTiming();
        }
        MuteMic::setIsEnabled(!MuteMic::isEnabled());
    }
    checkApplied(state, *daemon);
    platform::Service<platform::AudioHardware>::uninstall();
    state.counters["sources"] = double(state.range(0));
}

void BM_MuteMicToggle(benchmark::State& state) {
    toggleBench(state, false);
}
void BM_MuteMicToggleSettled(benchmark::State& state) {
    toggleBench(state, true);
}

void BM_PactlToggleLoop(benchmark::State& state) {
    test::PulseDaemon* daemon = daemonWith(int(state.range(0)));
    if (!daemon) return state.SkipWithError("cannot start a PulseAudio daemon (is pulseaudio installed?)");
    const QStringList names = sourceNames(int(state.range(0)));
    for (auto _ : state)
        for (const QString& name : names)
            if (!daemon->pactl({QStringLiteral("set-source-mute"), name, QStringLiteral("toggle")}).first)
                return state.SkipWithError("pactl failed");
    state.counters["sources"] = double(state.range(0));
}

BENCHMARK(BM_MuteMicToggle)->Arg(3)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MuteMicToggleSettled)->Arg(3)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PactlToggleLoop)->Arg(3)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    daemons().clear();
    return 0;
}
