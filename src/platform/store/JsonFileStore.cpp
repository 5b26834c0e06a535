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

// Another writer holds the lock for one read and one write, a few
// milliseconds; a holder that takes longer is stuck, and waiting for it would
// freeze the interface.
constexpr int lockWaitMs = 1000;

bool lockWithin(QLockFile& lock, int waitMs) {
    // Polled in short steps: QLockFile's own wait sleeps 100 ms at first,
    // far longer than a write takes.
    const QDeadlineTimer deadline(waitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) return false;
        QThread::msleep(2);
    }
    return true;
}

} // namespace

JsonFileStore::JsonFileStore(QString path) : m_path(std::move(path)) {
    reload();
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_context, [this] { flush(); });
}

JsonFileStore::~JsonFileStore() {
    flush();
}

void JsonFileStore::reportDamage(const QString& path, const QString& problem) {
    if (m_damageReported) return;
    m_damageReported = true;
    qCWarning(lcSettings).noquote() << "Cannot read" << path << "(" << problem
                                    << "); using empty values, and the file is kept aside at the next write";
}

void JsonFileStore::applyPending(QVariantMap& values) const {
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
    m_values.insert(key, value);
    m_pending[key] = value;
    scheduleFlush();
}

void JsonFileStore::remove(const QString& key) {
    if (m_values.remove(key) == 0) return;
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

bool JsonFileStore::flush() {
    if (m_pending.empty()) return true;

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QString target = jsonfile::resolvedPath(m_path);

    QLockFile lock(target + QStringLiteral(".lock"));
    const bool locked = lockWithin(lock, lockWaitMs);
    // Without the lock the merge below still keeps other writers' keys,
    // except in the moment between its read and its rename; dropping the
    // user's change instead would lose it for certain.
    if (!locked && !m_lockFailing)
        qCWarning(lcSettings).noquote()
            << "Cannot lock" << target << "within" << lockWaitMs << "ms; writing without the lock";
    m_lockFailing = !locked;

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
