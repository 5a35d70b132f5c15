#pragma once
// The settings' language list in a window of its own, as the Languages pane
// stacks it: the table, its buttons and its note. Alerts are recorded and
// answered "Not Now"; changes are recorded.
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "desktop/Desktop.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/languages/LanguageTable.h"

struct LanguagesTestWindow {
    explicit LanguagesTestWindow(const QString& title = QStringLiteral("Languages")) {
        window.setWindowTitle(title);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor.listView());
        layout->addWidget(editor.buttons());
        layout->addWidget(editor.note());
        editor.runAlert = [this](const LanguageListEditor::Alert& a) {
            alerts.push_back(a.messageText);
            return 1;  // Not Now
        };
        editor.onChange = [this](const std::vector<LanguagePref>& list) { changes.push_back(list); };
    }

    // Shows the list at a fixed place and waits until its first row is on
    // screen.
    bool show(const std::vector<LanguagePref>& list) {
        editor.set(list);
        window.move(80, 80);
        window.show();
        return desktop::waitForWindow(window.windowTitle()) && desktop::waitUntil([this] {
                   QWidget* first = editor.table()->cellWidget(0, 0);
                   return editor.addButton()->isVisible() && first && first->isVisible();
               });
    }

    QWidget window;
    // Declared after the window, so it is destroyed first: its views live in
    // the window.
    LanguageListEditor editor{LanguageListEditor::Style::settings};
    std::vector<QString> alerts;
    std::vector<std::vector<LanguagePref>> changes;
};
