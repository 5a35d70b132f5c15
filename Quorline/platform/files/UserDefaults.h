#pragma once
// Small application state in named suites, each one JSON object in a file.
// A suite whose name is an absolute path lives at that path + ".json"; other
// suites live in the "defaults" folder of the settings folder. Every change
// is written at once, atomically and compactly. A file that cannot be read
// whole (damaged, nested deeper than the stores allow, or too large) is kept
// beside it as "<file>.bad", and the members that can be read are kept.
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

class UserDefaults {
public:
    // The application's own suite (named by the bundle identifier).
    static std::shared_ptr<UserDefaults> standard();
    // A named suite, shared by everyone who asks for the same name; none when
    // its file cannot be placed (folder not creatable, or a bad name).
    static std::shared_ptr<UserDefaults> suite(const QString& name);
    // Forgets a suite and deletes its file (for checks cleaning up).
    static void removeSuite(const QString& name);

    explicit UserDefaults(QString filePath);

    // A larger file is neither read nor written; a change that would make
    // it larger is refused (lastError() says so).
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    QString filePath() const { return path_; }
    std::optional<nlohmann::json> value(const QString& key) const;
    void set(const QString& key, const nlohmann::json& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;

    QString string(const QString& key, const QString& fallback = {}) const;
    bool boolean(const QString& key, bool fallback = false) const;
    double number(const QString& key, double fallback = 0) const;
    long long integer(const QString& key, long long fallback = 0) const;

    // Reads the file again (another writer may have changed it).
    void reload();
    // Reason of the last failed write, empty when it succeeded.
    QString lastError() const;

private:
    // False when the values are too large to write (nothing is written).
    bool persistLocked();
    QString path_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    QString lastError_;
};
