#pragma once
// The halo's fixed measures and colours, shared by the window, its renderer
// and the checks. Pure values.
#include <QColor>

namespace HaloLook {
inline constexpr double height = 110;
inline constexpr double workingOpacity = 0.25;
inline constexpr double sweepSpeed = 1260;
inline constexpr double sweepBandWidth = 380;
inline constexpr float sweepBandOpacity = 0.8f;
inline constexpr double spinnerPeriod = 1.4;
inline constexpr double chipSize = 26;
inline constexpr double chipBottom = 28;
inline constexpr double fadeIn = 0.18, fadeOut = 0.22;
inline constexpr double levelChange = 0.09;
inline constexpr double indicatorStart = 0.2;
inline constexpr int wavePointCount = 97;
inline constexpr int shellCount = 24;
inline constexpr double phaseSpeed = 1.8;
inline constexpr double reducedLevel = 0.25;
inline constexpr double reducedBandOpacity = 0.44;

inline QColor recordRed() { return QColor(255, 83, 72); }
inline QColor readBlue() { return QColor(60, 122, 255); }
// The waveform's opacity at a level: 0.68 when quiet.
inline constexpr double opacity(double level) { return 0.68 + 0.32 * level; }
inline constexpr double sweepDuration(double width) { return width / sweepSpeed; }
}  // namespace HaloLook
