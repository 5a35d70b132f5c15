#pragma once
// The two short, newest-first lists of recent texts: what dictation landed
// (20) and what was read aloud (10). Each list is one JSON value in the
// user-defaults store, rewritten on every change, and every change is
// announced with "QuorlineHistoryChanged". Main thread only.
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;

struct HistoryItem {
    QUuid id;
    QString text;
    QDateTime date;

    // The first non-empty line, trimmed of blanks, at most 90 characters
    // followed by "…".
    QString preview() const;
    bool operator==(const HistoryItem&) const = default;
};

class HistoryStore;

enum class HistoryKind { dictations = 0, readings = 1 };
std::optional<HistoryKind> historyKind(int rawValue);
HistoryStore& store(HistoryKind kind);

class HistoryStore {
public:
    // The shared stores. In a self-check run without a test home they live
    // in a private defaults suite that is removed when the process ends, so
    // a run never changes the user's history.
    static HistoryStore& dictations();
    static HistoryStore& readings();

    static const QString didChange;  // "QuorlineHistoryChanged"
    static constexpr double loopWindow = 5.0;

    // A store over a given defaults store (the shared ones use the
    // application's); `now` is the clock, replaceable by checks.
    HistoryStore(
        QString key, int limit, std::shared_ptr<UserDefaults> defaults,
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); });

    const std::vector<HistoryItem>& items() const { return items_; }
    const QString& key() const { return key_; }

    void add(const QString& text);
    void remove(const QUuid& id);
    void clear();
    // The newest text when it was added no more than `loopWindow` seconds ago.
    std::optional<QString> recentlyInserted() const;
    static bool isWithinLoopWindow(const QDateTime& inserted, const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The persisted form: a compact JSON array of {"id", "text", "date"},
    // the date as seconds since 2001-01-01 UTC. Decoding goes item by item:
    // an item that does not decode is left out and counted in `dropped`;
    // none only when the text is not a JSON array.
    static QByteArray encode(const std::vector<HistoryItem>& items);
    static std::optional<std::vector<HistoryItem>> decode(const QByteArray& json, int* dropped = nullptr);
    // Where a stored list that did not decode whole is kept at load, before
    // the next change replaces it.
    QString keptAsidePath() const;

    // Longest text kept, in characters.
    static constexpr int maxCharacters = 200000;

private:
    void keepAside(const QByteArray& text, int dropped) const;
    void persist();
    void announce();

    QString key_;
    int limit_;
    std::shared_ptr<UserDefaults> defaults_;
    std::function<QDateTime()> now_;
    std::vector<HistoryItem> items_;
};
