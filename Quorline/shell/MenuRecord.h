#pragma once
// A menu as plain records: what each row shows and does. The status menu is
// built and refreshed as records, which the checks read without a tray host;
// `StatusMenu` turns them into a QMenu. Main thread only.
#include <QImage>
#include <QString>
#include <QVariant>
#include <vector>

struct MenuTitleRun {
    // The colour of a run: the menu's own, the quieter secondary text, or
    // the colour of disabled items.
    enum class Tint { none, secondary, disabled };
    QString text;
    Tint tint = Tint::none;
    bool operator==(const MenuTitleRun&) const = default;
};

struct MenuItemRecord {
    QString id;  // names the row for its owner ("redo", "voice", ...)
    QString title;
    std::vector<MenuTitleRun> attributedTitle;  // replaces `title` when not empty
    QString keyEquivalent;                      // "," or "q"; empty for none
    QString action;                             // empty: the row does nothing itself
    QVariant represented;                       // a voice id, a speed, a language code
    bool separator = false;
    bool hidden = false;
    bool enabled = true;
    bool checked = false;
    QImage image;
    bool imageIsTemplate = false;
    bool hasSubmenu = false;
    std::vector<MenuItemRecord> submenu;

    static MenuItemRecord separatorItem(const QString& id = {});
    // The title's text, attributed or plain.
    QString text() const;
    // Enabled as a menu that enables its items automatically shows it: only
    // with an action or a submenu.
    bool autoEnabled() const { return enabled && (!action.isEmpty() || hasSubmenu); }
};

using MenuRecords = std::vector<MenuItemRecord>;

// The row with that id, searching submenus too; null when none.
MenuItemRecord* findRecord(MenuRecords& rows, const QString& id);
const MenuItemRecord* findRecord(const MenuRecords& rows, const QString& id);
