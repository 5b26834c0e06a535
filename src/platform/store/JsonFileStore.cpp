#include "platform/store/JsonFileStore.h"

#include "platform/Logging.h"
#include "platform/store/JsonFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

namespace platform {

namespace {

// Another writer holds the lock for one read and one write, milliseconds
// unless the disk stalls. While the program runs a busy lock only postpones
// the write, so the wait is kept short for the interface's sake; at exit the
// changes must go out, so the wait is longer and then the write goes ahead
// without the lock.
constexpr int lockWaitMs = 1000;
constexpr int exitLockWaitMs = 3000;

enum class Lock { Taken, Busy, Unavailable };

Lock lockWithin(QLockFile& lock, int waitMs) {
    // Polled in short steps: QLockFile's own wait sleeps 100 ms at first,
    // far longer than a write takes.
    const QDeadlineTimer deadline(waitMs);
    while (!lock.tryLock(0)) {
        // Any other error (no such folder, no right to create the lock) will
        // fail the write too, which reports it.
        if (lock.error() != QLockFile::LockFailedError) return Lock::Unavailable;
        if (deadline.hasExpired()) return Lock::Busy;
        QThread::msleep(2);
    }
    return Lock::Taken;
}

} // namespace

JsonFileStore::JsonFileStore(QString path) : m_path(std::move(path)) {
    reload();
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_context, [this] { flushAtExit(); });
}

JsonFileStore::~JsonFileStore() {
    flushAtExit();
}

bool JsonFileStore::flush() {
    return writePending(lockWaitMs, false);
}

bool JsonFileStore::flushAtExit() {
    return writePending(exitLockWaitMs, true);
}

void JsonFileStore::reportDamage(const QString& path, const QString& problem) {
    if (m_damageReported) return;
    m_damageReported = true;
    qCWarning(lcSettings).noquote() << "Cannot read" << path << "(" << problem
                                    << "); using empty values, and the file is kept aside at the next write";
}

void JsonFileStore::applyPending(QJsonObject& values) const {
    for (const auto& [key, value] : m_pending) {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
    }
}

void JsonFileStore::reload() {
    const jsonfile::Contents contents = jsonfile::read(jsonfile::resolvedPath(m_path));
    if (contents.problem.isEmpty())
        m_damageReported = false;
    else
        reportDamage(m_path, contents.problem);
    m_values = contents.values;
    applyPending(m_values);
}

void JsonFileStore::set(const QString& key, const QVariant& value) {
    const QJsonValue json = QJsonValue::fromVariant(value);
    m_values.insert(key, json);
    m_pending[key] = json;
    scheduleFlush();
}

void JsonFileStore::remove(const QString& key) {
    if (!m_values.contains(key)) return;
    m_values.remove(key);
    m_pending[key] = std::nullopt;
    scheduleFlush();
}

void JsonFileStore::scheduleFlush() {
    if (m_flushQueued) return;
    m_flushQueued = true;
    // A posted call, not a timer: it runs once control is back in the event
    // loop, after every change made in this turn.
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            m_flushQueued = false;
            flush();
        },
        Qt::QueuedConnection);
}

bool JsonFileStore::writePending(int lockWait, bool evenIfLocked) {
    if (m_pending.empty()) return true;

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QString target = jsonfile::resolvedPath(m_path);

    QLockFile lock(target + QStringLiteral(".lock"));
    if (lockWithin(lock, lockWait) == Lock::Busy) {
        if (!evenIfLocked) {
            // Writing now could undo the other writer's keys; the changes
            // stay pending for the next change, flush() or exit.
            if (!m_lockBusy)
                qCWarning(lcSettings).noquote() << target << "is locked by another writer for more than"
                                                << lockWait << "ms; the changes are written later";
            m_lockBusy = true;
            return false;
        }
        qCWarning(lcSettings).noquote() << target << "is still locked after" << lockWait
                                        << "ms; writing without the lock so that no change is lost";
    }
    m_lockBusy = false;

    jsonfile::Contents onDisk = jsonfile::read(target);
    if (onDisk.problem.isEmpty()) {
        m_damageReported = false; // mended by someone else meanwhile
    } else {
        reportDamage(target, onDisk.problem);
        if (onDisk.keepAside) {
            const QString aside = jsonfile::keepAside(target);
            if (aside.isEmpty()) {
                // Never write over a file that could not be kept.
                if (!m_writeFailing)
                    qCWarning(lcSettings).noquote()
                        << "Cannot move" << target << "aside; not writing over it";
                m_writeFailing = true;
                return false;
            }
            qCInfo(lcSettings).noquote() << "Kept the unreadable file as" << aside;
            m_damageReported = false;
        }
        // Nothing of the damaged file can be merged: write the whole state
        // this process holds, not only its own changes, so that keys it read
        // earlier (a custom shortcut, the first-launch mark) are not lost.
        onDisk.values = m_values;
    }

    applyPending(onDisk.values);
    QString error;
    if (!jsonfile::write(target, onDisk.values, error)) {
        // One line per failing stretch, not one per write.
        if (!m_writeFailing) qCWarning(lcSettings).noquote() << "Cannot write" << target << ":" << error;
        m_writeFailing = true;
        return false;
    }
    m_writeFailing = false;
    m_pending.clear();
    m_values = std::move(onDisk.values);
    ++m_writes;
    return true;
}

} // namespace platform
