#include "widgets/UiFonts.h"

#include <QFontDatabase>

namespace UiFonts {

// Layout points are device-independent pixels; Qt's points are 1/72 inch at
// 96 logical dots per inch.
static double qtPoints(double layoutPoints) { return layoutPoints * 72.0 / 96.0; }

QFont system(double pointSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(qtPoints(pointSize));
    font.setWeight(weight);
    return font;
}

QFont monospaced(double pointSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(qtPoints(pointSize));
    font.setWeight(weight);
    return font;
}

}  // namespace UiFonts
