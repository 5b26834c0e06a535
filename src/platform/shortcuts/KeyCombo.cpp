/*
 * Writes and reads a shortcut record as compact JSON text. Decoding goes through QJsonDocument,
 * looks members up by name and needs both of them to be whole numbers.
 */
#include "platform/shortcuts/KeyCombo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace platform {

QString encodeShortcutRecord(const KeyCombo& combo) {
    // Written by hand: QJsonDocument sorts members, the record keeps this order.
    return QStringLiteral("{\"carbonModifiers\":%1,\"carbonKeyCode\":%2}")
        .arg(combo.carbonModifiers)
        .arg(combo.carbonKeyCode);
}

namespace {

// JSON numbers arrive as doubles, and one that changes on the way to int is refused: 3.5 becomes
// 3, and 3.0 differs from 3.5.
std::optional<int> integerMember(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    const int integer = static_cast<int>(number);
    if (static_cast<double>(integer) != number) return std::nullopt;
    return integer;
}

} // namespace

std::optional<KeyCombo> decodeShortcutRecord(const QVariant& stored) {
    // Only text is accepted; any other stored type, an absent value included, gives none.
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const auto keyCode = integerMember(object, "carbonKeyCode");
    const auto modifiers = integerMember(object, "carbonModifiers");
    if (!keyCode || !modifiers) return std::nullopt;
    return KeyCombo{*keyCode, *modifiers};
}

} // namespace platform
