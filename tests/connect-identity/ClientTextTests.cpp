/*
 * Pins how text supplied by a client is cleaned before use: `filtered` drops characters that could
 * forge or reorder a line and shortens the rest, while `token` replaces an unsuitable id by its
 * length.
 */
#include <gtest/gtest.h>

#include "connect/ClientText.h"

TEST(ClientText, FilteringDropsControlsSeparatorsAndBidiFormatting) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Notes"), QStringLiteral("Notes")},
        {QStringLiteral("a\nconnect: conn#1 welcome\r\tb"), QStringLiteral("aconnect: conn#1 welcomeb")},
        {QString::fromUtf16(u"invoice\u202Egpj.exe"), QStringLiteral("invoicegpj.exe")},
        {QString::fromUtf16(u"\u2066x\u2069\u200E\u200F\u061C\u202Ay\u202C"), QStringLiteral("xy")},
        {QString::fromUtf16(u"a\u2028b\u2029c\u0085d\u007Fe") + QChar(0) + "f", QStringLiteral("abcdef")},
        {QString::fromUtf16(u"Grüße 日本 🎧"), QString::fromUtf16(u"Grüße 日本 🎧")},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientText::filtered(c.in), c.out) << c.in.toStdString();

    // The ellipsis counts towards the limit: 100 characters become 63 plus the ellipsis, while
    // exactly 64 stay untouched.
    EXPECT_EQ(ClientText::filtered(QString(100, 'x'), 64), QString(63, 'x') + QChar(0x2026));
    EXPECT_EQ(ClientText::filtered(QString(64, 'x'), 64), QString(64, 'x'));
    // A cut never leaves half a surrogate pair behind.
    const QString emoji = QString(62, 'x') + QString::fromUtf16(u"🎧🎧");
    // Each emoji takes two UTF-16 units, 66 in all. Cutting at 63 would split the first, so it
    // goes entirely.
    EXPECT_EQ(ClientText::filtered(emoji, 64), QString(62, 'x') + QChar(0x2026));
}

TEST(ClientText, TokensAreTheIdOnlyWhenPlain) {
    EXPECT_EQ(ClientText::token("s-1.a_b:c"), "s-1.a_b:c");
    EXPECT_EQ(ClientText::token(QString(64, 'a')), QString(64, 'a'));
    EXPECT_EQ(ClientText::token(QString(65, 'a')), "<65 chars>");
    EXPECT_EQ(ClientText::token("a b"), "<3 chars>");
    EXPECT_EQ(ClientText::token(""), "<0 chars>");
    EXPECT_EQ(ClientText::token("a\nb"), "<3 chars>");
}
