#pragma once
// Another application's declaration, in its desktop entry (or the Info.plist
// of a bundle), that it can take the read shortcut through Connect, and the
// wake URLs that start it. URLs are kept as their exact text.
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

struct HotkeyDeclaration {
    QList<qint64> versions;
    bool hotkeyTarget = false;
    std::optional<QString> wakeURLScheme;

    static const QString& infoPlistKey();
    // Characters left unescaped in an addressing value.
    static const QString& queryValueAllowed();

    HotkeyDeclaration(QList<qint64> versions, bool hotkeyTarget, std::optional<QString> wakeURLScheme)
        : versions(std::move(versions)), hotkeyTarget(hotkeyTarget), wakeURLScheme(std::move(wakeURLScheme)) {}
    // Parses an Info.plist dictionary strictly: any ill-typed value gives none.
    static std::optional<HotkeyDeclaration> fromInfoDictionary(const QVariantMap& info);
    // The desktop entry's keys, X-Quorline-Connect-Versions (required, a
    // list of integers), -HotkeyTarget ("true" or "false") and
    // -WakeURLScheme, as strictly: any ill-typed value gives none.
    static std::optional<HotkeyDeclaration> fromDesktopEntryKeys(const QMap<QString, QString>& keys);
    static const QString& desktopEntryKeyPrefix();

    bool usable() const;

    static bool isValidScheme(const QString& scheme);
    static bool isValidRequestId(const QString& requestId);
    static std::optional<QString> wakeURL(const QString& scheme, const QString& requestId, qint64 version);
    // From a catalogue row's fixed template, "{id}" replaced by the request id.
    static std::optional<QString> wakeURL(const QString& templ, const QString& requestId);
    static std::optional<QString> addressing(const QString& url, const QString& name, const QString& value);

    // The declaration of the application on disk (a ".desktop" file, else a
    // bundle), remembered per path until the file's modification time
    // changes. Main thread only.
    static std::optional<HotkeyDeclaration> load(const QString& bundleURL);

    bool operator==(const HotkeyDeclaration&) const = default;
};
