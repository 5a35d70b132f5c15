// The notice card: its text fits on the card in every appearance and
// language, in the palette's colours of that appearance.
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "shell/NoticeBubble.h"
#include "widgets/Paper.h"

namespace {

// Draws the bubble into an image without needing it on screen. The size comes from sizeHint(), so
// the image is as large as the card asks to be, and the transparent fill keeps leftover memory out
// of the pixel checks.
QImage rendered(NoticeBubble& bubble) {
    bubble.resize(bubble.sizeHint());
    QImage image(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bubble.render(&image);
    return image;
}

// Pixels near the text colour, inside the card.
int inked(const QImage& image, const QColor& ink) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed, so smoothed glyph edges still count. With
            // ink (30, 30, 30), a pixel (45, 45, 45) differs by 45 and counts, while (50, 50, 50)
            // differs by exactly 60 and does not.
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 60)
                ++n;
        }
    return n;
}

}  // namespace

TEST(NoticeBubble, ItsTextIsDrawnOnTheCardInBothAppearancesAndInJapanese) {
    const QString key = QStringLiteral("Nothing to read. Select some text, or copy it, then press %@.");
    for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
        L10n::use(language);
        for (const bool dark : {false, true}) {
            // Language and appearance are both set before the bubble is made and given its text,
            // so each pass starts with a fresh card.
            Appearance::setApplicationAppearance(dark);
            NoticeBubble bubble;
            bubble.present(L(key, QStringLiteral("Alt+Shift+R")));
            bubble.hide();
            const QImage image = rendered(bubble);
            const QString name = QStringLiteral("%1-%2").arg(L10n::language() == AppLanguage::japanese ? "ja" : "en",
                                                             dark ? "dark" : "light");
            image.save(QDir::tempPath() + "/ql-notice-" + name + ".png");
            EXPECT_TRUE(bubble.text().contains(QStringLiteral("Alt+Shift+R"))) << name.toStdString();
            if (language == AppLanguage::japanese) {
                // The English key has no such characters, so finding them proves the table's
                // translation was used.
                EXPECT_TRUE(bubble.text().contains(QStringLiteral("読み上げる")));
            }
            const QColor fill = Paper::resolve(Paper::tile(), dark);
            // Row 3 at mid-width lies near the top edge, where the plain fill is expected and no
            // text.
            EXPECT_EQ(image.pixelColor(image.width() / 2, 3).rgb(), fill.rgb()) << name.toStdString();
            EXPECT_GT(inked(image, Paper::resolve(Paper::head(), dark)), 100) << name.toStdString();
            // One or two lines: the card never grows past the screen's width.
            EXPECT_LE(image.width(), 500) << name.toStdString();
        }
    }
    // Both settings are shared by the whole process, so they are put back for the tests that
    // follow.
    Appearance::setApplicationAppearance(std::nullopt);
    L10n::use(AppLanguage::english);
}
