#include "platform/files/PropertyList.h"
#include "platform/files/BoundedRead.h"

#include <QDateTime>
#include <QFile>
#include <limits>
#include <plist/plist.h>

namespace PropertyList {
namespace {

// Seconds between 1970-01-01 and the property-list epoch 2001-01-01.
constexpr qint64 kPlistEpochOffset = 978307200;
// Nesting beyond this is refused rather than followed.
constexpr int kMaxDepth = 64;

// The library asserts (and so ends the process) when it copies out a key or
// a string that holds a NUL, so a list with one is refused before it is
// parsed: a NUL byte or character reference in XML, a NUL character in a
// string object of a binary list.
bool xmlHoldsNul(const QByteArray& bytes) {
    if (bytes.contains('\0')) return true;
    for (qsizetype at = bytes.indexOf("&#"); at >= 0; at = bytes.indexOf("&#", at + 2)) {
        qsizetype i = at + 2;
        const bool hex = i < bytes.size() && (bytes[i] == 'x' || bytes[i] == 'X');
        if (hex) ++i;
        while (i < bytes.size() && bytes[i] == '0') ++i;
        if (i > at + 2 + (hex ? 1 : 0) && i < bytes.size() && bytes[i] == ';') return true;
    }
    return false;
}

uint64_t bigEndian(const uchar* p, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

bool binaryHoldsNul(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    if (size < 8 + 32) return false;  // the library refuses it
    const uchar* trailer = data + size - 32;
    const int offsetSize = trailer[6];
    const uint64_t count = bigEndian(trailer + 8, 8), table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table >= size || count > (size - table) / uint64_t(offsetSize))
        return false;
    for (uint64_t n = 0; n < count; ++n) {
        const uint64_t at = bigEndian(data + table + n * uint64_t(offsetSize), offsetSize);
        if (at >= size) continue;
        const int kind = data[at] >> 4;
        if (kind != 0x5 && kind != 0x6 && kind != 0x7) continue;  // ASCII, UTF-16, UTF-8 strings
        uint64_t length = data[at] & 0x0f, from = at + 1;
        if (length == 0x0f) {
            if (from >= size || (data[from] >> 4) != 0x1) continue;
            const int bytesOfLength = 1 << (data[from] & 0x0f);
            if (bytesOfLength > 8 || from + 1 + uint64_t(bytesOfLength) > size) continue;
            length = bigEndian(data + from + 1, bytesOfLength);
            from += 1 + uint64_t(bytesOfLength);
        }
        const uint64_t unit = kind == 0x6 ? 2 : 1;
        if (from > size || length > (size - from) / unit) continue;
        for (uint64_t i = 0; i < length; ++i)
            if (data[from + i * unit] == 0 && (unit == 1 || data[from + i * unit + 1] == 0)) return true;
    }
    return false;
}

bool holdsNul(const QByteArray& bytes) {
    return bytes.startsWith("bplist") ? binaryHoldsNul(bytes) : xmlHoldsNul(bytes);
}

QVariant stringOf(plist_t node, void (*get)(plist_t, char**)) {
    char* s = nullptr;
    get(node, &s);
    QString text = QString::fromUtf8(s ? s : "");
    free(s);
    return QVariant(text);
}

std::optional<QVariant> convert(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        // libplist keeps signed values as their two's-complement bits.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qlonglong>(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        // By its length: the library's copying getter aborts the process on
        // a string that holds a NUL ("&#0;" in XML, or in a binary list).
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        if (!s || length > uint64_t(std::numeric_limits<qsizetype>::max())) return QVariant(QString());
        return QVariant(QString::fromUtf8(s, static_cast<qsizetype>(length)));
    }
    case PLIST_KEY: return stringOf(node, plist_get_key_val);
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes ? bytes : "", bytes ? static_cast<qsizetype>(length) : 0);
        free(bytes);
        return QVariant(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (kPlistEpochOffset + sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i) {
            auto v = convert(plist_array_get_item(node, i), depth + 1);
            if (!v) return std::nullopt;
            list.append(*v);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return QVariant(map);
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            auto v = convert(value, depth + 1);
            if (v && key) map.insert(QString::fromUtf8(key), *v);
            else ok = false;
            free(key);
            if (!ok) break;
        }
        free(it);
        if (!ok) return std::nullopt;
        return QVariant(map);
    }
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<QVariant> parse(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int32_t>::max() || holdsNul(bytes)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    auto value = convert(root, 0);
    plist_free(root);
    return value;
}

std::optional<QVariantMap> readDictionary(const QString& path) {
    // Another program's file: never waited on, never read past a size no
    // declaration reaches.
    const auto bytes = BoundedRead::regularFile(path, 16 * 1024 * 1024);
    if (!bytes) return std::nullopt;
    auto value = parse(*bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value->toMap();
}

}  // namespace PropertyList
