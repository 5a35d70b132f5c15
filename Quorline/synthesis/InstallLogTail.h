#pragma once
// Follows "setup.log" during one installation: reads the lines added since the
// start, turns "##P <percent> <label>" lines into progress and estimates the
// time left.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "synthesis/EngineProcess.h"

class InstallLogTail {
public:
    // `now` is seconds on any steady clock.
    explicit InstallLogTail(QString path, std::function<double()> now = {});
    // Reads what was added since the last poll; the current progress, if any.
    std::optional<EngineProcess::InstallProgress> poll();
    // Feeds text as if it had been read from the log (also used by poll).
    void consume(const QByteArray& bytes);
    std::optional<int> estimate(double fraction);

    const QString& path() const { return path_; }
    uint64_t offset() const { return offset_; }

private:
    QString path_;
    uint64_t offset_ = 0;
    std::vector<std::pair<double, double>> samples_;  // (moment, fraction)
    std::optional<std::pair<double, QString>> current_;
    std::optional<double> smoothed_;
    std::function<double()> now_;
};
