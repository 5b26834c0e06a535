/*
 * Tests UserSettings over two user-defaults stores installed as services. The first is a fake that
 * records every write in order, and the second is the file store, which writes JSON into a
 * temporary directory. The fake tests check first-run defaults, how stored values of other types
 * are converted, that names are never stored, and when objectWillChange fires relative to writes.
 * The file tests count disk writes: each change must cost exactly one write once posted events
 * run, and a flush or an uninstall keeps pending values. The shared instance is reset around each
 * test so it is rebuilt against that test's store.
 */
#include "Core/UserSettings.h"

#include "Constants.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/userdefaults/FileUserDefaults.h"
#include "support/Fakes.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace {

using platform::FakeUserDefaults;
using platform::FileUserDefaults;
using platform::UserDefaults;

// These are the option keys in table order, which is the order options() lists them and the order
// they are rewritten.
const QStringList optionKeys = {"hideDesktop", "disableNotification", "hideApps", "muteSpeaker",
                                "changeWallpaper"};

class UserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserSettings::resetSharedForTesting();
        // installFake returns the installed fake, whose `values` and `writes` the tests inspect.
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
    }
    void TearDown() override { UserSettings::resetSharedForTesting(); }

    // Keys written since the given write index, in order.
    QStringList keysWrittenSince(std::size_t from) const {
        QStringList keys;
        // If `from` is past the end, the result is an empty list.
        for (std::size_t i = from; i < defaults->writes.size(); ++i)
            keys << defaults->writes[i].key;
        return keys;
    }

    FakeUserDefaults* defaults = nullptr;
};

TEST_F(UserSettingsTest, FirstRunUsesTableDefaultsAndStoresEveryOption) {
    UserSettings settings;

    QStringList ids;
    QList<bool> states;
    for (const OptionItem& item : settings.options()) {
        ids << item.id;
        states << item.isOn;
    }
    EXPECT_EQ(ids, optionKeys);
    // Only the first three options default to on.
    EXPECT_EQ(states, (QList<bool>{true, true, true, false, false}));
    EXPECT_FALSE(settings.vorloIsOn());
    for (const QString& key : optionKeys)
        EXPECT_EQ(defaults->values.value(key).typeId(), QMetaType::Bool) << key.toStdString();
    EXPECT_FALSE(defaults->values.contains("vorlo")) << "reading the mode flag must not write it";
}

TEST_F(UserSettingsTest, StoredStatesWinOverDefaults) {
    struct Case {
        const char* key;
        QVariant stored;
        bool expected;
    };
    // Values of other types are converted: "NO" and 0 read as false, and "YES" reads as true.
    const Case cases[] = {
        {"hideDesktop", false, false},      // default on, stored off
        {"muteSpeaker", true, true},        // default off, stored on
        {"hideApps", QString("NO"), false}, // odd type: Boolean conversion
        {"changeWallpaper", QString("YES"), true},
        {"disableNotification", 0, false},
    };
    // The values are preset before construction so the constructor reads them.
    for (const Case& c : cases)
        defaults->preset(c.key, c.stored);

    UserSettings settings;
    for (const Case& c : cases) {
        const auto& options = settings.options();
        auto it =
            std::find_if(options.begin(), options.end(), [&](const OptionItem& o) { return o.id == c.key; });
        ASSERT_NE(it, options.end());
        EXPECT_EQ(it->isOn, c.expected) << c.key;
        // An odd-typed value is replaced by a real Boolean.
        EXPECT_EQ(defaults->values.value(c.key), QVariant(c.expected)) << c.key;
    }
}

TEST_F(UserSettingsTest, StoredNamesAreIgnored) {
    defaults->preset("hideDesktop", true);
    // A stored "name" must not replace the name from the table.
    defaults->preset("name", "Something else");
    UserSettings settings;
    EXPECT_EQ(settings.options().front().name, "Hide desktop icons");
    for (const auto& [key, value] : defaults->values.asKeyValueRange())
        EXPECT_NE(value, QVariant("Hide desktop icons")) << "a name was stored under " << key.toStdString();
}

TEST_F(UserSettingsTest, ChangingOneOptionAnnouncesOnceAndRewritesEveryKey) {
    UserSettings settings;
    int announcements = 0;
    QObject::connect(&settings, &UserSettings::objectWillChange, [&] { ++announcements; });
    // Writes are counted from here so the construction writes are left out.
    const std::size_t before = defaults->writes.size();

    // Index 3 is muteSpeaker, which is off by default.
    settings.modifyOptions([](QList<OptionItem>& options) { options[3].isOn = true; });

    EXPECT_EQ(announcements, 1);
    // All five keys are rewritten in table order even though only one changed.
    EXPECT_EQ(keysWrittenSince(before), optionKeys);
    EXPECT_EQ(defaults->values.value("muteSpeaker"), QVariant(true));
    EXPECT_EQ(defaults->values.value("hideDesktop"), QVariant(true));
}

TEST_F(UserSettingsTest, AnnouncementComesBeforeTheStore) {
    UserSettings settings;
    // The flag starts true, so a false result proves the handler ran and saw the old stored value.
    bool storedAtAnnouncement = true;
    QObject::connect(&settings, &UserSettings::objectWillChange,
                     [&] { storedAtAnnouncement = defaults->boolForKey("vorlo"); });
    settings.setVorloIsOn(true);
    EXPECT_FALSE(storedAtAnnouncement);
    EXPECT_TRUE(defaults->boolForKey("vorlo"));
}

TEST_F(UserSettingsTest, WritingTheSameModeValueStillAnnouncesAndStores) {
    UserSettings settings;
    int announcements = 0;
    QObject::connect(&settings, &UserSettings::objectWillChange, [&] { ++announcements; });
    const std::size_t before = defaults->writes.size();

    // This is the same value as the default, yet it is still announced and stored.
    settings.setVorloIsOn(false);

    EXPECT_EQ(announcements, 2); // will-set, then the store of the published value
    EXPECT_EQ(keysWrittenSince(before), QStringList{"vorlo"});
    EXPECT_EQ(defaults->values.value("vorlo"), QVariant(false));
}

TEST_F(UserSettingsTest, ModeFlagIsReadFromTheStore) {
    defaults->preset("vorlo", true);
    EXPECT_TRUE(UserSettings().vorloIsOn());
}

TEST_F(UserSettingsTest, SharedInstanceIsMadeOnce) {
    UserSettings& first = UserSettings::shared();
    // A second call must return the same object and write nothing, which shows no second
    // construction happened.
    const std::size_t writes = defaults->writes.size();
    EXPECT_EQ(&first, &UserSettings::shared());
    EXPECT_EQ(defaults->writes.size(), writes);
}

// The settings over the real file store: what one change costs on disk.
class UserSettingsOnFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserSettings::resetSharedForTesting();
        install();
    }
    void TearDown() override {
        UserSettings::resetSharedForTesting();
        // Uninstalling the store is what keeps pending values, as AChangeRightBeforeExitIsKept
        // relies on.
        platform::Service<UserDefaults>::uninstall();
    }
    // This can be called again over the same path to reopen the stored file.
    void install() { store = test::installFake<UserDefaults, FileUserDefaults>(path()); }
    QString path() const { return dir.filePath("VorloMAX.json"); }
    // A missing or unreadable file gives an empty object, so the comparison fails instead of
    // aborting.
    QJsonObject onDisk() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    QTemporaryDir dir;
    FileUserDefaults* store = nullptr;
};

TEST_F(UserSettingsOnFileTest, StartUpAndEachChangeCostOneWrite) {
    std::unique_ptr<UserSettings> settings;
    struct Step {
        const char* what;
        std::function<void()> run;
        QJsonObject expected;
    };
    const Step steps[] = {
        {"start-up",
         [&] {
             // The mode flag is set before construction, so it and the option writes merge into
             // the single start-up write.
             store->setBool(false, "vorlo");
             settings = std::make_unique<UserSettings>();
         },
         {{"vorlo", false},
          {"hideDesktop", true},
          {"disableNotification", true},
          {"hideApps", true},
          {"muteSpeaker", false},
          {"changeWallpaper", false}}},
        {"one option",
         [&] { settings->modifyOptions([](QList<OptionItem>& o) { o[3].isOn = true; }); },
         {{"vorlo", false},
          {"hideDesktop", true},
          {"disableNotification", true},
          {"hideApps", true},
          {"muteSpeaker", true},
          {"changeWallpaper", false}}},
        {"the whole list",
         [&] {
             QList<OptionItem> options = settings->options();
             // Every option is inverted: the first three become off, muteSpeaker goes from true
             // back to false, and changeWallpaper becomes true.
             for (OptionItem& o : options)
                 o.isOn = !o.isOn;
             settings->setOptions(options);
         },
         {{"vorlo", false},
          {"hideDesktop", false},
          {"disableNotification", false},
          {"hideApps", false},
          {"muteSpeaker", false},
          {"changeWallpaper", true}}},
        {"the mode",
         [&] { settings->setVorloIsOn(true); },
         {{"vorlo", true},
          {"hideDesktop", false},
          {"disableNotification", false},
          {"hideApps", false},
          {"muteSpeaker", false},
          {"changeWallpaper", true}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = store->writeCount();
        step.run();
        // The file store writes on posted events, so they are run before counting.
        QCoreApplication::sendPostedEvents();
        // Each step costs exactly one disk write, however many keys it changed.
        EXPECT_EQ(store->writeCount() - before, 1);
        EXPECT_EQ(onDisk(), step.expected);
    }
}

TEST_F(UserSettingsOnFileTest, FlushThroughTheServiceWritesNow) {
    UserSettings::shared().setVorloIsOn(true);
    // Right after the change, nothing is on disk yet.
    EXPECT_NE(onDisk().value("vorlo"), QJsonValue(true)) << "written before the turn ended";
    EXPECT_TRUE(platform::userDefaults().flush());
    EXPECT_EQ(onDisk().value("vorlo"), QJsonValue(true));
    // The flush was the only write, and no second write followed it.
    EXPECT_EQ(store->writeCount(), 1);
}

TEST_F(UserSettingsOnFileTest, AChangeRightBeforeExitIsKept) {
    UserSettings::shared().modifyOptions([](QList<OptionItem>& o) { o[0].isOn = false; });
    UserSettings::shared().setVorloIsOn(true);
    // Both the settings and the store are dropped without running the event loop again.
    UserSettings::resetSharedForTesting();
    platform::Service<UserDefaults>::uninstall(); // as at exit, before the event loop ran again

    // Reinstalling over the same file reads back the values kept at uninstall.
    install();
    EXPECT_FALSE(UserSettings::shared().options()[0].isOn);
    EXPECT_TRUE(UserSettings::shared().vorloIsOn());
}

TEST(ConstantsTest, FixedValues) {
    EXPECT_EQ(Constants::width, 300.0);
    EXPECT_EQ(Constants::userDefaultWallpaper(), "wallpaperFile");
    EXPECT_EQ(Links::versionPage().scheme(), "https");
    EXPECT_EQ(Links::versionPage().path(), "/changelog");
    EXPECT_EQ(vorloMuteShortcut.rawValue, "vorloMuteShortcut");

    QStringList ids;
    // Each option's "key" attribute must equal its id, and the ids must match optionKeys in order.
    for (const auto& [id, attributes] : Constants::options()) {
        ids << id;
        EXPECT_EQ(attributes.value("key").toString(), id);
    }
    EXPECT_EQ(ids, optionKeys);
}

} // namespace
