/*
 * Checks the on and off switch of DoNotDisturb against journaling doubles of the preference store,
 * the notification centre, the clock and the workspace, all of which write into one shared list of
 * lines. Each fixture test clears that list, installs the four doubles and lists three running
 * applications, two of them under the kDomain identifier. The expected lists then fix which
 * writes, synchronisations, posts, terminations and pauses happen, and in which order. Table cases
 * show that a switch to the state already read touches nothing, while a state that cannot be read
 * never skips a switch.
 */
#include "Core/DoNotDistrub.h"
#include "platform/clock/FakeClock.h"
#include "platform/distnotify/DistributedNotificationCenter.h"
#include "platform/prefdomains/PreferenceDomains.h"
#include "platform/workspace/Workspace.h"
#include "support/Fakes.h"
#include "support/JournalDoubles.h"

#include <QStringList>
#include <gtest/gtest.h>

// The switch touches four services; its order across them is the point, so
// every double below writes into one journal.
namespace {

using platform::Clock;
using platform::DistributedNotificationCenter;
using platform::PreferenceDomains;
using platform::RunningApplication;
using platform::RunningApplicationRef;
using platform::Workspace;
using test::journal;
using test::JournalCentre;
using test::JournalClock;
using test::JournalDomains;
using test::JournalWorkspace;

const QString kDomain = QStringLiteral("com.apple.notificationcenterui");
const QString kNotificationCentre = kDomain;
// The moment the journal clock reports, used below to preset an existing "doNotDisturbDate" as a
// switch-on would have written it.
const QDateTime kNow = JournalClock().moment;

class DoNotDisturbTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal().clear();
        domains = test::installFake<PreferenceDomains, JournalDomains>();
        test::installFake<DistributedNotificationCenter, JournalCentre>();
        test::installFake<Clock, JournalClock>();
        workspace = test::installFake<Workspace, JournalWorkspace>();
        // Termination reports failure, yet the expected journals still show every later step, so
        // the sequence does not end early on a failed termination.
        workspace->results = false; // the switch must not depend on the results
        // Only the first application carrying kNotificationCentre, "centre-1", appears in any
        // "terminate" line; "centre-2" shows that one centre is ended per switch, not all of them.
        workspace->add(QStringLiteral("editor"), QStringLiteral("org.example.Editor"));
        workspace->add(QStringLiteral("centre-1"), kNotificationCentre);
        workspace->add(QStringLiteral("centre-2"), kNotificationCentre);
    }
    // Each test uninstalls its services, so the next one installs its doubles afresh.
    void TearDown() override {
        platform::Service<PreferenceDomains>::uninstall();
        platform::Service<DistributedNotificationCenter>::uninstall();
        platform::Service<Clock>::uninstall();
        platform::Service<Workspace>::uninstall();
    }

    // Stores the state the switch reads before acting; it goes straight into the double's map, so
    // nothing is journaled.
    void presetOn(const QVariant& value) {
        domains->values[kDomain].insert(QStringLiteral("doNotDisturb"), value);
    }

    JournalDomains* domains = nullptr;
    JournalWorkspace* workspace = nullptr;
};

// Expected journal lines in the doubles' "verb domain detail" form; set and remove add the key
// and, for set, the value's type name and the value.
const QString kSync = QStringLiteral("sync com.apple.notificationcenterui");
const QString kPost = QStringLiteral("post com.apple.notificationcenterui.dndprefs_changed");

QString set(const char* key, const char* typedValue) {
    return QStringLiteral("set com.apple.notificationcenterui %1 %2")
        .arg(QLatin1String(key), QLatin1String(typedValue));
}
QString remove(const char* key) {
    return QStringLiteral("remove com.apple.notificationcenterui %1").arg(QLatin1String(key));
}

// On: the state and the date are written, then one sync and one post, and only then is the centre
// terminated; nothing is paused.
TEST_F(DoNotDisturbTest, SwitchingOnWritesTheDateSynchronisesPostsAndTerminatesTheFirstCentre) {
    DoNotDisturb::setIsEnabled(true);

    EXPECT_EQ(journal(), (QStringList{set("doNotDisturb", "bool true"),
                                      set("doNotDisturbDate", "QDateTime 2026-03-04T09:30:15.250Z"), kSync,
                                      kPost, QStringLiteral("terminate centre-1")}));
    EXPECT_TRUE(DoNotDisturb::isEnabled());
}

// Off runs two rounds. The first clears the state and the date and terminates the centre as
// switching on does. The second writes "dndStart" 0 and "dndEnd" 1440, pauses 400000 us, removes
// both, and then synchronises and posts again without a second termination.
TEST_F(DoNotDisturbTest, SwitchingOffRestoresTheScheduleKeysAroundTheOnlyPause) {
    presetOn(true);
    domains->values[kDomain].insert(QStringLiteral("doNotDisturbDate"), kNow);

    DoNotDisturb::setIsEnabled(false);

    EXPECT_EQ(journal(), (QStringList{set("doNotDisturb", "bool false"), remove("doNotDisturbDate"), kSync,
                                      kPost, QStringLiteral("terminate centre-1"), set("dndStart", "int 0"),
                                      set("dndEnd", "int 1440"), QStringLiteral("sleep 400000us"),
                                      remove("dndStart"), remove("dndEnd"), kSync, kPost}));
    EXPECT_FALSE(DoNotDisturb::isEnabled());
    // Only "doNotDisturb" is left behind.
    EXPECT_EQ(domains->values[kDomain].keys(), QStringList{QStringLiteral("doNotDisturb")});
}

// enable() is followed by the off switch: 1 post from on plus 2 from off gives 3, and each
// direction terminates once, giving 2.
TEST_F(DoNotDisturbTest, OnOffRoundTripEndsWhereItStarted) {
    DoNotDisturb::enable();
    DoNotDisturb::setIsEnabled(false);
    EXPECT_FALSE(DoNotDisturb::isEnabled());
    EXPECT_EQ(domains->values[kDomain].keys(), QStringList{QStringLiteral("doNotDisturb")});
    EXPECT_EQ(journal().count(kPost), 3);
    EXPECT_EQ(journal().count(QStringLiteral("terminate centre-1")), 2);
}

// A switch to the state that "doNotDisturb" already reads does nothing at all.
struct NoOpCase {
    const char* name;
    QVariant stored; // invalid: nothing stored
    bool target;
};

class DoNotDisturbNoOpTest : public DoNotDisturbTest, public ::testing::WithParamInterface<NoOpCase> {};

// The stored value is read as a boolean first: 1 reads on, while missing, "maybe" and a list all
// read off. Each target here therefore matches, and the journal, printed on failure, must stay
// empty.
TEST_P(DoNotDisturbNoOpTest, TouchesNothing) {
    if (GetParam().stored.isValid()) presetOn(GetParam().stored);
    DoNotDisturb::setIsEnabled(GetParam().target);
    EXPECT_TRUE(journal().isEmpty()) << journal().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, DoNotDisturbNoOpTest,
                         ::testing::Values(NoOpCase{"OnWhileOn", QVariant(true), true},
                                           NoOpCase{"OnWhileNumberOne", QVariant(1), true},
                                           NoOpCase{"OffWhileOff", QVariant(false), false},
                                           NoOpCase{"OffWhileMissing", QVariant(), false},
                                           NoOpCase{"OffWhileUnreadable", QVariant(QStringLiteral("maybe")),
                                                    false},
                                           NoOpCase{"OffWhileList", QVariant(QStringList{"x"}), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// "maybe" reads off, so the on switch proceeds and its first step is the write of the state.
TEST_F(DoNotDisturbTest, UnreadableValueReadsOffSoSwitchingOnWrites) {
    presetOn(QStringLiteral("maybe"));
    EXPECT_FALSE(DoNotDisturb::isEnabled());
    DoNotDisturb::setIsEnabled(true);
    EXPECT_EQ(journal().first(), set("doNotDisturb", "bool true"));
}

// Journals like JournalDomains, but the desktop's switch does not answer.
class SilentDesktopDomains final : public PreferenceDomains {
public:
    // Writes and syncs go to the inner JournalDomains, so they are journaled, while both reads
    // report nothing, like a store whose state cannot be read.
    void setValue(const QString& key, const std::optional<QVariant>& value, const QString& domain) override {
        inner.setValue(key, value, domain);
    }
    bool synchronize(const QString& domain) override { return inner.synchronize(domain); }
    QVariant value(const QString&, const QString&) const override { return {}; }
    std::optional<bool> readBoolean(const QString&, const QString&) const override { return std::nullopt; }

    JournalDomains inner;
};

// With nothing readable, isEnabled() reports off, yet neither direction is skipped. Off still
// journals its full first round and both posts, and on still starts with its write.
TEST_F(DoNotDisturbTest, StateThatCannotBeReadDoesNotSkipEitherSwitch) {
    test::installFake<PreferenceDomains, SilentDesktopDomains>();
    EXPECT_FALSE(DoNotDisturb::isEnabled()) << "reads off, as the Part says";

    DoNotDisturb::setIsEnabled(false);
    EXPECT_EQ(journal().mid(0, 4),
              (QStringList{set("doNotDisturb", "bool false"), remove("doNotDisturbDate"), kSync, kPost}));
    EXPECT_EQ(journal().count(kPost), 2);

    journal().clear();
    DoNotDisturb::setIsEnabled(true);
    EXPECT_EQ(journal().first(), set("doNotDisturb", "bool true"));
}

TEST_F(DoNotDisturbTest, WithoutANotificationCentreBothSwitchesStillWriteSynchroniseAndPost) {
    // Keeps only "editor", so no application matches kNotificationCentre; the journal is then the
    // on and off sequences with every "terminate" line gone.
    workspace->apps.erase(workspace->apps.begin() + 1, workspace->apps.end());

    DoNotDisturb::setIsEnabled(true);
    DoNotDisturb::setIsEnabled(false);

    EXPECT_EQ(journal(), (QStringList{set("doNotDisturb", "bool true"),
                                      set("doNotDisturbDate", "QDateTime 2026-03-04T09:30:15.250Z"), kSync,
                                      kPost, set("doNotDisturb", "bool false"), remove("doNotDisturbDate"),
                                      kSync, kPost, set("dndStart", "int 0"), set("dndEnd", "int 1440"),
                                      QStringLiteral("sleep 400000us"), remove("dndStart"), remove("dndEnd"),
                                      kSync, kPost}));
}

// mid(2) skips the two set lines; a failed synchronisation does not stop the post or the
// termination that follow it.
TEST_F(DoNotDisturbTest, FailedSynchronisationStillPostsAndTerminates) {
    domains->synchronizeResult = false;
    DoNotDisturb::setIsEnabled(true);
    EXPECT_EQ(journal().mid(2), (QStringList{kSync, kPost, QStringLiteral("terminate centre-1")}));
}

// The real clock type: the pause is recorded, not slept.
TEST(DoNotDisturbPauseTest, SwitchingOffPausesFourHundredMilliseconds) {
    // This test runs outside the fixture, so it installs and later uninstalls the four services
    // itself. FakeClock records each requested duration in sleeps instead of waiting, which shows
    // the off pause is exactly one sleep of 400 ms.
    auto* domains = test::installFake<PreferenceDomains, JournalDomains>();
    test::installFake<DistributedNotificationCenter, JournalCentre>();
    auto* clock = test::installFake<Clock, platform::FakeClock>();
    test::installFake<Workspace, JournalWorkspace>();
    domains->values[kDomain].insert(QStringLiteral("doNotDisturb"), true);

    DoNotDisturb::setIsEnabled(false);

    EXPECT_EQ(clock->sleeps, (std::vector<std::chrono::microseconds>{std::chrono::milliseconds(400)}));
    platform::Service<PreferenceDomains>::uninstall();
    platform::Service<DistributedNotificationCenter>::uninstall();
    platform::Service<Clock>::uninstall();
    platform::Service<Workspace>::uninstall();
}

} // namespace
