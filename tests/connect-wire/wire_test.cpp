// Message coding: the exact bytes written, kinds kept across a round trip,
// every decode error, and the value model's accessors, equality and hashing.
#include <gtest/gtest.h>

#include <QHash>
#include <cmath>
#include <limits>

#include "connect/ConnectWire.h"
#include "connect/JSONValue.h"

namespace {

using ConnectWire::CodingError;

// The kind of the CodingError, or nullopt when the bytes decode. Any other exception escapes and
// fails the test.
std::optional<CodingError::Kind> decodeError(const QByteArray& bytes) {
    try {
        ConnectWire::decode(bytes);
    } catch (const CodingError& e) {
        return e.kind;
    }
    return std::nullopt;
}

TEST(Wire, EncodeIsCompactWithSortedKeysAtEveryLevel) {
    ConnectMessage m{
        {"type", "x"},
        {"b", 1},
        {"a", JSONObject{{"z", 2.5}, {"c", "x/y"}, {"B", JSONArray{true, nullptr, -3}}}},
        {"Z", "é\t\"\\"},
    };
    // Keys sort by code, so capitals come first: Z before a, and B before c inside. The slash and
    // the é are written as they are, while the tab, the quote and the backslash are escaped.
    EXPECT_EQ(ConnectWire::encode(m),
              QByteArray(R"({"Z":"é\t\"\\","a":{"B":[true,null,-3],"c":"x/y","z":2.5},"b":1,"type":"x"})"));
}

TEST(Wire, FrameHoldsExactlyOneRawNewlineAtTheEnd) {
    QByteArray f = ConnectWire::frame({{"type", "x"}, {"text", "a\nb"}});
    // The line break inside the text is written as the two characters \n. A raw one would make the
    // framer cut the message in two.
    EXPECT_EQ(f.count('\n'), 1);
    EXPECT_EQ(f.back(), '\n');
    EXPECT_EQ(f, QByteArray("{\"text\":\"a\\nb\",\"type\":\"x\"}\n"));
}

// A whole double has to be written so that it does not read back as an integer: 1.0 must not
// become 1.
TEST(Wire, KindsSurviveARoundTrip) {
    const JSONValue values[] = {
        JSONValue("p-1"),
        JSONValue(42),
        JSONValue(1.0),  // stays a double
        JSONValue(2.5),
        JSONValue(-0.0),
        JSONValue(1e300),
        JSONValue(0.1),
        JSONValue(std::numeric_limits<qint64>::max()),
        JSONValue(std::numeric_limits<qint64>::min()),
        JSONValue(false),
        JSONValue(),
        JSONValue(QString::fromUtf8("😀 ü")),
        JSONValue(JSONArray{1, 1.0, "1"}),
        JSONValue(JSONObject{{"k", JSONObject{{"n", 7}}}}),
    };
    for (const JSONValue& v : values) {
        ConnectMessage m{{"type", "pong"}, {"id", v}};
        ConnectMessage back = ConnectWire::decode(ConnectWire::encode(m));
        ASSERT_NE(back.member("id"), nullptr);
        // The kind is compared on its own first, so a failure tells a changed kind from a changed
        // value.
        EXPECT_EQ(back.member("id")->kind(), v.kind()) << ConnectWire::encode(m).constData();
        EXPECT_EQ(*back.member("id"), v) << ConnectWire::encode(m).constData();
    }
}

TEST(Wire, DecodeMapsNumbersByHowTheyAreWritten) {
    // A fraction or an exponent makes a double, even for a whole value such as 1e2. Plain digits
    // make an integer as long as they fit.
    ConnectMessage m = ConnectWire::decode(R"({"i":1,"n":-3,"f":1.0,"e":1e2,"E":2E-1,"big":18446744073709551615})");
    EXPECT_EQ(m.member("i")->kind(), JSONValue::Kind::Int);
    EXPECT_EQ(m.member("n")->kind(), JSONValue::Kind::Int);
    EXPECT_EQ(m.member("f")->kind(), JSONValue::Kind::Double);
    EXPECT_EQ(m.member("e")->kind(), JSONValue::Kind::Double);
    EXPECT_EQ(*m.member("E"), JSONValue(0.2));
    // Past the signed 64-bit range the value is kept as a number.
    EXPECT_EQ(m.member("big")->kind(), JSONValue::Kind::Double);
}

TEST(Wire, DecodeKeepsUnknownMembersAndDropsOneTrailingCR) {
    // The CR is what a CR LF line leaves when it is cut at its LF by something other than the
    // framer.
    ConnectMessage m = ConnectWire::decode("{\"type\":\"ping\",\"zz\":{\"q\":[1,2.5,null,true]}}\r");
    EXPECT_EQ(m.messageType(), QStringLiteral("ping"));
    auto zz = m.object("zz");
    ASSERT_TRUE(zz.has_value());
    auto q = zz->array("q");
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(*q, (JSONArray{1, 2.5, nullptr, true}));
}

TEST(Wire, DecodeErrors) {
    struct Case {
        QByteArray input;
        CodingError::Kind error;
    };
    // An array is valid JSON of the wrong shape and gives notAnObject, but a bare number, string
    // or null counts as malformed. A lone CR is dropped first and leaves empty input, which is
    // malformed too.
    const Case cases[] = {
        {"{bad", CodingError::malformedJSON},
        {"[1,2]", CodingError::notAnObject},
        {"[1]", CodingError::notAnObject},
        {"5", CodingError::malformedJSON},
        {"\"text\"", CodingError::malformedJSON},
        {"null", CodingError::malformedJSON},
        {"", CodingError::malformedJSON},
        {"\r", CodingError::malformedJSON},
        {"{} {}", CodingError::malformedJSON},
        {"{\"a\":1,}", CodingError::malformedJSON},
        {"{'a':1}", CodingError::malformedJSON},
        {"{\"a\":NaN}", CodingError::malformedJSON},
        {"{\"a\":\"\xff\"}", CodingError::malformedJSON},  // not UTF-8
        {"{\"a\":1} // c", CodingError::malformedJSON},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeError(c.input), c.error) << c.input.constData();
}

TEST(Wire, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const int depth = 200000;
    // The brackets are balanced, so the text is valid JSON and depth is the sole reason to refuse
    // it. The error must come as a CodingError, not as a crash.
    QByteArray deep = "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    EXPECT_EQ(decodeError(deep), CodingError::malformedJSON);
    // Ordinary nesting is fine.
    QByteArray modest = "{\"a\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}";
    EXPECT_EQ(decodeError(modest), std::nullopt);
}

TEST(Wire, NonFiniteDoublesCannotBeEncoded) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double d : bad) {
        // The bad number sits in an object inside an array, so the check has to reach nested
        // values. JSON has no way to write NaN or infinity.
        ConnectMessage m{{"type", "x"}, {"deep", JSONArray{JSONObject{{"v", d}}}}};
        try {
            ConnectWire::frame(m);
            // Reached just when frame returns without throwing.
            ADD_FAILURE() << "encoded " << d;
        } catch (const CodingError& e) {
            EXPECT_EQ(e.kind, CodingError::unencodable);
        }
    }
}

TEST(Wire, ErrorMessageShape) {
    // The fatal argument is false, but the extra members are applied last and turn it to true.
    ConnectMessage e = ConnectWire::errorMessage("invalidArgument", "Bad.", false, JSONValue(7), QStringLiteral("s1"),
                                                 {{"field", "rate"}, {"fatal", true}});
    EXPECT_EQ(e, (ConnectMessage{{"type", "error"},
                                 {"code", "invalidArgument"},
                                 {"message", "Bad."},
                                 {"fatal", true},  // extra members replace
                                 {"id", 7},
                                 {"sessionId", "s1"},
                                 {"field", "rate"}}));
    // Without an id or session, those keys are left out altogether and not written as null.
    ConnectMessage bare = ConnectWire::errorMessage("protocolError", ConnectWire::frameTooLargeText(1048576), true);
    EXPECT_EQ(ConnectWire::encode(bare),
              QByteArray(R"({"code":"protocolError","fatal":true,"message":"Frame exceeds 1048576 bytes.","type":"error"})"));
    EXPECT_EQ(ConnectWire::malformedJSONText(12), QStringLiteral("Malformed JSON (12 bytes)."));
}

TEST(JSONValueModel, Accessors) {
    // A double counts as an integer when it has no fraction and is not too large. 8.999e15 passes
    // and 1e16 does not; beyond 2^53, about 9.007e15, a double can no longer hold every whole
    // number.
    EXPECT_EQ(JSONValue(3.0).intValue(), 3);
    EXPECT_EQ(JSONValue(-3.0).intValue(), -3);
    EXPECT_EQ(JSONValue(3.5).intValue(), std::nullopt);
    EXPECT_EQ(JSONValue(1e16).intValue(), std::nullopt);
    EXPECT_EQ(JSONValue(8.999e15).intValue(), qint64(8999000000000000));
    EXPECT_EQ(JSONValue(std::nan("")).intValue(), std::nullopt);
    EXPECT_EQ(JSONValue(std::numeric_limits<double>::infinity()).intValue(), std::nullopt);
    // Text is not parsed into a number, and 1 is not taken for true.
    EXPECT_EQ(JSONValue("3").intValue(), std::nullopt);
    EXPECT_EQ(JSONValue(7).doubleValue(), 7.0);
    EXPECT_EQ(JSONValue(1).boolValue(), std::nullopt);
    EXPECT_EQ(JSONValue(true).boolValue(), true);
    EXPECT_EQ(JSONValue(1).stringValue(), std::nullopt);
    EXPECT_TRUE(JSONValue(nullptr).isNull());
    EXPECT_FALSE(JSONValue(0).isNull());

    // The message accessors follow the same rules: 12.0 reads as the integer 12, and the integer 2
    // reads as the number 2.0.
    ConnectMessage m{{"type", "seek"}, {"offset", 12.0}, {"rate", 2}, {"more", 1}, {"o", JSONObject{}}};
    EXPECT_EQ(m.messageType(), QStringLiteral("seek"));
    EXPECT_EQ(m.integer("offset"), 12);
    EXPECT_EQ(m.number("rate"), 2.0);
    EXPECT_EQ(m.boolean("more"), std::nullopt);
    EXPECT_EQ(m.string("missing"), std::nullopt);
    // A member of the wrong kind gives nullopt, just like a missing one, while an empty object
    // counts as present.
    EXPECT_EQ(m.array("o"), std::nullopt);
    EXPECT_EQ(m.object("o"), JSONObject{});
    EXPECT_EQ(ConnectMessage{}.messageType(), std::nullopt);
}

TEST(JSONValueModel, EqualityAndHashing) {
    // Equality includes the kind, so 1 and 1.0 differ although both answer intValue with 1.
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_NE(JSONValue(0), JSONValue(false));
    EXPECT_NE(JSONValue(), JSONValue(false));
    EXPECT_NE(JSONValue(JSONArray{1, 2}), JSONValue(JSONArray{2, 1}));
    EXPECT_EQ(JSONValue(-0.0), JSONValue(0.0));
    // Equal values must hash alike or QHash would miss them, so the two zeros need one hash
    // despite their different bits.
    EXPECT_EQ(JSONValue(-0.0).hash(), JSONValue(0.0).hash());
    EXPECT_NE(JSONValue(1).hash(), JSONValue(1.0).hash());
    EXPECT_NE(JSONValue(JSONArray{}).hash(), JSONValue(JSONObject{}).hash());

    // A key given twice keeps the value given last.
    JSONObject twice{{"k", 1}, {"k", 2}};
    EXPECT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice.integer("k"), 2);

    JSONObject a{{"x", 1}, {"y", JSONArray{"s"}}};
    // The same members in another order: equality and hash must not depend on the order in which
    // an object was built.
    JSONObject b{{"y", JSONArray{"s"}}, {"x", 1}};
    EXPECT_EQ(JSONValue(a), JSONValue(b));
    EXPECT_EQ(JSONValue(a).hash(), JSONValue(b).hash());

    QHash<JSONValue, int> set;
    set.insert(JSONValue(a), 1);
    set.insert(JSONValue(1), 2);
    set.insert(JSONValue(1.0), 3);
    // 1 and 1.0 are separate keys, which makes three with the object.
    EXPECT_EQ(set.size(), 3);
    // Looked up through b although a was inserted, which works only if both the hash and the
    // equality agree.
    EXPECT_EQ(set.value(JSONValue(b)), 1);
}

}  // namespace
