// From the X key press of the microphone shortcut to its effects, on the real
// Linux backends: Super+Shift+M is pressed through XTEST (Super and Shift
// held) and each press is timed
//   - until the sound server reports every microphone at the new state
//     ("muted_*"), read on a libpulse connection of this program's own, and
//   - until the notice is viewable on the X server ("mapped_*"), from the
//     MapNotify events seen on an X connection of this program's own.
// Both watchers stamp their events on threads of their own, so the times do
// not wait for the main thread. The presses alternate between muting and
// unmuting; between two presses the notice closes through the real clock.
// The median of each part of the mute is given too: press to the action
// ("to_action"), action to the first mute write ("to_write": the read, the
// notice, the device list), first write to the server showing every source
// ("to_applied"), the part of that spent waiting for the writes'
// acknowledgements ("writes"), and the making of the notice inside
// "to_write" ("notice").
//
// Runs with the session's three microphones and with 16 (13 null sources
// loaded here and unloaded at the end). --presses=N sets the presses per
// count (default 3, the short form).
//
// Runs in a private desktop session that this program starts with
// scripts/session (the repository is found through VORLO_SOURCE_DIR or the
// build directory's CMakeCache.txt) and stops by its recorded process ids.
// When the session cannot start, it says why and exits 0 without results.
#include "../tests/support/BenchSession.h"
#include "../tests/support/LinuxBackendsEnd.h"
#include "../tests/support/MapWatch.h"
#include "../tests/support/SessionTools.h"
#include "../tests/support/SourceMuteWatch.h"
#include "../tests/support/Wait.h"
#include "../tests/support/XTestKeys.h"
#include "AlertMuteView.h"
#include "Constants.h"
#include "Libraries/AudioDevice.h"
#include "MicShortcut.h"
#include "platform/LinuxBackends.h"
#include "platform/Service.h"
#include "platform/audio/AudioHardware.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QApplication>
#include <QTimer>
#include <X11/keysym.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSessionMicrophones = 3;
constexpr double kGoalMs = 10;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The Linux audio backend with the times of its calls taken (main thread
// only): the first mute write's start, the last acknowledgement, and the
// longest pause between two calls before the first write. The action makes
// the notice between reading the microphones and writing them, so that pause
// is the notice's making.
class TimedAudio final : public AudioHardware {
public:
    explicit TimedAudio(std::unique_ptr<AudioHardware> inner) : inner_(std::move(inner)) {}

    void clear() {
        firstWrite.reset();
        lastAcknowledged.reset();
        lastReturn.reset();
        longestPause = {};
        writes = 0;
    }
    std::optional<Clock::time_point> firstWrite, lastAcknowledged;
    Clock::duration longestPause{};
    int writes = 0;

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t* outSize) override {
        return timed([&] { return inner_->getPropertyDataSize(object, address, outSize); });
    }
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t* ioSize, void* outData) override {
        return timed([&] { return inner_->getPropertyData(object, address, ioSize, outData); });
    }
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) override {
        return timed([&] { return inner_->hasProperty(object, address); });
    }
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t size, const void* data) override {
        if (address.mSelector != kAudioDevicePropertyMute)
            return timed([&] { return inner_->setPropertyData(object, address, size, data); });
        const OSStatus status = timed([&] {
            if (!firstWrite) firstWrite = Clock::now();
            return inner_->setPropertyData(object, address, size, data);
        });
        lastAcknowledged = lastReturn;
        ++writes;
        return status;
    }
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 AudioPropertyListenerRef listener) override {
        return timed([&] { return inner_->addPropertyListener(object, address, std::move(listener)); });
    }
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    const AudioPropertyListenerRef& listener) override {
        return timed([&] { return inner_->removePropertyListener(object, address, listener); });
    }

private:
    template <class Call> std::invoke_result_t<Call> timed(Call call) {
        if (!firstWrite && lastReturn) longestPause = std::max(longestPause, Clock::now() - *lastReturn);
        const auto result = call();
        lastReturn = Clock::now();
        return result;
    }

    std::unique_ptr<AudioHardware> inner_;
    std::optional<Clock::time_point> lastReturn;
};

// Null sources beside the session's microphones, loaded and unloaded with pactl.
class ExtraSources {
public:
    ~ExtraSources() {
        std::string ignored;
        resize(0, ignored);
    }
    bool resize(int count, std::string& why) {
        while (int(modules_.size()) < count) {
            const auto [ok, index] =
                test::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                             QStringLiteral("source_name=bench_mic%1").arg(modules_.size() + 1)});
            if (!ok) return fail(why, "pactl could not load a null source");
            modules_.push_back(index);
        }
        while (int(modules_.size()) > count) {
            if (!test::pactl({QStringLiteral("unload-module"), modules_.back()}).first)
                return fail(why, "pactl could not unload a null source");
            modules_.pop_back();
        }
        return true;
    }

private:
    static bool fail(std::string& why, const char* reason) {
        why = reason;
        return false;
    }
    QStringList modules_;
};

// One press, each time from the moment the key press was sent (ms).
struct Press {
    double toAction = 0;  // the shortcut's action called
    double toWrite = 0;   // the first mute write issued
    double toMuted = 0;   // the server shows every microphone at the new state
    double toMapped = 0;  // the notice viewable
    double writes = 0;    // first write to the last acknowledgement
    double toApplied = 0; // first write to the server showing every microphone
    double notice = 0;    // making the notice, inside toWrite
};

struct Figures {
    int microphones = 0;
    std::vector<Press> presses;
};

struct Bench {
    test::SourceMuteWatch server;
    test::MapWatch maps;
    TimedAudio* audio = nullptr;
    ExtraSources extra;
    xcb_connection_t* keyboard = nullptr;
    std::unique_ptr<test::XTestKeys> keys;
    xcb_keycode_t m = 0;
    std::optional<Clock::time_point> actionAt;
    std::vector<Figures> results;
    std::optional<Press> firstPress;
};

Bench* bench = nullptr;

bool fail(std::string& why, const char* reason) {
    why = reason;
    return false;
}

// One press of Super+Shift+M, timed; waits for the notice to close after it.
std::optional<Press> press(std::string& why) {
    Bench& b = *bench;
    const int microphones = b.server.microphones();
    b.server.expect(!b.server.allMuted());
    b.maps.clear();
    b.audio->clear();
    b.actionAt.reset();

    QTimer keepAwake; // the watchers' threads do not wake the main loop
    keepAwake.start(1);
    const auto pressed = Clock::now();
    xcb_test_fake_input(b.keyboard, XCB_KEY_PRESS, b.m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(b.keyboard);
    std::optional<Clock::time_point> mapped, muted;
    while (!(mapped && muted) && Clock::now() - pressed < 3s) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!mapped)
            if (const AlertView* notice = AlertMuteView::shared().alertWindow())
                mapped = b.maps.viewableSince(notice->winId());
        muted = b.server.reachedAt();
    }
    b.keys->fake(XCB_KEY_RELEASE, b.m);

    std::optional<Press> result;
    if (!b.actionAt)
        fail(why, "the press did not reach the shortcut's action within 3 s");
    else if (!muted)
        fail(why, "the server did not show every microphone at the new state within 3 s");
    else if (!mapped)
        fail(why, "the notice was not seen mapped within 3 s");
    else if (!b.audio->firstWrite || b.audio->writes != microphones)
        fail(why, "the action did not write every microphone once");
    else
        result = Press{ms(*b.actionAt - pressed),
                       ms(*b.audio->firstWrite - pressed),
                       ms(*muted - pressed),
                       ms(*mapped - pressed),
                       ms(*b.audio->lastAcknowledged - *b.audio->firstWrite),
                       ms(*muted - *b.audio->firstWrite),
                       ms(b.audio->longestPause)};

    // The next press counts only once the notice has closed, 1.0 s on.
    if (!test::waitFor([] { return !AlertMuteView::shared().alertWindow(); }, 3000) && result) {
        fail(why, "the notice did not close");
        result.reset();
    }
    return result;
}

// Waits until the server, and the backend's own view of it, list `count` microphones.
bool haveMicrophones(int count) {
    return test::waitFor([count] {
        if (bench->server.microphones() != count) return false;
        try {
            return int(AudioDevice::getAllInputDevices().size()) == count;
        } catch (const std::exception&) {
            return false;
        }
    });
}

bool setUp(std::string& why) {
    Bench& b = *bench;
    if (!b.server.start(why) || !b.maps.start(why)) return false;

    installLinuxBackends();
    b.audio = Service<AudioHardware>::install(std::make_unique<TimedAudio>(makePulseAudioHardware()));
    userDefaults().setObject(QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":46}"),
                             GlobalShortcuts::defaultsKey(vorloMuteShortcut));
    GlobalShortcuts::shared().onKeyDown(vorloMuteShortcut, [] {
        bench->actionAt = Clock::now();
        micShortcutPressed();
    });

    b.keyboard = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(b.keyboard)) return fail(why, "cannot connect to the X server");
    b.keys = std::make_unique<test::XTestKeys>(b.keyboard);
    b.m = b.keys->keycode(XK_m);
    b.keys->down(XK_Super_L);
    b.keys->down(XK_Shift_L);
    // The first XTEST keys switch the server's core keyboard to the XTEST
    // device's map; the grabber answers the mapping change by grabbing anew.
    // A press sent while it does so is lost, so let it finish first.
    test::settle(200);

    // The first press makes the first notice (fonts, images): given apart.
    if (!haveMicrophones(kSessionMicrophones)) return fail(why, "the session's microphones did not show up");
    b.firstPress = press(why);
    return b.firstPress.has_value();
}

void tearDown() {
    Bench& b = *bench;
    if (b.keys) {
        b.keys->up(XK_Shift_L);
        b.keys->up(XK_Super_L);
        b.keys.reset();
    }
    if (b.keyboard) xcb_disconnect(b.keyboard);
    GlobalShortcuts::resetSharedForTesting();
    AlertMuteView::resetSharedForTesting();
    std::string why;
    if (!b.extra.resize(0, why)) std::fprintf(stderr, "MicShortcutBench: %s\n", why.c_str());
    test::uninstallConnectedBackends();
}

struct Spread {
    double median, min, max;
};

Spread spread(const std::vector<Press>& presses, double Press::*field) {
    std::vector<double> v;
    for (const Press& p : presses)
        v.push_back(p.*field);
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

void BM_MicShortcut(benchmark::State& state) {
    const int microphones = int(state.range(0));
    std::string why;
    if (!bench->extra.resize(microphones - kSessionMicrophones, why)) return state.SkipWithError(why.c_str());
    if (!haveMicrophones(microphones)) return state.SkipWithError("the microphones did not all show up");

    Figures figures{microphones, {}};
    for (auto _ : state) {
        const std::optional<Press> p = press(why);
        if (!p) return state.SkipWithError(why.c_str());
        state.SetIterationTime(p->toMuted / 1000);
        figures.presses.push_back(*p);
    }
    const auto counter = [&](const char* name, double value) { state.counters[name] = value; };
    const Spread muted = spread(figures.presses, &Press::toMuted);
    const Spread mapped = spread(figures.presses, &Press::toMapped);
    counter("muted_med", muted.median);
    counter("muted_min", muted.min);
    counter("muted_max", muted.max);
    counter("mapped_med", mapped.median);
    counter("mapped_min", mapped.min);
    counter("mapped_max", mapped.max);
    counter("to_action", spread(figures.presses, &Press::toAction).median);
    counter("to_write", spread(figures.presses, &Press::toWrite).median);
    counter("to_applied", spread(figures.presses, &Press::toApplied).median);
    counter("writes", spread(figures.presses, &Press::writes).median);
    counter("notice", spread(figures.presses, &Press::notice).median);
    bench->results.push_back(std::move(figures));
}

void summarise() {
    if (const auto& p = bench->firstPress)
        std::printf("first press after start (%d microphones): muted %.2f ms, notice mapped %.2f ms\n",
                    kSessionMicrophones, p->toMuted, p->toMapped);
    for (const Figures& f : bench->results) {
        const Spread muted = spread(f.presses, &Press::toMuted);
        const Spread mapped = spread(f.presses, &Press::toMapped);
        const auto over = std::count_if(f.presses.begin(), f.presses.end(), [](const Press& p) {
            return p.toMuted >= kGoalMs || p.toMapped >= kGoalMs;
        });
        std::printf("%2d microphones, %zu presses (ms, median [min, max]): muted %.2f [%.2f, %.2f], "
                    "notice mapped %.2f [%.2f, %.2f]; goal under %.0f ms %s, %td over it\n",
                    f.microphones, f.presses.size(), muted.median, muted.min, muted.max, mapped.median,
                    mapped.min, mapped.max, kGoalMs,
                    muted.median < kGoalMs && mapped.median < kGoalMs ? "met by the median" : "NOT met",
                    over);
    }
}

// Takes --presses=N out of the arguments; `fallback` without it.
int takePresses(int& argc, char** argv, int fallback) {
    const char* flag = "--presses=";
    int presses = fallback;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            presses = std::max(1, std::atoi(argv[i] + std::strlen(flag)));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return presses;
}

} // namespace

int main(int argc, char** argv) {
    const int presses = takePresses(argc, argv, 3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string root = test::sourceDir(test::executableDir() + "/..");
    if (root.empty()) {
        std::printf("MicShortcutBench: skipped: repository not found (set VORLO_SOURCE_DIR)\n");
        return 0;
    }
    std::string why;
    test::Session session;
    if (!session.start(root, why)) {
        std::printf("MicShortcutBench: skipped: %s\n", why.c_str());
        return 0;
    }
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("VorloMAX-bench"));
        QApplication::setQuitOnLastWindowClosed(false);
        Bench running;
        bench = &running;
        if (setUp(why)) {
            benchmark::RegisterBenchmark("BM_MicShortcut", BM_MicShortcut)
                ->ArgName("microphones")
                ->Arg(kSessionMicrophones)
                ->Arg(16)
                ->Iterations(presses)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RunSpecifiedBenchmarks();
            summarise();
        } else {
            std::printf("MicShortcutBench: skipped: %s\n", why.c_str());
        }
        tearDown();
        bench = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
