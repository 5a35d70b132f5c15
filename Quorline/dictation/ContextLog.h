#pragma once
// The context-prompting log: one JSON line per take that went through
// context prompting (development variant, switch on), and the plain-text
// report the developer command line prints from it. The log quotes dictated
// words and field text, so the file is private to the user (0600). `append`
// may be called from any thread (one process-wide lock); `read` and `report`
// take no lock.
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "dictation/ContextPrompt.h"

class UserDefaults;

namespace ContextLog {

struct Entry {
    QDateTime time;
    QString app;
    QString language;
    int chars = 0;
    int tokens = 0;
    QString result;  // "used" or "skipped"
    std::optional<QString> reason;
    bool replacedStyle = false;
    std::vector<ContextPrompt::Change> changes;
    std::optional<double> shadowSeconds;
    std::optional<double> guardSeconds;
};

const QString& url();
Entry entry(const ContextPrompt::Outcome& outcome, const std::vector<ContextPrompt::Change>& changes,
            std::optional<double> shadowSeconds, const QDateTime& now);
// One line: sorted keys, unescaped slashes, whole-second UTC time.
QByteArray encode(const Entry& entry);
std::optional<Entry> decode(const QByteArray& line);
bool append(const Entry& entry, const QString& path, const std::shared_ptr<UserDefaults>& defaults, bool release);
bool append(const Entry& entry, const QString& path = url());
// A log larger than this (months of takes) is not read.
inline constexpr qint64 maxBytes = 64 * 1024 * 1024;
std::vector<Entry> read(const QString& path = url());
QString report(const std::vector<Entry>& entries, const std::optional<QDateTime>& since);

}  // namespace ContextLog
