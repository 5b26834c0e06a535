/*
 * Overloads of GoogleTest's PrintTo for QString, QStringList and QVariant, each writing the value
 * as UTF-8 text to the given stream.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

// Readable GoogleTest failure messages for Qt values.
inline void PrintTo(const QString& value, std::ostream* os) {
    *os << '"' << value.toStdString() << '"';
}
// Joins the items with ", " inside brackets, so an empty list prints [] and an item that itself
// contains ", " cannot be told apart from two items.
inline void PrintTo(const QStringList& value, std::ostream* os) {
    *os << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
// Writes the type name, then toString() in parentheses, so QVariant(5) prints int(5), and a type
// with no string conversion shows empty parentheses.
inline void PrintTo(const QVariant& value, std::ostream* os) {
    *os << value.typeName() << '(' << value.toString().toStdString() << ')';
}
