/*
 * boolForKey reads the backend's raw value through objectForKey and converts it with toBool, and
 * userDefaults() returns the instance held by Service<UserDefaults>.
 */
#include "platform/userdefaults/UserDefaults.h"

#include "platform/Service.h"

namespace platform {

bool UserDefaults::toBool(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        // Exact comparison: 0 reads false and 0.5 reads true.
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        // Trimmed first, so " Yes " reads true.
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool isNumber = false;
        // Only whole integers count: "2" reads true, while "0", "1.5" and "abc" read false.
        const long long number = text.toLongLong(&isNumber);
        return isNumber && number != 0;
    }
    default:
        // Covers the invalid QVariant of a missing key.
        return false;
    }
}

bool UserDefaults::boolForKey(const QString& key) const {
    return toBool(objectForKey(key));
}

UserDefaults& userDefaults() {
    return Service<UserDefaults>::get();
}

} // namespace platform
