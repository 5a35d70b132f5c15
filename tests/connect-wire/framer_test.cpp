// The line framer over real byte streams: the 1 MiB limit at its exact edges,
// line endings, and lines split across reads.
#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>

#include "connect/ConnectRecords.h"
#include "connect/ConnectWire.h"
#include "connect/NDJSONFramer.h"

namespace {

// The framer itself takes its limit as an argument; the small tests below pass 1024 or 64.
constexpr qint64 kLimit = ConnectLimits::maxFrameBytes;

// Frames of one push, or the limit of the FrameTooLarge it threw.
struct PushResult {
    // Stays empty when push throws, even if complete lines came before the oversized one.
    std::vector<QByteArray> frames;
    std::optional<qint64> tooLarge;
};

// Turns the exception into a value, so a table of cases can hold accepted and refused input alike.
// Other exceptions pass through and fail the test.
PushResult pushOnce(NDJSONFramer& framer, const QByteArray& bytes) {
    PushResult r;
    try {
        r.frames = framer.push(bytes);
    } catch (const NDJSONFramer::FrameTooLarge& e) {
        r.tooLarge = e.limit;
    }
    return r;
}

TEST(Framer, OneMebibyteEdges) {
    EXPECT_EQ(kLimit, 1048576);
    struct Case {
        const char* name;
        QByteArray input;
        // 0 means that push succeeds but gives no frame yet.
        qint64 frameBytes;  // -1: must throw
        qint64 pending;
    };
    // The limit covers the line with its ending: limit-1 bytes plus LF make exactly the limit, and
    // so do limit-2 plus CR LF. A rest of limit bytes is refused without waiting, because even a
    // lone LF would take it one byte over.
    const Case cases[] = {
        {"limit-1 bytes + LF is one frame", QByteArray(kLimit - 1, 'a') + "\n", kLimit - 1, 0},
        {"limit bytes + LF is refused", QByteArray(kLimit, 'a') + "\n", -1, 0},
        {"CR counts: limit-2 + CR LF fits", QByteArray(kLimit - 2, 'a') + "\r\n", kLimit - 2, 0},
        {"CR counts: limit-1 + CR LF is refused", QByteArray(kLimit - 1, 'a') + "\r\n", -1, 0},
        {"unterminated rest of limit bytes is refused at once", QByteArray(kLimit, 'a'), -1, 0},
        {"unterminated rest of limit-1 bytes waits", QByteArray(kLimit - 1, 'a'), 0, kLimit - 1},
        {"a good line then an oversized rest is refused", "{}\n" + QByteArray(kLimit, 'a'), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NDJSONFramer framer(kLimit);
        PushResult r = pushOnce(framer, c.input);
        if (c.frameBytes < 0) {
            ASSERT_TRUE(r.tooLarge.has_value());
            EXPECT_EQ(*r.tooLarge, kLimit);
            // After a refusal nothing more is asked of this framer.
            continue;
        }
        ASSERT_FALSE(r.tooLarge.has_value());
        if (c.frameBytes == 0) {
            EXPECT_TRUE(r.frames.empty());
        } else {
            ASSERT_EQ(r.frames.size(), 1u);
            EXPECT_EQ(r.frames[0].size(), c.frameBytes);
            EXPECT_EQ(r.frames[0], QByteArray(c.frameBytes, 'a'));
        }
        EXPECT_EQ(framer.pendingByteCount(), c.pending);
    }
}

TEST(Framer, RestThatGrowsPastTheLimitAcrossReadsIsRefused) {
    NDJSONFramer framer(kLimit);
    ASSERT_TRUE(framer.push(QByteArray(kLimit - 1, 'a')).empty());
    EXPECT_EQ(framer.pendingByteCount(), kLimit - 1);
    // The LF completes a line of exactly the limit: accepted.
    auto frames = framer.push("\n");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), kLimit - 1);

    NDJSONFramer other(kLimit);
    ASSERT_TRUE(other.push(QByteArray(kLimit - 1, 'a')).empty());
    // One more byte brings the rest to the limit with no LF, so it is refused although each read
    // alone was within bounds.
    EXPECT_TRUE(pushOnce(other, "a").tooLarge.has_value());
}

TEST(Framer, LineEndingsAndSplits) {
    struct Case {
        const char* name;
        std::vector<QByteArray> pushes;
        // An empty inner list stands for a push that completes no line.
        std::vector<std::vector<QByteArray>> frames;  // per push
    };
    // A CR at the end of a read stays in the rest and is dropped when the LF after it arrives, so
    // "x\r" then "\n" gives "x". Text after the last LF, such as the 4 in the case of several
    // lines, gives no frame.
    const Case cases[] = {
        {"CR LF CR LF gives one frame", {"{\"type\":\"ping\",\"id\":1}\r\n\r\n"}, {{"{\"type\":\"ping\",\"id\":1}"}}},
        {"split line is joined when its LF arrives", {"{\"a\":", "2}\n"}, {{}, {"{\"a\":2}"}}},
        {"empty lines give nothing", {"\n\n\r\n"}, {{}}},
        {"only one CR is dropped", {"x\r\r\n"}, {{"x\r"}}},
        {"CR inside a line stays", {"a\rb\n"}, {{"a\rb"}}},
        {"several lines in one read, in order", {"1\n2\r\n3\n4"}, {{"1", "2", "3"}}},
        {"rest joins the next read", {"ab", "c\nd", "e\n"}, {{}, {"abc"}, {"de"}}},
        {"CR and LF in separate reads", {"x\r", "\n"}, {{}, {"x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NDJSONFramer framer(1024);
        // One framer takes all pushes of a case, because the rest has to carry over between them.
        for (size_t i = 0; i < c.pushes.size(); ++i) EXPECT_EQ(framer.push(c.pushes[i]), c.frames[i]) << "push " << i;
    }
}

TEST(Framer, CrLfPingDecodesToIntegerId) {
    NDJSONFramer framer(1024);
    // The second CR LF is an empty line and must not reach the decoder, which would refuse it as
    // malformed.
    auto frames = framer.push("{\"type\":\"ping\",\"id\":1}\r\n\r\n");
    ASSERT_EQ(frames.size(), 1u);
    ConnectMessage m = ConnectWire::decode(frames[0]);
    EXPECT_EQ(m.messageType(), QStringLiteral("ping"));
    ASSERT_NE(m.member("id"), nullptr);
    EXPECT_EQ(*m.member("id"), JSONValue(1));
    EXPECT_EQ(m.member("id")->kind(), JSONValue::Kind::Int);
}

TEST(Framer, ByteByByteStreamGivesTheSameFrames) {
    QByteArray stream;
    for (int i = 0; i < 200; ++i) stream += "{\"n\":" + QByteArray::number(i) + "}\r\n";
    // The longest line is 11 bytes with its CR LF, while the stream is 2090 bytes in all. The
    // limit of 64 therefore holds per line, and finished lines must no longer count towards it.
    NDJSONFramer framer(64);
    std::vector<QByteArray> all;
    for (char ch : stream) {
        auto f = framer.push(QByteArray(1, ch));
        all.insert(all.end(), f.begin(), f.end());
    }
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all[199], "{\"n\":199}");
    EXPECT_EQ(framer.pendingByteCount(), 0);
}

}  // namespace
