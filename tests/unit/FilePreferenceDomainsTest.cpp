/*
 * Tests FilePreferenceDomains, a preference store that keeps each domain as a "<domain>.json" file
 * below a folder. It hands the "doNotDisturb" key of kCentre to a desktop switch when its detector
 * supplies one. The fixture's detectors add one to detections on each call and either find nothing
 * or hand over a StubDesktop, which the store owns while desktop keeps a raw pointer to it. The
 * tests cover values that survive a new instance, boolean reading and the refusal of unsafe domain
 * names. They also cover how the requested state moves between file and desktop as desktops
 * appear, vanish, refuse writes or are replaced.
 */
#include "platform/prefdomains/FilePreferenceDomains.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::DesktopDoNotDisturb;
using platform::FilePreferenceDomains;

const QString kCentre = QStringLiteral("com.apple.notificationcenterui");

// A file that cannot be opened or parsed yields an empty object, so a missing file reads as having
// no keys.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A desktop switch the test can script and watch.
class StubDesktop final : public DesktopDoNotDisturb {
public:
    QString name() const override { return QStringLiteral("stub"); }
    // An empty state stands for a desktop that gives no answer.
    std::optional<bool> isOn() const override { return state; }
    // Every attempt is recorded in writes, but the state changes, and success is reported, only
    // while acceptsWrites is true.
    bool setOn(bool on) override {
        writes.push_back(on);
        if (acceptsWrites) state = on;
        return acceptsWrites;
    }

    std::optional<bool> state = false;
    bool acceptsWrites = true;
    std::vector<bool> writes;
};

class FilePreferenceDomainsTest : public ::testing::Test {
protected:
    // Each call of the detector adds one to detections, so tests can count how often the store
    // looks for a desktop.
    FilePreferenceDomains::Detector noDesktop() {
        return [this] {
            ++detections;
            return std::unique_ptr<DesktopDoNotDisturb>();
        };
    }
    // The stub is moved into the store; desktop keeps only a pointer to it and always follows the
    // latest stub created.
    FilePreferenceDomains::Detector stubDesktop() {
        return [this] {
            ++detections;
            auto stub = std::make_unique<StubDesktop>();
            desktop = stub.get();
            return stub;
        };
    }
    // The file that holds one domain, as readJson reads it.
    QString file(const QString& domain) const { return dir.filePath(domain + QStringLiteral(".json")); }

    QTemporaryDir dir;
    StubDesktop* desktop = nullptr;
    int detections = 0;
};

// Writes inside a scope, so the first instance is destroyed before a second one reads the same
// folder. "dndEnd" is set and then removed, so the file must hold only the two kept keys. The
// value in "org.example.other" is read back even though only kCentre was synchronised explicitly.
// detections is 2 because the first instance's write and the reopened instance's read of
// "doNotDisturb" each look for a desktop.
TEST_F(FilePreferenceDomainsTest, ValuesSurviveANewInstanceAndRemovalsStick) {
    const QDateTime when(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
    {
        FilePreferenceDomains domains(dir.path(), noDesktop());
        domains.setValue(QStringLiteral("doNotDisturb"), QVariant(true), kCentre);
        domains.setValue(QStringLiteral("doNotDisturbDate"), QVariant(when), kCentre);
        domains.setValue(QStringLiteral("dndEnd"), QVariant(1440), kCentre);
        domains.setValue(QStringLiteral("dndEnd"), std::nullopt, kCentre);
        domains.setValue(QStringLiteral("other"), QVariant(true), QStringLiteral("org.example.other"));
        EXPECT_TRUE(domains.synchronize(kCentre));
    }
    FilePreferenceDomains reopened(dir.path(), noDesktop());
    EXPECT_TRUE(reopened.getAppBooleanValue(QStringLiteral("doNotDisturb"), kCentre));
    EXPECT_EQ(reopened.value(QStringLiteral("doNotDisturbDate"), kCentre).toDateTime(), when);
    EXPECT_FALSE(reopened.value(QStringLiteral("dndEnd"), kCentre).isValid());
    // Domains are kept apart.
    EXPECT_FALSE(reopened.value(QStringLiteral("other"), kCentre).isValid());
    EXPECT_TRUE(reopened.getAppBooleanValue(QStringLiteral("other"), QStringLiteral("org.example.other")));
    EXPECT_EQ(readJson(file(kCentre)).keys(), (QStringList{"doNotDisturb", "doNotDisturbDate"}));
    // Without a desktop switch "doNotDisturb" is kept in the file too.
    EXPECT_EQ(detections, 2) << "one look for the desktop per use of the key while none is found";
}

// Each value is written, synchronised and read through a fresh instance, so the conversion is
// tested on what the JSON file gives back. Nonzero numbers and "YES" or "1" read true, while "no",
// "x" and a list read false.
TEST_F(FilePreferenceDomainsTest, BooleanReadingOfStoredValues) {
    FilePreferenceDomains domains(dir.path(), noDesktop());
    const QString d = QStringLiteral("org.example.app");
    const std::vector<std::pair<QVariant, bool>> cases = {
        {QVariant(true), true},  {QVariant(false), false}, {QVariant(2), true},
        {QVariant(0), false},    {QVariant("YES"), true},  {QVariant("1"), true},
        {QVariant("no"), false}, {QVariant("x"), false},   {QVariant(QVariantList{true}), false},
    };
    for (const auto& [value, expected] : cases) {
        domains.setValue(QStringLiteral("k"), value, d);
        ASSERT_TRUE(domains.synchronize(d));
        FilePreferenceDomains reopened(dir.path(), noDesktop()); // as read back from the file
        EXPECT_EQ(reopened.getAppBooleanValue(QStringLiteral("k"), d), expected)
            << value.toString().toStdString();
    }
    // A missing key reads false.
    EXPECT_FALSE(domains.getAppBooleanValue(QStringLiteral("missing"), d));
}

// The store's folder is a subfolder that does not exist yet. Every bad name, from path escapes and
// separators to the empty name, control characters and 201 characters, must be refused by
// isValidDomainName, and then by setValue, synchronize and reads. The emptiness check on dir shows
// that not even the subfolder was created.
TEST_F(FilePreferenceDomainsTest, DomainNamesThatCouldLeaveTheFolderAreRefused) {
    QTemporaryDir outside;
    FilePreferenceDomains domains(dir.filePath(QStringLiteral("domains")), noDesktop());
    const QStringList bad = {QStringLiteral("../escape"),
                             QStringLiteral(".."),
                             QStringLiteral("a/b"),
                             QStringLiteral("/") + outside.filePath(QStringLiteral("abs")),
                             QStringLiteral("com..example"),
                             QStringLiteral(".hidden"),
                             QStringLiteral("trailing."),
                             QString(),
                             QStringLiteral("a\\b"),
                             QString::fromUtf8("nul\0x", 5),
                             QStringLiteral("com.example\n"),
                             QStringLiteral("\ncom.example"),
                             QStringLiteral("com.example\r\n"),
                             QString(201, QLatin1Char('a'))};
    for (const QString& domain : bad) {
        SCOPED_TRACE(domain.toStdString());
        EXPECT_FALSE(FilePreferenceDomains::isValidDomainName(domain));
        domains.setValue(QStringLiteral("k"), QVariant(true), domain);
        EXPECT_FALSE(domains.synchronize(domain));
        EXPECT_FALSE(domains.getAppBooleanValue(QStringLiteral("k"), domain));
    }
    // Nothing was written anywhere: not in the folder, its parent or elsewhere.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    // Dots between segments, hyphens, underscores and a single segment are accepted.
    for (const char* good : {"com.apple.notificationcenterui", "org.example.my-app_2", "single"})
        EXPECT_TRUE(FilePreferenceDomains::isValidDomainName(QString::fromLatin1(good))) << good;
}

// With a desktop present, the kCentre "doNotDisturb" write goes to setOn and the file keeps only
// the date. Each read then asks the desktop, so a change made there shows, and an empty answer
// reads false through getAppBooleanValue. Removing the key writes false. The same key in another
// domain never reaches the desktop, and detections stays 1 because a desktop once found is kept.
TEST_F(FilePreferenceDomainsTest, DoNotDisturbFollowsTheDesktopAndOtherKeysStayInTheFile) {
    FilePreferenceDomains domains(dir.path(), stubDesktop());

    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(true), kCentre);
    domains.setValue(QStringLiteral("doNotDisturbDate"), QVariant(QDateTime::currentDateTimeUtc()), kCentre);
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->writes, std::vector<bool>{true});
    EXPECT_TRUE(domains.synchronize(kCentre));
    EXPECT_EQ(readJson(file(kCentre)).keys(), QStringList{"doNotDisturbDate"});

    // A switch made by hand on the desktop is what reads back.
    desktop->state = false;
    EXPECT_FALSE(domains.getAppBooleanValue(QStringLiteral("doNotDisturb"), kCentre));
    desktop->state = true;
    EXPECT_TRUE(domains.getAppBooleanValue(QStringLiteral("doNotDisturb"), kCentre));
    // No answer from the desktop reads false.
    desktop->state.reset();
    EXPECT_FALSE(domains.getAppBooleanValue(QStringLiteral("doNotDisturb"), kCentre));

    // Removing the key switches the desktop's off.
    domains.setValue(QStringLiteral("doNotDisturb"), std::nullopt, kCentre);
    EXPECT_EQ(desktop->writes, (std::vector<bool>{true, false}));

    // The same key in another domain is a plain file value.
    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(true), QStringLiteral("org.example.app"));
    EXPECT_EQ(desktop->writes.size(), 2u);
    EXPECT_EQ(detections, 1);
}

// While the detector finds nothing, the value lives in the file and each use looks again, which
// gives 2 looks. desktopMayHaveChanged(true) then runs the detector, writes the requested on to
// the new stub and drops the key from the file.
TEST_F(FilePreferenceDomainsTest, DesktopFoundLaterTakesTheStateAskedForMeanwhile) {
    bool present = false;
    FilePreferenceDomains domains(dir.path(), [&]() -> std::unique_ptr<DesktopDoNotDisturb> {
        ++detections;
        if (!present) return nullptr;
        auto stub = std::make_unique<StubDesktop>();
        desktop = stub.get();
        return stub;
    });
    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(true), kCentre);
    EXPECT_TRUE(domains.synchronize(kCentre));
    EXPECT_TRUE(domains.getAppBooleanValue(QStringLiteral("doNotDisturb"), kCentre)) << "kept in the file";
    EXPECT_EQ(detections, 2);

    // A daemon registers on the bus: it is given the state, which leaves the file.
    present = true;
    domains.desktopMayHaveChanged(true);
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->writes, std::vector<bool>{true});
    EXPECT_FALSE(readJson(file(kCentre)).contains(QStringLiteral("doNotDisturb")));
    desktop->state = false; // switched off by hand: the desktop's answer is what reads back
    EXPECT_FALSE(domains.getAppBooleanValue(QStringLiteral("doNotDisturb"), kCentre));
    const int looks = detections;
    domains.getAppBooleanValue(QStringLiteral("doNotDisturb"), kCentre);
    EXPECT_EQ(detections, looks) << "a desktop once found is not looked for again";

    // The daemon is replaced (it crashed and the bus started another): the new one gets the state too.
    domains.desktopMayHaveChanged(true);
    // desktop now points to the replacement stub. Its single write of true shows that the
    // requested state was handed to it, even though the previous desktop had been switched off by
    // hand.
    EXPECT_EQ(desktop->writes, std::vector<bool>{true});
}

// The daemon is killed while on and the mode is switched off before another
// starts: the switch-off must not be skipped as if nothing were on, and the
// next daemon gets the state last asked for, off, never the older on.
TEST_F(FilePreferenceDomainsTest, DaemonGoneWhileOnGetsTheLatestStateWhenOneIsBack) {
    // This detector does not count. After the first stub takes on, the test drops its pointer and
    // re-detection finds nothing, yet readBoolean still reports the requested on. Switching off
    // then succeeds and reads off, and the next desktop found receives only false.
    bool present = true;
    FilePreferenceDomains domains(dir.path(), [&]() -> std::unique_ptr<DesktopDoNotDisturb> {
        if (!present) return nullptr;
        auto stub = std::make_unique<StubDesktop>();
        desktop = stub.get();
        return stub;
    });
    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(true), kCentre);
    ASSERT_EQ(desktop->writes, std::vector<bool>{true});

    present = false;
    desktop = nullptr;
    domains.desktopMayHaveChanged(true);
    EXPECT_EQ(domains.readBoolean(QStringLiteral("doNotDisturb"), kCentre), true)
        << "the state asked for is still on";
    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(false), kCentre);
    EXPECT_TRUE(domains.synchronize(kCentre));
    EXPECT_EQ(domains.readBoolean(QStringLiteral("doNotDisturb"), kCentre), false);

    present = true;
    domains.desktopMayHaveChanged(true);
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->writes, std::vector<bool>{false});
    EXPECT_EQ(desktop->state, false);
}

// The stub refuses the off write and gives no answer, so synchronize fails and readBoolean is
// empty rather than false. desktopMayHaveChanged(false) reuses the same desktop without detecting
// again, so detections stays 1. It retries the pending false once writes are accepted, and writes
// nothing more once it has taken.
TEST_F(FilePreferenceDomainsTest, StateADesktopDidNotTakeIsAppliedWhenItAnswersAgain) {
    FilePreferenceDomains domains(dir.path(), stubDesktop());
    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(true), kCentre);
    desktop->acceptsWrites = false;
    desktop->state.reset(); // hung: no answer either
    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(false), kCentre);
    EXPECT_FALSE(domains.synchronize(kCentre)) << "a switch that did not take is not reported as done";
    EXPECT_FALSE(domains.readBoolean(QStringLiteral("doNotDisturb"), kCentre).has_value())
        << "no answer is no state, not off";

    desktop->acceptsWrites = true;
    domains.desktopMayHaveChanged(false);
    EXPECT_EQ(desktop->writes, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(desktop->state, false);
    // Once taken, it is not written again.
    domains.desktopMayHaveChanged(false);
    EXPECT_EQ(desktop->writes.size(), 3u);
    EXPECT_EQ(detections, 1);
}

// The refused write fails only the synchronisation that follows it; the next one succeeds without
// a new write.
TEST_F(FilePreferenceDomainsTest, RefusedDesktopWriteFailsTheNextSynchronisationOnly) {
    FilePreferenceDomains domains(dir.path(), stubDesktop());
    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(true), kCentre);
    desktop->acceptsWrites = false;
    domains.setValue(QStringLiteral("doNotDisturb"), QVariant(false), kCentre);
    EXPECT_FALSE(domains.synchronize(kCentre));
    EXPECT_TRUE(domains.synchronize(kCentre));
}

// A plain file sits at the folder's path, so no domain file can be created below it and
// synchronize reports failure.
TEST_F(FilePreferenceDomainsTest, UnwritableFolderFailsSynchronisation) {
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    FilePreferenceDomains domains(blocker.fileName(), noDesktop());
    domains.setValue(QStringLiteral("k"), QVariant(true), kCentre);
    EXPECT_FALSE(domains.synchronize(kCentre));
}

} // namespace
