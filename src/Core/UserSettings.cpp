/*
 * Keeps the mode's flag and its option list in memory and mirrors every write into the user
 * defaults, under each option's id or the "vorlo" key. The constructor builds the list from
 * Constants::options(). Later writes go through setOptions or setVorloIsOn, which announce
 * objectWillChange before the value changes.
 */
#include "Core/UserSettings.h"

#include "Constants.h"
#include "Core/SharedInstance.h"
#include "platform/userdefaults/UserDefaults.h"

namespace {

const QString vorloKey = QStringLiteral("vorlo");

} // namespace

OptionItem::OptionItem(QString id, QString name, bool isOn)
    : id(std::move(id)), name(std::move(name)), isOn(isOn) {
    // So making an item writes its state even when nothing about it changed.
    platform::userDefaults().setBool(this->isOn, this->id);
}

UserSettings::UserSettings() {
    auto& defaults = platform::userDefaults();
    m_vorloIsOn = defaults.boolForKey(vorloKey);
    for (const auto& [id, attributes] : Constants::options()) {
        const QVariant name = attributes.value(QStringLiteral("name"));
        const QVariant byDefault = attributes.value(QStringLiteral("default"));
        if (name.typeId() != QMetaType::QString || byDefault.typeId() != QMetaType::Bool)
            qFatal("option table entry %s lacks a text \"name\" or a Boolean \"default\"", qPrintable(id));
        // A key that was never stored takes the table's default; a stored value wins whatever the
        // table says now.
        const bool isOn = defaults.objectForKey(id).isValid() ? defaults.boolForKey(id) : byDefault.toBool();
        OptionItem item(id, name.toString(), isOn);
        // Each append is a full write: with three options the constructor announces three times
        // and rewrites one, two and then three keys.
        modifyOptions([&](QList<OptionItem>& options) { options.append(item); });
    }
}

UserSettings& UserSettings::shared() {
    return SharedInstance<UserSettings>::get();
}

void UserSettings::resetSharedForTesting() {
    SharedInstance<UserSettings>::reset();
}

void UserSettings::setOptions(QList<OptionItem> options) {
    emit objectWillChange();
    m_options = std::move(options);
    auto& defaults = platform::userDefaults();
    for (const OptionItem& item : m_options)
        defaults.setBool(item.isOn, item.id);
}

void UserSettings::modifyOptions(const std::function<void(QList<OptionItem>&)>& change) {
    QList<OptionItem> copy = m_options;
    change(copy);
    setOptions(std::move(copy));
}

void UserSettings::setVorloIsOn(bool on) {
    emit objectWillChange(); // will-set
    emit objectWillChange(); // the store of the published value
    m_vorloIsOn = on;
    platform::userDefaults().setBool(m_vorloIsOn, vorloKey);
}
