/*
 * Tests a JSON-backed key/value store that keeps changes in memory until the event loop's turn
 * ends and then writes them, merged with what the file holds on disk, under a lock file beside it.
 * The fixture gives each test a fresh temporary folder, and helpers write and read raw bytes,
 * build objects of an exact size and run posted events to end a turn. The tests cover batching and
 * writing at destruction or quit, files that read as empty and are moved aside at the next write,
 * merging between two stores and two processes, symbolic links, a held lock and failing writes.
 * The two-process test starts this same binary filtered to one child test, which it steers through
 * environment variables.
 */
#include "platform/store/JsonFileStore.h"

#include "platform/store/JsonFile.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using platform::JsonFileStore;
using test::WarningCapture;

// Makes the parent folders first, so a test can place a file in a folder that does not exist yet;
// a failing ASSERT here returns only from this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike to callers.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Anything that does not parse to an object, such as a missing file, damaged text or an array,
// comes back as an empty object, so comparing it with the expected object fails instead of
// crashing.
QJsonObject readJson(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).object();
}

// A valid JSON object of exactly `size` bytes holding "hideApps": true.
QByteArray objectOfSize(qsizetype size) {
    const QByteArray head = "{\"hideApps\": true, \"pad\": \"";
    const QByteArray tail = "\"}";
    // The head is 27 bytes and the tail 2, so the padding fills the rest; for size 100 that is 100
    // - 27 - 2 = 71 'x' bytes.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// Lets the event loop run the writes queued so far.
void endTurn() {
    // Delivers the events already posted without starting a loop, and the store's deferred write
    // runs through this.
    QCoreApplication::sendPostedEvents();
}

class JsonFileStoreTest : public ::testing::Test {
protected:
    // The file sits one folder down, so the store has to create that folder on its first write.
    QString path() const { return dir.filePath(QStringLiteral("VorloMAX/VorloMAX.json")); }

    // The damaged copies kept beside `file`, by name.
    static QStringList asideCopies(const QString& file) {
        const QFileInfo info(file);
        return QDir(info.absolutePath())
            .entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files, QDir::Name);
    }

    // Each test gets a new folder, removed with the fixture, so no test sees another's files.
    QTemporaryDir dir;
};

// The five changes of one turn end up as a single write holding only their net effect; a removal
// of a key that was never stored is no change, so a turn with nothing else writes nothing.
TEST_F(JsonFileStoreTest, ChangesOfOneTurnAreWrittenOnceAtItsEnd) {
    JsonFileStore store(path());
    store.set("a", true);
    store.set("b", 1);
    store.set("c", "x");
    store.remove("c");
    store.set("a", false);
    EXPECT_EQ(store.writeCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(path())) << "written before the turn ended";
    EXPECT_EQ(store.value("a"), QVariant(false)) << "reads see the change at once";

    endTurn();
    EXPECT_EQ(store.writeCount(), 1);
    EXPECT_EQ(readJson(path()), (QJsonObject{{"a", false}, {"b", 1}}));

    endTurn();
    EXPECT_EQ(store.writeCount(), 1) << "nothing changed, nothing written";

    store.remove("b");
    store.remove("never-stored");
    endTurn();
    // Removing "b" is a real change, so this turn writes once even though the other removal
    // changed nothing.
    EXPECT_EQ(store.writeCount(), 2);
    EXPECT_EQ(readJson(path()), (QJsonObject{{"a", false}}));

    store.remove("never-stored");
    endTurn();
    EXPECT_EQ(store.writeCount(), 2);
}

// flush writes at once; the two later changes live only in memory and must reach the file through
// the destructor.
TEST_F(JsonFileStoreTest, PendingChangesAreWrittenWhenTheStoreGoes) {
    {
        JsonFileStore store(path());
        store.set("k", true);
        EXPECT_TRUE(store.flush());
        store.set("later", 2);
        store.remove("k");
    } // destroyed before its turn ended
    EXPECT_EQ(readJson(path()), (QJsonObject{{"later", 2}}));
}

TEST_F(JsonFileStoreTest, PendingChangesAreWrittenWhenTheEventLoopEnds) {
    std::unique_ptr<JsonFileStore> store;
    int writesWhenQuitting = -1;
    // Connected before the store's own handler, so it sees the count first.
    const auto seen = QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                                       [&] { writesWhenQuitting = store->writeCount(); });
    store = std::make_unique<JsonFileStore>(path());
    // Queued so it runs inside exec: the change and the request to quit share one turn, so the
    // change can only be written by the store's aboutToQuit handler, not at the turn's end.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            store->set("k", true);
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    QCoreApplication::exec();
    QObject::disconnect(seen);

    // Zero writes seen when quit was signalled shows the write afterwards came from the quit
    // handler.
    ASSERT_EQ(writesWhenQuitting, 0) << "the end-of-turn write ran first; this test proves nothing";
    EXPECT_EQ(store->writeCount(), 1);
    EXPECT_EQ(readJson(path()), (QJsonObject{{"k", true}}));
}

// Each content must read as an empty store, stay untouched until the first write, then be moved
// into exactly one copy holding the original bytes, with a single warning over the whole sequence.
TEST_F(JsonFileStoreTest, DamagedOrOversizedFileReadsEmptyIsLoggedOnceAndIsKeptAsideAtTheWrite) {
    const QByteArray contents[] = {
        "{\"hideApps\": tr",                           // cut off mid-write
        QByteArray("\x00\xff\xfe garbage", 11),        // not text
        "[true, false]",                               // valid JSON of the wrong shape
        "",                                            // empty
        objectOfSize(platform::jsonfile::maxSize + 1), // valid, but over the bound
    };
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.left(40).toStdString() + " (" + std::to_string(content.size()) + " bytes)");
        // A folder per case keeps copies made by earlier cases out of the count.
        QTemporaryDir scratch;
        const QString file = scratch.filePath("VorloMAX.json");
        writeFile(file, content);

        // Capture starts before construction so the warning from the first read is counted.
        WarningCapture warnings;
        JsonFileStore store(file);
        EXPECT_FALSE(store.value("hideApps").isValid());
        EXPECT_EQ(readFile(file), content) << "moved before anything was written";
        EXPECT_TRUE(asideCopies(file).isEmpty());

        store.set("muteSpeaker", true);
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(readJson(file), (QJsonObject{{"muteSpeaker", true}}));
        const QStringList copies = asideCopies(file);
        ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
        EXPECT_EQ(readFile(scratch.filePath(copies[0])), content);

        // Later writes leave the copy alone and log nothing more.
        store.set("muteSpeaker", false);
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(asideCopies(file), copies);
        EXPECT_EQ(readFile(scratch.filePath(copies[0])), content);
        ASSERT_EQ(warnings.count(), 1) << warnings.text().toStdString();
        EXPECT_EQ(warnings.lines[0].category, "vorlo.settings");
    }
}

// The store read the good file at construction; the damage made later is met when the write reads
// the file again, and then the store writes its whole in-memory state, so the keys it loaded
// earlier survive.
TEST_F(JsonFileStoreTest, AFileDamagedWhileRunningIsKeptAsideAndReplacedByTheWholeState) {
    // What a user has after some starts: the first-launch mark, a shortcut
    // of their own, an option switched off.
    const QJsonObject before{{"VorloFirstLaunchDone", true},
                             {"Shortcut_vorloMuteShortcut", "{\"carbonKeyCode\":0,\"carbonModifiers\":4352}"},
                             {"hideApps", false}};
    writeFile(path(), QJsonDocument(before).toJson());
    WarningCapture warnings;
    JsonFileStore store(path());

    const QByteArray damage = "{\"VorloFirstLaunchDone\": tr"; // another program cut it off
    writeFile(path(), damage);
    store.set("vorlo", false);
    endTurn();

    QJsonObject expected = before;
    expected.insert("vorlo", false);
    EXPECT_EQ(readJson(path()), expected) << "only this run's own changes were written";
    const QStringList copies = asideCopies(path());
    ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
    EXPECT_EQ(readFile(QFileInfo(path()).absolutePath() + '/' + copies[0]), damage);
    ASSERT_EQ(warnings.count(), 1) << warnings.text().toStdString();
    // The single warning comes from reading, as its "Cannot read" start shows.
    EXPECT_TRUE(warnings.lines[0].text.startsWith("Cannot read")) << warnings.text().toStdString();
}

// Together with the oversized case above, which holds maxSize + 1 bytes, this shows the bound is
// inclusive: exactly maxSize bytes is read and kept, with no copy and no warning.
TEST_F(JsonFileStoreTest, FileOfExactlyTheBoundIsRead) {
    writeFile(path(), objectOfSize(platform::jsonfile::maxSize));
    WarningCapture warnings;
    JsonFileStore store(path());
    EXPECT_EQ(store.value("hideApps"), QVariant(true));
    store.set("muteSpeaker", true);
    ASSERT_TRUE(store.flush());
    EXPECT_TRUE(asideCopies(path()).isEmpty());
    EXPECT_EQ(warnings.count(), 0) << warnings.text().toStdString();
}

TEST_F(JsonFileStoreTest, EachDamagedFileIsKeptUnderItsOwnName) {
    // Within one second, and most likely within one millisecond.
    const QList<QByteArray> damaged = {"first {", "second [", "third \"", "fourth"};
    // Each pass damages the file again and makes a new store, back to back, so copies can share a
    // timestamp and the optional "-N" counter in the pattern below must keep their names apart.
    for (const QByteArray& content : damaged) {
        writeFile(path(), content);
        JsonFileStore store(path());
        store.set("k", true);
        ASSERT_TRUE(store.flush());
    }
    const QStringList copies = asideCopies(path());
    ASSERT_EQ(copies.size(), damaged.size()) << copies.join(' ').toStdString();
    QList<QByteArray> kept;
    // The name is the file's name, ".corrupt-", a date and time in UTC down to milliseconds, then
    // an optional counter.
    static const QRegularExpression name(
        QStringLiteral("^VorloMAX\\.json\\.corrupt-\\d{8}T\\d{6}\\.\\d{3}Z(-\\d+)?$"));
    for (const QString& copy : copies) {
        EXPECT_TRUE(name.match(copy).hasMatch()) << copy.toStdString();
        kept << readFile(QFileInfo(path()).absolutePath() + '/' + copy);
    }
    // Both lists are sorted, so contents are compared whichever copy got which name.
    std::sort(kept.begin(), kept.end());
    QList<QByteArray> expected = damaged;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
}

// Both stores load the same file; each flush reads the disk again and applies only its own
// changes, so keys the other store set or removed stay as that store left them.
TEST_F(JsonFileStoreTest, WritesMergeWithWhatAnotherWriterStoredMeanwhile) {
    writeFile(path(), R"({"keep": 1, "gone": 1, "mine": 0, "theirs": 0})");
    JsonFileStore mine(path());
    JsonFileStore theirs(path());

    theirs.set("theirs", true);
    theirs.remove("gone");
    ASSERT_TRUE(theirs.flush());
    mine.set("mine", 2);
    ASSERT_TRUE(mine.flush());
    EXPECT_EQ(readJson(path()), (QJsonObject{{"keep", 1}, {"mine", 2}, {"theirs", true}}));
    // A flush also refreshes the store's own view, so keys written by the other store become
    // visible.
    EXPECT_EQ(mine.value("theirs"), QVariant(true)) << "a write also brings in the others' keys";
    EXPECT_FALSE(mine.value("gone").isValid());

    // A removal merges too, and a key removed elsewhere does not come back.
    mine.remove("theirs");
    ASSERT_TRUE(mine.flush());
    theirs.set("more", 3);
    ASSERT_TRUE(theirs.flush());
    EXPECT_EQ(readJson(path()), (QJsonObject{{"keep", 1}, {"mine", 2}, {"more", 3}}));

    // Reloading keeps this store's unwritten changes on top.
    mine.set("mine", 4);
    // reload reads the file and puts this store's unwritten changes back on top, so "mine" stays 4
    // while "more" comes from disk.
    mine.reload();
    EXPECT_EQ(mine.value("mine"), QVariant(4));
    EXPECT_EQ(mine.value("more"), QVariant(3));
}

// The writer half of the two-process test: runs in a child process.
TEST(JsonFileStoreChild, WriteKeys) {
    const QString file = qEnvironmentVariable("VORLO_CHILD_STORE");
    const QString prefix = qEnvironmentVariable("VORLO_CHILD_PREFIX");
    const int count = qEnvironmentVariableIntValue("VORLO_CHILD_COUNT");
    // The parent sets VORLO_CHILD_STORE, so a normal run of the suite skips this test.
    if (file.isEmpty()) GTEST_SKIP() << "only run as a child of TwoProcessesWritingAtOnceLoseNoKey";
    // Both children start writing together, so that their writes interleave.
    const QString go = qEnvironmentVariable("VORLO_CHILD_GO");
    // Waits for the go file in 1 ms steps for at most 30 seconds.
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(go) && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_TRUE(QFileInfo::exists(go));

    JsonFileStore store(file);
    for (int i = 0; i < count; ++i) {
        store.set(prefix + QString::number(i), i);
        // With count 100 the removal happens at i = 50, in the middle of the other child's writes.
        if (i == count / 2) store.remove(prefix + QStringLiteral("remove"));
        // False only while the other child holds the lock past the wait, on a
        // stalled disk; the keys then go out with the next write.
        store.flush();
    }
}

TEST_F(JsonFileStoreTest, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int count = 100;
    const QStringList prefixes = {"first.", "second."};
    // Each child removes its own "remove" key, and "untouched" checks that keys neither child
    // wrote survive.
    writeFile(path(), R"({"untouched": true, "first.remove": 1, "second.remove": 1})");
    const QString go = dir.filePath("go");

    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& prefix : prefixes) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORLO_CHILD_STORE", path());
        env.insert("VORLO_CHILD_PREFIX", prefix);
        env.insert("VORLO_CHILD_COUNT", QString::number(count));
        env.insert("VORLO_CHILD_GO", go);
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test binary, filtered to the child test; the prefix keeps the two
        // children's keys apart.
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=JsonFileStoreChild.WriteKeys"});
        ASSERT_TRUE(child->waitForStarted());
        children.push_back(std::move(child));
    }
    // Creating the go file releases both waiting children at once.
    writeFile(go, "");
    QString output;
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(60000));
        // Output is collected before the exit code is checked, so a failure message carries what
        // each child printed.
        output += QString::fromLocal8Bit(child->readAll());
        ASSERT_EQ(child->exitCode(), 0) << output.toStdString();
    }

    const QJsonObject stored = readJson(path());
    QStringList missing;
    // Each key must hold its own index; a write lost in a race shows up as a missing or stale key.
    for (const QString& prefix : prefixes)
        for (int i = 0; i < count; ++i)
            if (stored.value(prefix + QString::number(i)) != QJsonValue(i))
                missing << prefix + QString::number(i);
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " keys lost: " << missing.join(' ').toStdString()
                                   << "\n"
                                   << output.toStdString();
    EXPECT_TRUE(stored.value("untouched").toBool());
    EXPECT_FALSE(stored.contains("first.remove"));
    EXPECT_FALSE(stored.contains("second.remove"));
    // The lock file must be gone once both children have exited.
    EXPECT_FALSE(QFileInfo::exists(path() + ".lock")) << "the lock outlived its writers";
}

TEST_F(JsonFileStoreTest, SymlinkedFileOrFolderStaysALink) {
    enum Layout { AbsoluteFileLink, RelativeFileLink, FolderLink };
    struct Case {
        const char* name;
        Layout layout;
        QByteArray before;
        QJsonObject after;
    };
    const Case cases[] = {
        {"absolute link to the file", AbsoluteFileLink, R"({"old": true})", {{"old", true}, {"new", 1}}},
        {"relative link to the file", RelativeFileLink, R"({"old": true})", {{"old", true}, {"new", 1}}},
        {"link to the folder", FolderLink, R"({"old": true})", {{"old", true}, {"new", 1}}},
        {"link to a damaged file", AbsoluteFileLink, "{\"old\": tr", {{"new", 1}}},
    };
    // For each layout the write must go through the link to the real file and leave the link a
    // link.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        // The settings live in a dotfile repository; the config folder links to them.
        const QString target = root.filePath("dotfiles/VorloMAX/VorloMAX.json");
        writeFile(target, c.before);
        const QString linkedFolder = root.filePath("config/VorloMAX");
        const QString settings = linkedFolder + "/VorloMAX.json";
        QString link;
        if (c.layout == FolderLink) {
            QDir().mkpath(root.filePath("config"));
            link = linkedFolder;
            ASSERT_TRUE(QFile::link(root.filePath("dotfiles/VorloMAX"), link));
        } else {
            QDir().mkpath(linkedFolder);
            link = settings;
            const QString to = c.layout == AbsoluteFileLink
                                   ? target
                                   : QStringLiteral("../../dotfiles/VorloMAX/VorloMAX.json");
            // The relative target is stored as given, so it resolves from the link's folder: two
            // levels up from config/VorloMAX reaches the root.
            ASSERT_EQ(::symlink(to.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
        }

        WarningCapture warnings;
        JsonFileStore store(settings);
        store.set("new", 1);
        ASSERT_TRUE(store.flush());

        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link was replaced";
        EXPECT_EQ(QFileInfo(link).canonicalFilePath(),
                  QFileInfo(c.layout == FolderLink ? root.filePath("dotfiles/VorloMAX") : target)
                      .canonicalFilePath());
        EXPECT_EQ(readJson(target), c.after);
        EXPECT_EQ(JsonFileStore(settings).value("new"), QVariant(1));
        // Damaged copies are kept beside the real file, nothing beside the link.
        EXPECT_EQ(asideCopies(target).size(), c.before.startsWith("{\"old\": true") ? 0 : 1);
        if (c.layout != FolderLink) {
            // Hidden entries are listed too, so a temporary file, lock or copy left beside a file
            // link would show.
            EXPECT_EQ(QDir(linkedFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList{"VorloMAX.json"});
        }
    }
}

TEST_F(JsonFileStoreTest, ABusyLockPostponesTheWriteAndExitWritesRegardless) {
    auto store = std::make_unique<JsonFileStore>(path());
    store->set("first", true);
    ASSERT_TRUE(store->flush()); // makes the folder

    // Holding the lock file the store uses makes its next flush wait and then fail.
    auto held = std::make_unique<QLockFile>(path() + ".lock");
    ASSERT_TRUE(held->tryLock(0));
    WarningCapture warnings;
    store->set("second", true);
    // The failed flush must leave the file as it was and give one warning.
    EXPECT_FALSE(store->flush()) << "written while another writer held the lock";
    EXPECT_EQ(readJson(path()), (QJsonObject{{"first", true}}));
    EXPECT_TRUE(held->isLocked()) << "another holder's lock must not be taken over";
    ASSERT_EQ(warnings.count(), 1) << warnings.text().toStdString();
    EXPECT_EQ(warnings.lines[0].category, "vorlo.settings");

    // With the lock released, the change kept in memory goes out at the next flush.
    held.reset();
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(readJson(path()), (QJsonObject{{"first", true}, {"second", true}}));

    // At exit the change must not be lost, lock or no lock.
    held = std::make_unique<QLockFile>(path() + ".lock");
    ASSERT_TRUE(held->tryLock(0));
    store->set("third", true);
    // Destruction writes even while another holder keeps the lock, adding a second warning.
    store.reset();
    EXPECT_EQ(readJson(path()), (QJsonObject{{"first", true}, {"second", true}, {"third", true}}));
    EXPECT_EQ(warnings.count(), 2) << warnings.text().toStdString();
}

TEST_F(JsonFileStoreTest, FailedWriteKeepsTheChangesForTheNextOne) {
    // A folder where the file should be: every write fails.
    QDir().mkpath(path());
    WarningCapture warnings;
    JsonFileStore store(path());
    store.set("a", true);
    EXPECT_FALSE(store.flush());
    store.set("b", true);
    EXPECT_FALSE(store.flush()) << "a failed write was reported as written";
    EXPECT_EQ(store.writeCount(), 0);
    EXPECT_TRUE(store.value("a").toBool()) << "kept in memory for this run";
    // Two warnings: one from reading, and one covering both failed writes.
    EXPECT_EQ(warnings.count(), 2) << "one line for the read, one for the failing writes:\n"
                                   << warnings.text().toStdString();

    // With the folder gone, the next flush writes both changes kept since the first failure.
    ASSERT_TRUE(QDir(path()).removeRecursively());
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(readJson(path()), (QJsonObject{{"a", true}, {"b", true}}));
}

} // namespace
