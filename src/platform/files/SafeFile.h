#pragma once

#include <QByteArray>
#include <QString>

// Reading and writing whole files that the user's data lives in, so that a
// full disk or a hostile path never costs what was there before.
namespace platform::files {

// Replaces the file at `path` with `data` atomically (a temporary file beside
// it, then a rename), so the file is always either the previous one or the
// complete new one. Written unbuffered: a buffered write reports success and
// a flush that fails inside commit() goes unnoticed, which would rename a
// cut-off file into place. On failure returns false and says why in `error`.
bool writeAtomically(const QString& path, const QByteArray& data, QString& error);

struct ReadResult {
    QByteArray data;
    QString error; // empty when the file was read
};

// Reads a regular file of at most `maxBytes`. Anything else (a FIFO, a
// device, a socket, a folder) is refused without blocking: it is opened
// non-blocking and checked with fstat before a byte is read, and no more than
// the size checked is ever read.
ReadResult readRegular(const QString& path, qint64 maxBytes);

} // namespace platform::files
