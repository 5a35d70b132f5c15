#pragma once
// Fills a QMenu from menu records: hidden rows are left out, separators and
// submenus kept, each row's action reported through `triggered`. Main thread.
#include <functional>

#include "shell/MenuRecord.h"

class QMenu;

namespace StatusMenuView {
void fill(QMenu* menu, const MenuRecords& rows, const std::function<void(const MenuItemRecord&)>& triggered);
}
