/*
 * Turns messages into JSON bytes and back. Going out, encode builds a library tree with toTree and
 * prints it on one line, and frame adds the newline that ends it. Coming in, decode runs the
 * parser over the bytes while Builder assembles the message from its events, then checks that the
 * top-level value was an object. Bad input and values that JSON cannot hold surface as a
 * CodingError whose kind tells the cases apart.
 */
#include "connect/ConnectWire.h"

#include "connect/ConnectRecords.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace ConnectWire {

const QString& protocolName() { return ConnectLimits::protocolName(); }

const std::vector<int>& protocolVersions() { return ConnectLimits::versions(); }

const char* CodingError::what() const noexcept {
    switch (kind) {
    case malformedJSON: return "malformed JSON";
    case notAnObject: return "JSON text is not an object";
    case unencodable: return "value cannot be written as JSON";
    }
    return "coding error";
}

namespace {

std::string utf8(const QString& s) {
    QByteArray b = s.toUtf8();
    // The length is passed explicitly so that text containing a null character is not cut short.
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

nlohmann::json toTree(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::Null: return nullptr;
    case JSONValue::Kind::Bool: return *value.boolValue();
    case JSONValue::Kind::Int: return static_cast<std::int64_t>(*value.intValue());
    case JSONValue::Kind::Double: {
        double d = *value.doubleValue();
        // The library would quietly write NaN or infinity as null, so they are refused here and
        // the receiver never gets a changed value.
        if (!std::isfinite(d)) throw CodingError(CodingError::unencodable);
        return d;
    }
    case JSONValue::Kind::String: return utf8(*value.ifString());
    case JSONValue::Kind::Array: {
        nlohmann::json a = nlohmann::json::array();
        for (const JSONValue& e : *value.ifArray()) a.push_back(toTree(e));
        return a;
    }
    case JSONValue::Kind::Object: {
        nlohmann::json o = nlohmann::json::object();
        for (const auto& [key, member] : *value.ifObject()) o[utf8(key)] = toTree(member);
        return o;
    }
    }
    // Reached only for a kind that the switch does not name.
    throw CodingError(CodingError::unencodable);
}

// Hostile input could nest arrays a million levels deep; building (and later
// destroying) such a value recursively would exhaust the stack.
constexpr std::size_t kMaxDepth = 512;

// Builds the message straight from the parser's events, without an
// intermediate tree.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    enum class Top { none, scalar, array, object };
    // Set only when a value is complete at the outermost level, so an object that was never closed
    // leaves it at none.
    Top top = Top::none;
    JSONObject object;  // the top-level object, when `top` is object

    bool null() override { return add(JSONValue()); }
    bool boolean(bool v) override { return add(JSONValue(v)); }
    bool number_integer(number_integer_t v) override { return add(JSONValue(static_cast<qint64>(v))); }
    // 9223372036854775807 is the largest value kept as an integer; 9223372036854775808 becomes a
    // double, and larger ones may lose their last digits.
    bool number_unsigned(number_unsigned_t v) override {
        // Integers past the signed 64-bit range are kept as numbers.
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<qint64>::max()))
            return add(JSONValue(static_cast<double>(v)));
        return add(JSONValue(static_cast<qint64>(v)));
    }
    bool number_float(number_float_t v, const string_t&) override { return add(JSONValue(static_cast<double>(v))); }
    bool string(string_t& v) override { return add(JSONValue(QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& v) override {
        // The key waits in its own container until the value arrives. In {"a":{"b":1}} the outer
        // "a" is untouched while the inner object stores "b", and is used when that object closes.
        stack_.back().key = QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    // Returning false makes sax_parse report failure by its result instead of throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Container {
        bool isObject;
        JSONObject object;
        JSONArray array;
        QString key;
    };
    std::vector<Container> stack_;

    bool open(bool isObject) {
        // 512 open containers are allowed; opening one more stops the parse, and decode reports
        // malformed JSON.
        if (stack_.size() >= kMaxDepth) return false;
        stack_.push_back(Container{isObject, {}, {}, {}});
        return true;
    }
    bool close() {
        // The finished container is taken off the stack before it is added, so that add sees its
        // parent on top. When no parent is left, this was the top-level value.
        Container c = std::move(stack_.back());
        stack_.pop_back();
        if (stack_.empty()) {
            top = c.isObject ? Top::object : Top::array;
            // The contents of a top-level array are let go, since decode rejects the message
            // anyway.
            if (c.isObject) object = std::move(c.object);
            return true;
        }
        return c.isObject ? add(JSONValue(std::move(c.object))) : add(JSONValue(std::move(c.array)));
    }
    bool add(JSONValue v) {
        if (stack_.empty()) {
            top = Top::scalar;
        } else if (stack_.back().isObject) {
            // A key given twice keeps its last value.
            stack_.back().object.insert_or_assign(stack_.back().key, std::move(v));
        } else {
            stack_.back().array.push_back(std::move(v));
        }
        return true;
    }
};

}  // namespace

QByteArray encode(const ConnectMessage& message) {
    nlohmann::json tree = toTree(JSONValue(message));
    std::string text;
    try {
        // Strict handling throws on invalid UTF-8 instead of replacing it, and the catch turns
        // that into the same error kind that toTree uses.
        text = tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        throw CodingError(CodingError::unencodable);
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray frame(const ConnectMessage& message) {
    QByteArray bytes = encode(message);
    // A line feed can mark the end of a frame because the compact output has no line breaks and
    // those inside strings are written as escapes.
    bytes.append('\n');
    return bytes;
}

ConnectMessage decode(const QByteArray& bytes) {
    qsizetype size = bytes.size();
    // A sender that ends its lines with CR LF leaves one carriage return behind, which is not part
    // of the JSON.
    if (size > 0 && bytes[size - 1] == '\r') --size;
    const char* begin = bytes.constData();
    Builder builder;
    bool parsed = false;
    try {
        // The last argument makes the parser insist on the end of input, so "{} {}" fails instead
        // of giving the first object.
        parsed = nlohmann::json::sax_parse(begin, begin + size, &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception&) {
        parsed = false;
    }
    // A bare scalar at the top level is not accepted as JSON text.
    if (!parsed || builder.top == Builder::Top::none || builder.top == Builder::Top::scalar)
        throw CodingError(CodingError::malformedJSON);
    // "[1]" is sound JSON of the wrong shape and gets its own kind, while a bare "5" has already
    // been reported as malformed.
    if (builder.top == Builder::Top::array) throw CodingError(CodingError::notAnObject);
    // The explicit move is needed because a member of a local object would otherwise be copied on
    // return.
    return std::move(builder.object);
}

ConnectMessage errorMessage(const QString& code, const QString& message, bool fatal, const std::optional<JSONValue>& id,
                            const std::optional<QString>& sessionId, const JSONObject& extra) {
    ConnectMessage m{{"type", "error"}, {"code", code}, {"message", message}, {"fatal", fatal}};
    if (id) m.insert_or_assign(QStringLiteral("id"), *id);
    if (sessionId) m.insert_or_assign(QStringLiteral("sessionId"), *sessionId);
    // Extras go in last and replace what is there, so an extra named "code" or "id" would win over
    // the argument.
    for (const auto& [key, value] : extra) m.insert_or_assign(key, value);
    return m;
}

QString frameTooLargeText(qint64 limit) { return QStringLiteral("Frame exceeds %1 bytes.").arg(limit); }

QString malformedJSONText(qint64 frameBytes) { return QStringLiteral("Malformed JSON (%1 bytes).").arg(frameBytes); }

}  // namespace ConnectWire
