#pragma once
// The status menu as records: its 21 rows in order, what each opening
// refreshes, the update rows, the Voice and Speed choices, and the icon and
// tooltip that the current state gives. No Qt widget is involved, so every
// rule here is checked without a tray host. Main thread only.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/Prefs.h"
#include "shell/MenuRecord.h"
#include "widgets/MenuBarIcon.h"

struct VoiceOption;

namespace StatusActions {
// The action names the rows carry; `StatusMenu` maps them to its hooks.
inline const QString grantAccessibility = QStringLiteral("grantAccessibility");
inline const QString showPendingUpdate = QStringLiteral("showPendingUpdate");
inline const QString readSelection = QStringLiteral("readSelection");
inline const QString readClipboard = QStringLiteral("readClipboard");
inline const QString pickVoice = QStringLiteral("pickVoice");
inline const QString pickSpeed = QStringLiteral("pickSpeed");
inline const QString redoDictation = QStringLiteral("redoDictation");
inline const QString showPanel = QStringLiteral("showPanel");
inline const QString showSettings = QStringLiteral("showSettings");
inline const QString resetShortcuts = QStringLiteral("resetShortcuts");
inline const QString checkForUpdates = QStringLiteral("checkForUpdates");
inline const QString reportIssue = QStringLiteral("reportIssue");
inline const QString rateQuorline = QStringLiteral("rateQuorline");
inline const QString quit = QStringLiteral("quit");
}  // namespace StatusActions

// What one opening of the menu shows, as the application knows it then.
struct StatusMenuFacts {
    enum class Dictation { warm, ready, notInstalled };
    Prefs prefs;
    bool trusted = true;
    bool dictationArmed = false;
    bool readingWarm = false;  // the speech engine answers
    Dictation dictation = Dictation::notInstalled;
    QStringList redoLanguages;  // codes the last take can be redone in
};

// What waits on Accessibility trust, for the tooltip while trust is missing.
enum class TrustWarning { none, shortcutUnavailable, dictationUnavailable, shortcutsPaused };

// What the icon and its tooltip show.
struct StatusLook {
    bool dictating = false;
    bool processing = false;
    bool badge = false;  // an update waits
    bool accessibilityMissing = false;
    bool waitingOnClipboard = false;
    // Told in place of the plain missing-trust tooltip.
    TrustWarning trustWarning = TrustWarning::none;
};
MenuBarState statusState(const StatusLook& look);
StatusIcon statusIcon(const StatusLook& look);
std::optional<QString> statusTooltip(const StatusLook& look);

// Reset Shortcuts: the settings with the read shortcut `freeRead` and the
// right Option voice key, or none when both are already so.
std::optional<Prefs> resetShortcuts(const Prefs& prefs, const KeyCombo& freeRead);

class StatusMenuModel {
public:
    // The rows for the current interface language. "Check for Updates…" only
    // with an updater, "Rate Quorline…" only with the review prompt on.
    void build(bool updaterAvailable, bool reviewRow);
    // The refresh of an opening: trust rows, check marks, status rows, redo row.
    void refresh(const StatusMenuFacts& facts);
    // The update rows: shown with the waiting update's title, else hidden.
    void applyUpdateIndicator(const std::optional<QString>& menuTitle);
    // Refills the Voice submenu: a heading per titled section, the voices
    // below, the check mark on `selected`.
    void setVoices(const std::vector<VoiceOption>& options, const QString& selected);

    const MenuRecords& rows() const { return rows_; }
    MenuItemRecord* row(const QString& id) { return findRecord(rows_, id); }
    const MenuItemRecord* row(const QString& id) const { return findRecord(rows_, id); }

private:
    MenuRecords rows_;
};
