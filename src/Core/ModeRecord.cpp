/*
 * Keeps the presentation-mode record in the user defaults as one map. load() reads it back, save()
 * writes it or removes its key, and saveSwitchedOff() drops the switch-on part while keeping the
 * speakers still to unmute. speakerUnmuted() does its own load, edit and save.
 */
#include "Core/ModeRecord.h"

#include "platform/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QVariantList>
#include <QVariantMap>

QString ModeRecord::key() {
    // The DISPLAY suffix gives each display its own record; with DISPLAY unset the key is the bare
    // prefix.
    return QStringLiteral("vorloRecord") + qEnvironmentVariable("DISPLAY");
}

namespace {

const QString kOptions = QStringLiteral("options");
const QString kSpeakers = QStringLiteral("speakers");
const QString kWindows = QStringLiteral("windows");

QVariantList toList(const QStringList& texts) {
    QVariantList list;
    for (const QString& text : texts)
        list << text;
    return list;
}

// Only texts: a hand-edited or damaged entry drops what is not one.
QStringList texts(const QVariant& value) {
    QStringList result;
    for (const QVariant& item : value.toList())
        if (item.typeId() == QMetaType::QString && !item.toString().isEmpty()) result << item.toString();
    return result;
}

} // namespace

ModeRecord ModeRecord::load() {
    ModeRecord record;
    const QVariantMap stored = platform::userDefaults().objectForKey(key()).toMap();
    // Whether the options key is there, not what it holds, marks a switch-on, so an on record with
    // no option applied still loads as on.
    record.switchedOn = stored.contains(kOptions);
    record.options = texts(stored.value(kOptions));
    record.speakers = texts(stored.value(kSpeakers));
    for (const QVariant& item : stored.value(kWindows).toList()) {
        bool ok = false;
        const qulonglong window = item.toULongLong(&ok);
        // Zero is dropped, and so is anything past 32 bits: 4294967296 fails the bound.
        if (ok && window > 0 && window <= 0xffffffffu) record.windows.push_back(std::uint32_t(window));
    }
    return record;
}

void ModeRecord::save() const {
    auto& defaults = platform::userDefaults();
    if (empty()) {
        defaults.removeObjectForKey(key());
    } else {
        QVariantMap stored;
        // Options and windows are written only while switched on, so a switched-off record keeps
        // just its speakers and loads with switchedOn false.
        if (switchedOn) {
            stored.insert(kOptions, toList(options));
            QVariantList windowList;
            for (std::uint32_t window : windows)
                windowList << qulonglong(window);
            stored.insert(kWindows, windowList);
        }
        stored.insert(kSpeakers, toList(speakers));
        defaults.setObject(stored, key());
    }
    if (!defaults.flush())
        qCWarning(lcSettings)
            << "The record of the presentation mode is not on disk yet; it is written later";
}

void ModeRecord::saveSwitchedOff() {
    switchedOn = false;
    options.clear();
    windows.clear();
    save();
}

void ModeRecord::speakerUnmuted(const QString& uid) {
    ModeRecord record = load();
    // Nothing is saved when the uid was not in the record.
    if (record.speakers.removeAll(uid) == 0) return;
    record.save();
}
