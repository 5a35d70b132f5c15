#pragma once
// One value of a Connect message. Integers and doubles are different cases:
// `int` 1 and `double` 1.0 are not equal, so an "id" keeps its JSON kind.
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class JSONValue;

using JSONArray = std::vector<JSONValue>;

// A string-keyed map of values; a Connect message is one of these whose
// "type" member holds a string. The typed lookups give absent for a missing
// member or a member of another kind. `int`, `double` and `bool` are C++
// keywords, hence `integer`, `number` and `boolean`.
class JSONObject : public std::map<QString, JSONValue> {
public:
    JSONObject();
    // A key given twice keeps the value given last.
    JSONObject(std::initializer_list<std::pair<QString, JSONValue>> members);

    std::optional<QString> string(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;  // also a whole double below 9e15
    std::optional<double> number(const QString& key) const;   // also an int
    std::optional<bool> boolean(const QString& key) const;
    std::optional<JSONObject> object(const QString& key) const;
    std::optional<JSONArray> array(const QString& key) const;
    // The member, whatever its kind; nullptr when missing.
    const JSONValue* member(const QString& key) const;
    // string("type")
    std::optional<QString> messageType() const;
};

using ConnectMessage = JSONObject;

class JSONValue {
public:
    // In declaration order; `hash` numbers them differently (see JSONValue.cpp).
    enum class Kind { Bool, Int, Double, String, Array, Object, Null };

    JSONValue() noexcept : v_(std::monostate{}) {}
    JSONValue(std::nullptr_t) noexcept : v_(std::monostate{}) {}
    JSONValue(bool b) : v_(b) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JSONValue(T i) : v_(static_cast<qint64>(i)) {}
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    JSONValue(T d) : v_(static_cast<double>(d)) {}
    JSONValue(const QString& s) : v_(s) {}
    JSONValue(QString&& s) : v_(std::move(s)) {}
    JSONValue(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
    JSONValue(QLatin1String s) : v_(QString(s)) {}
    JSONValue(const JSONArray& a) : v_(a) {}
    JSONValue(JSONArray&& a) : v_(std::move(a)) {}
    JSONValue(const JSONObject& o) : v_(o) {}
    JSONValue(JSONObject&& o) : v_(std::move(o)) {}

    Kind kind() const;

    std::optional<QString> stringValue() const;
    // An int, or a double that is whole and below 9e15 in magnitude.
    std::optional<qint64> intValue() const;
    // A double, or an int converted.
    std::optional<double> doubleValue() const;
    // A bool only: numbers are not booleans.
    std::optional<bool> boolValue() const;
    std::optional<JSONObject> objectValue() const;
    std::optional<JSONArray> arrayValue() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }

    // Direct access without copying; nullptr for another kind.
    const QString* ifString() const { return std::get_if<QString>(&v_); }
    const JSONArray* ifArray() const { return std::get_if<JSONArray>(&v_); }
    const JSONObject* ifObject() const { return std::get_if<JSONObject>(&v_); }

    bool operator==(const JSONValue& other) const { return v_ == other.v_; }
    bool operator!=(const JSONValue& other) const { return !(*this == other); }

    // Agrees with ==: -0.0 hashes like 0.0, an object's member order does
    // not matter.
    std::size_t hash() const;

private:
    std::variant<bool, qint64, double, QString, JSONArray, JSONObject, std::monostate> v_;
};

size_t qHash(const JSONValue& value, size_t seed = 0) noexcept;

template <>
struct std::hash<JSONValue> {
    std::size_t operator()(const JSONValue& v) const noexcept { return v.hash(); }
};
