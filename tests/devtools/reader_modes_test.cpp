// --reader-png and --reader-bar-png as a developer runs them: the whole word
// highlighted and its {location, length} line, the panel size, the refusal of
// a word the text lacks; the bar's fourteen images and measuring lines.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "DevModeRun.h"
#include "support/TempDir.h"

namespace {

// Only exact matches count, so pixels blended at a glyph's edge are left out. rgb() on a QColor
// gives an opaque value on both sides, so the image's alpha plays no part.
int pixelsOf(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) ++n;
    return n;
}

}  // namespace

TEST(ReaderPng, HighlightsTheFirstWholeWordAndSaysWhereItIs) {
    TempDir home, out;
    QFile text(out.file("text.md"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // "Invoice" and "voices" hold the letters but are other words.
    text.write("Invoice the voices. The voice is here.\n\nLast voice");
    // Closing flushes the buffered text to disk before the child process opens the file.
    text.close();

    struct Case {
        const char* name;
        QStringList options;
        QString line;
        QSize pixels;
    };
    const QString file = "text=" + text.fileName();
    // The offsets count from the start of the whole text. "Invoice the voices. The " takes 24
    // characters, so "voice" is {24, 5}; the two newlines are at 38 and 39, so "Last voice" is
    // {40, 10} and ends exactly at the text's end. Images have two pixels per point, so 600×200pt
    // gives 1200×400, and a size without both numbers falls back to 760×340.
    const Case cases[] = {
        {"inside the text", {file}, "760×340pt light, word {24, 5}", {1520, 680}},
        {"at the very end", {file, "word=Last voice"}, "760×340pt light, word {40, 10}", {1520, 680}},
        {"a smaller panel, dark", {file, "size=600x200", "dark"}, "600×200pt dark, word {24, 5}", {1200, 400}},
        {"one number is no size", {file, "size=600"}, "760×340pt light, word {24, 5}", {1520, 680}},
        {"the default text", {}, "760×340pt light, word {214, 5}", {1520, 680}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = out.file(QString::fromLatin1(c.name) + ".png");
        // The flat, vivid highlight is set explicitly so that pixelsOf can find it in both the
        // light and the dark panel.
        const ModeRun r = runMode(QStringList{"--reader-png", path, "highlight=#ff2200"} + c.options, home.path());
        ASSERT_EQ(r.status, 0) << r.errors.toStdString();
        // Comparing the whole list also rules out extra output lines.
        EXPECT_EQ(r.lines, QStringList{"wrote " + path + " " + c.line});
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.pixels);
        // The word sits on the chosen colour.
        EXPECT_GT(pixelsOf(image, QColor(0xff, 0x22, 0x00)), 200);
    }
}

TEST(ReaderPng, AWordTheTextLacksWritesNothing) {
    TempDir home, out;
    const QString path = out.file("none.png");
    // "oice" occurs in the default text only inside longer words.
    for (const QString& word : {QStringLiteral("zebra"), QStringLiteral("oice")}) {
        const ModeRun r = runMode({"--reader-png", path, "word=" + word}, home.path());
        EXPECT_EQ(r.status, 1);
        // The refusal goes to stderr alone, and stdout stays empty.
        EXPECT_TRUE(r.lines.isEmpty()) << r.lines.join('\n').toStdString();
        EXPECT_TRUE(r.errors.contains("no word \"" + word + "\" in the text\n")) << r.errors.toStdString();
        // Both words share one path, so an image written for either would show up here.
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(ReaderBarPng, WritesSevenStatesInBothAppearancesWithTheirMeasures) {
    TempDir home, out;
    const ModeRun r = runMode({"--reader-bar-png", out.path()}, home.path());
    ASSERT_EQ(r.status, 0) << r.errors.toStdString();
    EXPECT_EQ(r.lines.last(), "wrote " + out.path());
    const QStringList files = QDir(out.path()).entryList({"*.png"}, QDir::Files, QDir::Name);
    // Seven states in two appearances make 14. Together with the names checked below, this count
    // leaves no room for a stray image.
    EXPECT_EQ(files.size(), 14) << files.join(' ').toStdString();
    for (const char* look : {"light", "dark"})
        for (const char* state :
             {"follow-on", "follow-off", "states", "clicked", "read-as-min", "read-as-ko", "read-as-one"}) {
            // A missing file gives a null QImage with height 0 instead of stopping the test, so
            // the loop reports each absent state by name.
            const QImage image(out.file(QStringLiteral("reader-%1-%2.png").arg(look, state)));
            EXPECT_FALSE(image.isNull()) << look << " " << state;
            EXPECT_EQ(image.height(), 300);
        }
    EXPECT_TRUE(r.lines.contains("bar: height 24, spacing 8")) << r.lines.join('\n').toStdString();
    // The pattern fixes the height at 24 but leaves the button's width open.
    EXPECT_EQ(r.lines.filter(QRegularExpression("^bar: Play  \\d+×24$")).size(), 1);
    // With a single language the list ends right after the ticked entry: no Auto entry and no
    // separator.
    const QStringList one =
        r.lines.filter(QRegularExpression("^read-as-one: narrowest \\d+pt with the status, \\d+pt "
                                          "without; read as: ✓ English$"));
    EXPECT_EQ(one.size(), 1) << r.lines.join('\n').toStdString();
    const QStringList korean = r.lines.filter(QStringLiteral("read-as-ko: "));
    // front() on an empty list is undefined, so the count has to be asserted first.
    ASSERT_EQ(korean.size(), 1);
    // An entry that is not chosen starts with two spaces where the chosen one has "✓ ", which is
    // why three spaces follow "read as:".
    EXPECT_TRUE(korean.front().endsWith("read as:   Auto (English) | — |   English | ✓ Korean |   Japanese"))
        << korean.front().toStdString();
    // The measures come from the light pass only.
    EXPECT_EQ(r.lines.filter(QStringLiteral("read-as-min: ")).size(), 1);
}
