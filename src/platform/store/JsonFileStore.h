#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <map>
#include <optional>

namespace platform {

// A small key/value map kept in one JSON file.
//
// Changes are kept in memory and written together at the end of the current
// event-loop turn, so that a burst of sets (five keys for one option change)
// costs one write. Pending changes are also written by flush(), when the
// event loop ends and when the store is destroyed, so none is lost at exit.
//
// Each write is atomic (QSaveFile) and merges: under a lock file beside the
// settings file it re-reads the file and applies only this store's own sets
// and removals, so keys that another process stored meanwhile are kept. While
// another writer holds the lock for longer than a short wait, the changes
// stay pending (at exit they are written regardless). A symbolic link at the
// path is followed and stays a link.
//
// A file that cannot be read, cannot be parsed or is larger than 1 MiB reads
// as empty and is reported once; the next write first moves it aside under a
// time-stamped name, so that no damaged copy replaces an earlier one, and then
// writes every value this store holds.
class JsonFileStore {
public:
    explicit JsonFileStore(QString path);
    ~JsonFileStore();
    JsonFileStore(const JsonFileStore&) = delete;
    JsonFileStore& operator=(const JsonFileStore&) = delete;

    // Values read back as JSON gives them: a number as a number, a date as
    // its text, as after a restart.
    QVariant value(const QString& key) const { return m_values.value(key).toVariant(); }

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Re-reads the file, picking up changes made by other processes; this
    // store's unwritten changes stay on top.
    void reload();
    // Writes the pending changes now. True when nothing is left unwritten;
    // otherwise the changes stay pending and are tried again at the next
    // change, flush() or exit.
    bool flush();
    // The same, under the name the preference domains synchronise with.
    bool save() { return flush(); }
    // The exit path's write, for a process about to end without it: waits
    // longer for another writer's lock, then writes regardless. Bounded by
    // that wait and one write.
    bool flushAtExit();

    // Files written so far by this store.
    int writeCount() const { return m_writes; }

private:
    void scheduleFlush();
    bool writePending(int lockWaitMs, bool evenIfLocked);
    void applyPending(QJsonObject& values) const;
    void reportDamage(const QString& path, const QString& problem);

    QString m_path;
    // Kept as JSON: converting a large file's keys to and from QVariant
    // cost more than parsing and writing it.
    QJsonObject m_values;
    // This store's changes since its last write; nullopt is a removal.
    std::map<QString, std::optional<QJsonValue>> m_pending;
    QObject m_context; // receiver of the end-of-turn write and of aboutToQuit
    bool m_flushQueued = false;
    bool m_damageReported = false; // the damaged file on disk has been logged
    bool m_writeFailing = false;
    bool m_lockBusy = false;
    int m_writes = 0;
};

} // namespace platform
