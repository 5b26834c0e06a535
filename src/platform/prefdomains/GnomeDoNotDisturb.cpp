#include "platform/prefdomains/GnomeDoNotDisturb.h"

#include <QDebug>
#include <QProcess>

namespace platform {

namespace {

const QString kSchema = QStringLiteral("org.gnome.desktop.notifications");
const QString kKey = QStringLiteral("show-banners");
constexpr int kTimeoutMs = 5000;

struct Result {
    bool ok = false;
    QString output; // standard output when ok, the reason otherwise
};

// Runs gsettings with the arguments as a list: no shell is involved.
Result gsettings(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    if (!process.waitForStarted(kTimeoutMs)) return {false, process.errorString()};
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {false, QStringLiteral("gsettings did not finish")};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {false, QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
    return {true, QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

std::optional<bool> readShowBanners(bool quiet) {
    const Result result = gsettings({QStringLiteral("get"), kSchema, kKey});
    if (result.ok && result.output == QLatin1String("true")) return true;
    if (result.ok && result.output == QLatin1String("false")) return false;
    if (!quiet) qWarning().noquote() << "Cannot read GNOME's notification banners setting:" << result.output;
    return std::nullopt;
}

} // namespace

std::optional<bool> GnomeDoNotDisturb::isOn() const {
    const std::optional<bool> showBanners = readShowBanners(false);
    if (!showBanners) return std::nullopt;
    return !*showBanners;
}

bool GnomeDoNotDisturb::setOn(bool on) {
    const Result result = gsettings(
        {QStringLiteral("set"), kSchema, kKey, on ? QStringLiteral("false") : QStringLiteral("true")});
    if (!result.ok)
        qWarning().noquote() << "Cannot set GNOME's notification banners setting:" << result.output;
    return result.ok;
}

bool GnomeDoNotDisturb::isAvailable() {
    return readShowBanners(true).has_value();
}

} // namespace platform
