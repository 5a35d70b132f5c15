/*
 * Turns a growing log into progress, one poll at a time. poll reads on from offset_ and hands the
 * bytes to consume, which updates current_ and records a sample whenever the fraction changes;
 * estimate derives the time left from those samples. The state has no lock, so calls on one object
 * must not overlap.
 */
#include "synthesis/InstallLogTail.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <chrono>
#include <cmath>

#include "core/Constants.h"

static constexpr qint64 kLargestPiece = 1 << 20;

static double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

InstallLogTail::InstallLogTail(QString path, std::function<double()> now)
    : path_(std::move(path)), now_(now ? std::move(now) : std::function<double()>(steadySeconds)) {
    // Starting at the present end skips the lines of earlier installations; a file that doesn't
    // exist yet is read from 0.
    QFileInfo info(path_);
    offset_ = info.exists() ? static_cast<uint64_t>(info.size()) : 0;
}

std::optional<EngineProcess::InstallProgress> InstallLogTail::poll() {
    // Only a regular file's new lines, a bounded piece a turn: a FIFO or a
    // device in its place is never waited on or read without end.
    QFile f(path_);
    if (QFileInfo(path_).isFile() && f.open(QIODevice::ReadOnly)) {
        QByteArray bytes;
        if (f.seek(static_cast<qint64>(offset_))) bytes = f.read(kLargestPiece);
        offset_ += static_cast<uint64_t>(bytes.size());
        consume(bytes);
        f.close();
    }
    if (!current_) return std::nullopt;
    return EngineProcess::InstallProgress{current_->first, current_->second, estimate(current_->first)};
}

void InstallLogTail::consume(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError()) return;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("##P "))) continue;
        const QString rest = line.mid(4);
        const qsizetype blank = rest.indexOf(' ');
        // "##P 40 Unpacking" gives 0.4 and "Unpacking"; a line without a blank after the number is
        // skipped.
        if (blank <= 0) continue;
        const std::optional<int> percent = ConstantRules::parseInteger(rest.left(blank));
        if (!percent) continue;
        const double fraction = std::clamp(*percent / 100.0, 0.0, 1.0);
        // A new label at the same fraction adds no sample, so the moment kept is when the fraction
        // was reached.
        if (!current_ || current_->first != fraction) samples_.emplace_back(now_(), fraction);
        current_ = std::make_pair(fraction, rest.mid(blank + 1));
    }
}

std::optional<int> InstallLogTail::estimate(double x) {
    if (!(x > 0.03 && x < 1)) return std::nullopt;
    const auto first = std::find_if(samples_.begin(), samples_.end(), [](const auto& s) { return s.second >= 0.02; });
    if (first == samples_.end()) return std::nullopt;
    const double t = now_() - first->first;
    if (!(t > 12)) return std::nullopt;
    // From 0.02 to 0.5 in 24 seconds is 0.02 a second, which leaves 0.5 / 0.02 = 25 seconds.
    const double rate = (x - first->second) / t;
    if (!(rate > 0)) return std::nullopt;
    const double raw = (1 - x) / rate;
    // After 25, a raw 35 gives 0.3 * 35 + 0.7 * 25 = 28. Every call that gets here moves the
    // average.
    smoothed_ = smoothed_ ? 0.3 * raw + 0.7 * *smoothed_ : raw;
    return static_cast<int>(std::lround(*smoothed_));
}
