// A property list (XML or binary) from any file: parsed without a crash, a
// hang or a fetch; what parses holds only the value kinds it promises.
#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <cstdlib>

#include "FuzzInputFile.h"
#include "FuzzSupport.h"
#include "platform/files/PropertyList.h"

QUORLINE_FUZZ_INITIALIZE

namespace {

void check(const QVariant& v, int depth) {
    if (depth > 10000) std::abort();
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
        for (const QVariant& x : v.toMap()) check(x, depth + 1);
        return;
    case QMetaType::QVariantList:
        for (const QVariant& x : v.toList()) check(x, depth + 1);
        return;
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray: return;
    default:
        if (v.isValid()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto value = PropertyList::parse(bytes)) check(*value, 0);
    const QString path = FuzzInputFile::write(QStringLiteral("fuzz.plist"), bytes);
    if (!path.isEmpty())
        if (const auto dictionary = PropertyList::readDictionary(path)) check(QVariant(*dictionary), 0);
    return 0;
}
