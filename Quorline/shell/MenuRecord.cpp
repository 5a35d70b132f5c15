/*
 * Builds separator rows, joins the runs of a styled title into plain text and finds rows by id.
 */
#include "shell/MenuRecord.h"

MenuItemRecord MenuItemRecord::separatorItem(const QString& id) {
    MenuItemRecord r;
    r.id = id;
    r.separator = true;
    return r;
}

QString MenuItemRecord::text() const {
    if (attributedTitle.empty()) return title;
    QString s;
    for (const auto& run : attributedTitle) s += run.text;
    return s;
}

const MenuItemRecord* findRecord(const MenuRecords& rows, const QString& id) {
    for (const auto& r : rows) {
        // A row is tested before its submenu, depth first, so of duplicate ids the first from the
        // top wins.
        if (r.id == id) return &r;
        if (const auto* inner = findRecord(r.submenu, id)) return inner;
    }
    return nullptr;
}

MenuItemRecord* findRecord(MenuRecords& rows, const QString& id) {
    return const_cast<MenuItemRecord*>(findRecord(static_cast<const MenuRecords&>(rows), id));
}
