#pragma once
// Small makers for the controls the panes share, each named (object name and
// accessible name) so tests and the interface driver find it. Main thread.
#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "widgets/SettingsSwitch.h"
#include "widgets/UiFonts.h"

namespace SettingsControls {

inline void name(QWidget* w, const QString& objectName) {
    w->setObjectName(objectName);
    w->setAccessibleName(objectName);
}

inline SettingsSwitch* makeSwitch(const QString& title, const QString& objectName, const QString& tooltip = QString()) {
    auto* s = new SettingsSwitch(title);
    s->setObjectName(objectName);
    if (!tooltip.isEmpty()) s->setToolTip(tooltip);
    return s;
}

inline QComboBox* makePopup(const QStringList& items, const QString& objectName) {
    auto* popup = new QComboBox;
    name(popup, objectName);
    popup->addItems(items);
    popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return popup;
}

inline QPushButton* makeButton(const QString& title, const QString& objectName, bool small = false) {
    auto* b = new QPushButton(title);
    name(b, objectName);
    if (small) b->setFont(UiFonts::system(11));
    b->setAutoDefault(false);
    return b;
}

}  // namespace SettingsControls
