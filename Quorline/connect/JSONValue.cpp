#include "connect/JSONValue.h"

#include <QHashFunctions>
#include <cmath>
#include <cstring>

JSONObject::JSONObject() = default;

JSONObject::JSONObject(std::initializer_list<std::pair<QString, JSONValue>> members) {
    for (const auto& [key, value] : members) insert_or_assign(key, value);
}

const JSONValue* JSONObject::member(const QString& key) const {
    auto it = std::map<QString, JSONValue>::find(key);
    return it == end() ? nullptr : &it->second;
}

std::optional<QString> JSONObject::string(const QString& key) const {
    const JSONValue* v = member(key);
    return v ? v->stringValue() : std::nullopt;
}

std::optional<qint64> JSONObject::integer(const QString& key) const {
    const JSONValue* v = member(key);
    return v ? v->intValue() : std::nullopt;
}

std::optional<double> JSONObject::number(const QString& key) const {
    const JSONValue* v = member(key);
    return v ? v->doubleValue() : std::nullopt;
}

std::optional<bool> JSONObject::boolean(const QString& key) const {
    const JSONValue* v = member(key);
    return v ? v->boolValue() : std::nullopt;
}

std::optional<JSONObject> JSONObject::object(const QString& key) const {
    const JSONValue* v = member(key);
    return v ? v->objectValue() : std::nullopt;
}

std::optional<JSONArray> JSONObject::array(const QString& key) const {
    const JSONValue* v = member(key);
    return v ? v->arrayValue() : std::nullopt;
}

std::optional<QString> JSONObject::messageType() const { return string(QStringLiteral("type")); }

JSONValue::Kind JSONValue::kind() const {
    switch (v_.index()) {
    case 0: return Kind::Bool;
    case 1: return Kind::Int;
    case 2: return Kind::Double;
    case 3: return Kind::String;
    case 4: return Kind::Array;
    case 5: return Kind::Object;
    default: return Kind::Null;
    }
}

std::optional<QString> JSONValue::stringValue() const {
    if (const QString* s = ifString()) return *s;
    return std::nullopt;
}

std::optional<qint64> JSONValue::intValue() const {
    if (const qint64* i = std::get_if<qint64>(&v_)) return *i;
    if (const double* d = std::get_if<double>(&v_)) {
        // Below 9e15 every whole double is exact and fits an int64.
        if (std::isfinite(*d) && std::fabs(*d) < 9e15 && std::round(*d) == *d) return static_cast<qint64>(*d);
    }
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    if (const double* d = std::get_if<double>(&v_)) return *d;
    if (const qint64* i = std::get_if<qint64>(&v_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
    if (const bool* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<JSONObject> JSONValue::objectValue() const {
    if (const JSONObject* o = ifObject()) return *o;
    return std::nullopt;
}

std::optional<JSONArray> JSONValue::arrayValue() const {
    if (const JSONArray* a = ifArray()) return *a;
    return std::nullopt;
}

namespace {

std::size_t combine(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t JSONValue::hash() const {
    switch (kind()) {
    case Kind::Null: return combine(0, 0);
    case Kind::Bool: return combine(1, std::get<bool>(v_) ? 1 : 0);
    case Kind::Int: return combine(2, std::hash<qint64>{}(std::get<qint64>(v_)));
    case Kind::Double: {
        double d = std::get<double>(v_);
        if (d == 0) d = 0;  // -0.0 == 0.0, so both must hash alike
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        return combine(3, std::hash<std::uint64_t>{}(bits));
    }
    case Kind::String: return combine(4, ::qHash(std::get<QString>(v_)));
    case Kind::Array: {
        const auto& a = std::get<JSONArray>(v_);
        std::size_t h = combine(5, a.size());
        for (const JSONValue& e : a) h = combine(h, e.hash());
        return h;
    }
    case Kind::Object: {
        // A sum of the members' hashes does not depend on their order.
        const auto& o = std::get<JSONObject>(v_);
        std::size_t sum = 0;
        for (const auto& [key, value] : o) sum += combine(::qHash(key), value.hash());
        return combine(combine(6, o.size()), sum);
    }
    }
    return 0;
}

size_t qHash(const JSONValue& value, size_t seed) noexcept { return combine(seed, value.hash()); }
