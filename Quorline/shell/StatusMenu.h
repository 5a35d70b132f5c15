#pragma once
// The status item: a tray icon with the status menu. The menu is built from
// `StatusMenuModel` records and refreshed from the application's facts each
// time it opens. Every choice goes to a hook of `StatusMenuHooks`, which the
// application delegate fills; an empty hook makes its row do nothing.
//
// Use (main thread only):
//   StatusMenu menu(hooks);   // builds the rows, nothing shown yet
//   menu.show();              // puts the icon in the tray
//   menu.setLook(look);       // icon and tooltip, whenever the state changes
//   menu.setVoices(options, selected);   // after the catalogue or languages change
//   menu.applyUpdateIndicator(Updater::shared().indicator().menuTitle());
//   menu.build();             // again after the interface language changed
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/StatusMenuModel.h"

class QMenu;
class QSystemTrayIcon;

struct StatusMenuHooks {
    // Asked at each opening, after `willOpen`, for what the rows show.
    std::function<StatusMenuFacts()> facts;
    // At each opening, before the facts are asked (re-read trust, adopt the
    // engine's voice and speed).
    std::function<void()> willOpen;
    // A plain left click on the icon (show or hide Home).
    std::function<void()> clicked;

    std::function<void()> grantAccessibility, showPendingUpdate, readSelection, readClipboard, showPanel, showSettings,
        resetShortcuts, checkForUpdates, quit;
    // Default to the issue report window and the review page.
    std::function<void()> reportIssue, rateQuorline;
    std::function<void(const QString& voiceID)> pickVoice;
    std::function<void(double speed)> pickSpeed;
    std::function<void(const QString& languageCode)> redoDictation;

    bool updaterAvailable = false;  // builds "Check for Updates…"
};

class StatusMenu : public QObject {
    Q_OBJECT
public:
    explicit StatusMenu(StatusMenuHooks hooks, QObject* parent = nullptr);
    ~StatusMenu() override;

    // (Re)builds the rows and the menu in the current interface language.
    void build();
    void show();
    void hide();
    void setLook(const StatusLook& look);
    void setVoices(const std::vector<VoiceOption>& options, const QString& selected);
    void applyUpdateIndicator(const std::optional<QString>& menuTitle);

    // The refresh of an opening, as the menu does it before it shows.
    void refreshForOpening();
    // Runs a row's action as a click on it would; a row whose value is
    // missing or of the wrong type does nothing.
    void perform(const MenuItemRecord& row);

    const StatusMenuModel& model() const { return model_; }
    const StatusLook& look() const { return look_; }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* menu() const { return menu_.get(); }
    // The panel's text colour the template icon is drawn in; the default
    // follows the desktop's light or dark preference.
    static std::function<QColor()> panelForeground;

private:
    void realize();
    void activated(int reason);
    void popUp();

    StatusMenuHooks hooks_;
    StatusMenuModel model_;
    StatusLook look_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    // A change that came while the menu was open, shown once it has closed.
    bool realizePending_ = false;
};
