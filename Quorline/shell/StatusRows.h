#pragma once
// The status menu's rows that read the settings and the trust state: the
// Accessibility row, the dictation and reading hint rows, and the redo row
// with its language submenu. Pure functions over menu records; main thread
// (they read the interface language's table).
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "shell/MenuRecord.h"

struct Prefs;

// The grant row: the orange "!" dot (not a template) and the missing-permission title.
MenuItemRecord makeAccessibilityMenuItem(const QString& action);
void showAccessibilityRow(MenuItemRecord& item, MenuItemRecord& separator, bool trusted);

// (dictation row, reading row): the state texts with the key hints, or the
// state texts alone while dictation is on but the voice key is not armed.
std::pair<QString, QString> menuStatusRows(const QString& dictation, const QString& reading, bool armed,
                                           bool dictationEnabled, const Prefs& prefs);

// "3× <voice key>", or none with separate shortcuts in toggle mode (no triple tap there).
std::optional<QString> redoMenuHint(const Prefs& prefs);
std::vector<MenuTitleRun> redoMenuTitle(const std::optional<QString>& hint, bool enabled);
// Shown; enabled with languages, each a submenu row carrying its code.
void configureRedoMenuItem(MenuItemRecord& item, const QStringList& languages, const std::optional<QString>& hint,
                           const QString& action);
