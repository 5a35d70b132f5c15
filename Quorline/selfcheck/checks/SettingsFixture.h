#pragma once
// A Settings window for the checks: built, refreshed, shown off screen (so
// layout, focus and field editing work as on screen) and made the active
// window; its `onChange` recorded. Main thread.
#include <QApplication>
#include <QPushButton>
#include <memory>
#include <optional>

#include "platform/queues/RunLoop.h"
#include "shell/app/SettingsServices.h"
#include "windows/settings/SettingsWindow.h"

namespace settings_fixture {

struct Opened {
    std::unique_ptr<SettingsWindow> window;
    std::shared_ptr<std::optional<Prefs>> last = std::make_shared<std::optional<Prefs>>();
};

inline Opened open(const Prefs& prefs, const QString& tab) {
    Opened o;
    o.window = std::make_unique<SettingsWindow>();
    SettingsServices::wireShell(o.window->services);
    auto last = o.last;
    o.window->onChange = [last](const Prefs& p) { *last = p; };
    o.window->loginItemEnabled = [] { return false; };
    o.window->refresh(prefs);
    o.window->select(tab);
    o.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    o.window->show();
    QApplication::setActiveWindow(o.window.get());
    RunLoop::spinUntil([&] { return QApplication::activeWindow() == o.window.get(); }, 2.0, 0.01);
    RunLoop::spin(0.02);
    return o;
}

inline void close(Opened& o) {
    if (o.window) o.window->closeWindow();
    RunLoop::spin(0.01);
}

// The first button with that title on the shown page, depth first. Every
// page lives in the window, hidden while another one is up, so a search that
// counted hidden pages would find the language list's "+" and "–" before the
// Vocabulary pane's.
inline QPushButton* buttonTitled(QWidget* root, const QString& title) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == title && b->isVisibleTo(root)) return b;
    return nullptr;
}

inline QStringList words(const std::vector<VocabEntry>& entries) {
    QStringList list;
    for (const VocabEntry& e : entries) list << e.term;
    return list;
}

}  // namespace settings_fixture
