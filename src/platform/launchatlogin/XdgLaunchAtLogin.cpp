#include "platform/launchatlogin/XdgLaunchAtLogin.h"

#include "platform/Logging.h"
#include "platform/files/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

XdgLaunchAtLogin::XdgLaunchAtLogin(QString entryPath, QString program)
    : m_entryPath(std::move(entryPath)), m_program(std::move(program)) {}

QString XdgLaunchAtLogin::configHome() {
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(fromEnvironment)) return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString XdgLaunchAtLogin::execValue(const QString& program) {
    // The argument in double quotes, with ", `, $ and \ escaped inside them.
    // A quoted argument holds no field codes, so a % in it stays as it is:
    // only outside quoting is it written %%, and launchers that unquote
    // first would look for a program with the doubled name.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    // Then the escapes of every string value, which readers undo first.
    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

bool XdgLaunchAtLogin::isEnabled() const {
    // Read as a regular file only, so a FIFO in the entry's place cannot
    // hold the preferences (and the program) while they open.
    const files::ReadResult entry = files::readRegular(m_entryPath, 1024 * 1024);
    if (!entry.error.isEmpty()) return false;
    bool inMainGroup = false;
    for (const QByteArray& raw : entry.data.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || !line.startsWith("Hidden")) continue;
        const int equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "Hidden") continue;
        if (line.mid(equals + 1).trimmed() == "true") return false;
    }
    return true;
}

void XdgLaunchAtLogin::setEnabled(bool enabled) {
    if (!enabled) {
        if (QFile::exists(m_entryPath) && !QFile::remove(m_entryPath))
            qCWarning(lcLogin) << "could not remove the autostart entry" << m_entryPath;
        return;
    }
    const QString folder = QFileInfo(m_entryPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcLogin) << "could not make the autostart folder" << folder;
        return;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=VorloMAX\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n")
                              .arg(execValue(m_program));
    QString error;
    if (!files::writeAtomically(m_entryPath, entry.toUtf8(), error))
        qCWarning(lcLogin) << "could not write the autostart entry" << m_entryPath << ":" << error;
}

std::unique_ptr<LaunchAtLogin> makeXdgLaunchAtLogin() {
    return std::make_unique<XdgLaunchAtLogin>(XdgLaunchAtLogin::configHome() +
                                                  QStringLiteral("/autostart/vorlomax.desktop"),
                                              QCoreApplication::applicationFilePath());
}

} // namespace platform
