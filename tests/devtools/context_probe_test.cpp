// How --context-probe cuts the text it types into bursts.
#include <gtest/gtest.h>

#include "devtools/ContextProbe.h"

TEST(ContextProbeTyping, CutsIntoSixteenUnitChunksWithoutSplittingAPair) {
    struct Case {
        QString text;
        std::vector<int> sizes;
    };
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    const std::vector<Case> cases = {
        {QString(40, u'a'), {16, 16, 8}},
        {QString(16, u'a'), {16}},
        {QString(), {}},
        {QString(15, u'a') + emoji + "b", {17, 1}},  // the pair stays whole
    };
    for (const Case& c : cases) {
        // In the last case a cut after 16 units would fall between the emoji's two surrogates, so
        // the first chunk grows to 17 units and "b" is left alone.
        const QStringList chunks = ContextProbe::typingChunks(c.text);
        std::vector<int> sizes;
        for (const QString& chunk : chunks) sizes.push_back(int(chunk.size()));
        EXPECT_EQ(sizes, c.sizes) << c.text.toStdString();
        // Sizes alone would miss dropped, repeated or swapped characters, so the joined chunks
        // must give the text back.
        EXPECT_EQ(chunks.join(QString()), c.text);
    }
}
