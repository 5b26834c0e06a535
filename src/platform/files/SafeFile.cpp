#include "platform/files/SafeFile.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

bool writeAtomically(const QString& path, const QByteArray& data, QString& error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(data) == data.size() &&
        file.commit())
        return true;
    error = file.errorString(); // the temporary file goes with `file`
    return false;
}

ReadResult readRegular(const QString& path, qint64 maxBytes) {
    // Non-blocking, so that opening a FIFO with no writer (or a device that
    // waits for a peer) returns at once instead of hanging the caller.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {{}, QStringLiteral("cannot open: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {{}, QStringLiteral("not a regular file")};
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return {{}, QStringLiteral("file too large: %1 bytes").arg(qint64(st.st_size))};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {{}, QStringLiteral("cannot open: %1").arg(file.errorString())};
    }
    // The size checked is all that is read, even if the file grows meanwhile.
    ReadResult result;
    result.data = file.read(st.st_size);
    if (result.data.size() != st.st_size && file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("cannot read: %1").arg(file.errorString())};
    return result;
}

} // namespace platform::files
