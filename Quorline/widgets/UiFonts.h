#pragma once
// The interface fonts by point size and weight. Sizes are points as the
// layouts give them (one point is one device-independent pixel here).
#include <QFont>

namespace UiFonts {
QFont system(double pointSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(double pointSize, QFont::Weight weight = QFont::Normal);
}
