#pragma once

// A small tmpfs that only this process sees, for writes on a full disk. The
// process moves into a mount namespace of its own (inside a user namespace of
// its own when it is not root), so nothing mounted here reaches the system.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace test {

inline QString errnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Call while the process still has one thread (a namespace entered later
// holds only for the calling thread). Returns why it failed; empty on success.
inline QString enterPrivateMounts() {
    if (::geteuid() != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return errnoText("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        // The same ids inside, so files keep their owner and modes still apply.
        const auto put = [](const char* file, const QByteArray& text) {
            QFile f{QString::fromLatin1(file)};
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") ||
            !put("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return QStringLiteral("cannot map the user and group ids");
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return errnoText("unshare(CLONE_NEWNS)");
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errnoText("mount --make-rprivate /");
    return {};
}

// A tmpfs of `bytes` at `folder` for as long as it lives; `fill()` takes up
// every free byte, `makeRoom()` gives them back.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes) : m_folder(folder) {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0)
            m_mounted = true;
        else
            m_problem = errnoText("mount tmpfs");
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& problem() const { return m_problem; }

    // Writes a filler file until the disk is full; true when it is.
    bool fill() const {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) return false;
        const QByteArray block(4096, '\0');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        // tmpfs hands out whole pages, so no partial one is left for a small file.
        return full;
    }
    void makeRoom() const { QFile::remove(filler()); }

private:
    QString filler() const { return m_folder + QStringLiteral("/.filler"); }

    QString m_folder;
    bool m_mounted = false;
    QString m_problem;
};

} // namespace test
