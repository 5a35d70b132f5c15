#pragma once
// Property lists (XML or binary) read with libplist, which never fetches a
// DTD or anything else named by the file. Values come back as QVariant:
// dictionaries as QVariantMap, arrays as QVariantList, strings as QString,
// booleans as bool, integers as qlonglong, reals as double, dates as
// QDateTime and data as QByteArray.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace PropertyList {
// The root value of a property list, or none when the bytes are not one.
std::optional<QVariant> parse(const QByteArray& bytes);
// The root dictionary of a property-list file; none when the file cannot be
// read, is not a property list, or its root is not a dictionary.
std::optional<QVariantMap> readDictionary(const QString& path);
}
