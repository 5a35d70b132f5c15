// Turning the status menu's records into QMenu rows.
#include "shell/StatusMenuView.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace StatusMenuView {

// Starts from an empty menu each time and calls itself for submenus with the same `triggered`, so
// a choice at any depth reaches one handler.
void fill(QMenu* menu, const MenuRecords& rows, const std::function<void(const MenuItemRecord&)>& triggered) {
    menu->clear();
    for (const auto& row : rows) {
        if (row.hidden) continue;
        if (row.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (row.hasSubmenu) {
            auto* sub = menu->addMenu(row.text());
            fill(sub, row.submenu, triggered);
            // The submenu's own action stands for its row, so the state, name and icon code below
            // serves both kinds.
            action = sub->menuAction();
        } else {
            action = menu->addAction(row.text());
            if (!row.action.isEmpty()) {
                // The handler keeps its own copy, because the caller's records may be changed or
                // replaced before the click.
                const MenuItemRecord copy = row;
                QObject::connect(action, &QAction::triggered, menu, [copy, triggered] { triggered(copy); });
            }
        }
        action->setEnabled(row.autoEnabled());
        action->setObjectName(row.id);
        // Only a checked row is made checkable; a later fill sets the marks afresh.
        if (row.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // "q" becomes Ctrl+Q and "," becomes Ctrl+,.
        if (!row.keyEquivalent.isEmpty())
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + row.keyEquivalent.toUpper()));
        if (!row.image.isNull()) action->setIcon(QIcon(QPixmap::fromImage(row.image)));
    }
}

}  // namespace StatusMenuView
