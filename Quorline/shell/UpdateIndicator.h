#pragma once
// The waiting update and the skipped version behind the status icon's badge,
// the status menu's update item and the home window's update row. A value:
// events change it by fixed rules; it persists in the user defaults so a
// waiting update survives a relaunch.
#include <QHash>
#include <QString>
#include <optional>
#include <variant>

class UserDefaults;

struct UpdateIndicator {
    struct Pending {
        QString version;  // compared on
        QString display;  // shown to the user
        bool operator==(const Pending&) const = default;
    };

    struct Launched {
        QString running;
        std::optional<Pending> pending;
        std::optional<QString> skipped;
    };
    struct WillShow {
        QString version;
        std::optional<QString> display;
        bool userInitiated = false;
    };
    struct Skipped {
        QString version;
    };
    struct NoUpdateFound {
        QString running;
        std::optional<QString> latestInFeed;
    };
    struct UserAttention {};
    struct SessionFinished {};
    using Event = std::variant<Launched, WillShow, Skipped, NoUpdateFound, UserAttention, SessionFinished>;

    enum class AlertTiming { alreadyShown, now, whenIdle };

    static inline const QString pendingKey = QStringLiteral("UpdateIndicator.pending");
    static inline const QString skippedKey = QStringLiteral("UpdateIndicator.skipped");

    std::optional<Pending> pending;
    std::optional<QString> skipped;

    bool operator==(const UpdateIndicator&) const = default;

    void apply(const Event& event);

    static UpdateIndicator saved(const UserDefaults& defaults);
    void save(UserDefaults& defaults) const;

    bool badge() const { return pending.has_value(); }
    std::optional<QString> version() const;
    std::optional<QString> menuTitle() const;
    std::optional<QString> homeTitle() const;

    // Numeric, component by component: "0.3.22" is newer than "0.3.9".
    static bool isNewer(const QString& a, const QString& b);
    // Development builds only: QUORLINE_FAKE_UPDATE, trimmed, when not empty.
    static std::optional<QString> fakeVersion(const QHash<QString, QString>& environment, bool isRelease);
    static AlertTiming alertTiming(bool userInitiated, bool dictating, bool settling, bool reading);
    // Scheduled updates are always shown through the indicator, never by the
    // update framework's own window.
    static bool standardUIShowsScheduledUpdate(bool immediateFocus);
};
