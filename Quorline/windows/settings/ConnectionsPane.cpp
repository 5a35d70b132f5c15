/*
 * Shows which apps may connect and lets the user connect, set up or revoke them. The store is the
 * source of truth: reload() reads its settings and grants, works out a state for each catalogue
 * entry and rebuilds the list, while edits and row actions write to the store and then reload. The
 * maps of states, hints and running connection attempts are keyed by entry id and outlast a single
 * reload. Widgets are made in the constructor, but rows and layout wait for the first view(),
 * which reload() calls itself. Late callbacks check a shared alive flag before touching the pane.
 */
#include "windows/settings/ConnectionsPane.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/L10n.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/text/RelativeTime.h"
#include "widgets/DarkControls.h"
#include "widgets/SettingsSwitch.h"
#include "widgets/UiFonts.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/PluginSetupPage.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsPalette.h"
#include "windows/settings/SettingsWindow.h"

namespace {

using Role = SettingsPalette::TextRole;

WrappingLabel* secondaryText(const QString& text, double size) {
    auto* label = new WrappingLabel(text);
    label->setFont(UiFonts::system(size));
    SettingsPalette::setRole(label, Role::secondary);
    return label;
}

QRadioButton* radio(const QString& title, const QString& objectName) {
    auto* button = new QRadioButton(title);
    SettingsControls::name(button, objectName);
    // Without auto-exclusion a click on the chosen button would switch it off, so edited() also
    // turns it back on.
    button->setAutoExclusive(false);  // edited() keeps the two apart
    DarkControls::apply(button);
    return button;
}

}  // namespace

// The prefix alone decides, and its case matters.
bool ConnectionsPane::isVerified(const QString& identity) { return !identity.startsWith(QLatin1String("unverified:")); }

QString ConnectionsPane::used(const QDateTime& date, const QDateTime& now) {
    // A date in the future gives a negative difference and so also reads as just now. A use 59
    // seconds ago does too; at 60 the relative wording begins.
    if (date.secsTo(now) < 60) return L("Used just now");
    const QDateTime earlier = std::min(date, now);
    const QString relative = RelativeTime::ago(earlier.toMSecsSinceEpoch() / 1000.0, now.toMSecsSinceEpoch() / 1000.0,
                                               L10n::language().locale().name());
    return L("Used %@", relative);
}

// The controls exist from here on, before any layout, so the page can put enabledCheck in its
// header. They have no parent until they are placed, which is why the destructor has to look after
// them.
ConnectionsPane::ConnectionsPane(std::vector<ConnectCatalogEntry> list) : entries(std::move(list)) {
    installDefaultServices();
    enabledCheck = SettingsControls::makeSwitch(L("Allow app connections"), QStringLiteral("connections-enabled"));
    enabledCheck->setAccessibleName(QStringLiteral("connections-enabled"));
    routeCheck =
        SettingsControls::makeSwitch(L("Use read shortcut in supported apps"), QStringLiteral("connections-route"));
    preferSelection = radio(L("Selection, otherwise document"), QStringLiteral("connections-prefer-selection"));
    preferDocument = radio(L("Whole document"), QStringLiteral("connections-prefer-document"));
    controlsCheck = SettingsControls::makeSwitch(L("Show playback controls"), QStringLiteral("connections-controls"));
    disabledNote = new WrappingLabel;
    unsavedNote = new WrappingLabel;
    appsList = new QWidget;
    appsList->setObjectName(QStringLiteral("connections-apps"));
    listLayout_ = new QVBoxLayout(appsList);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
}

// The flag falls first, so a store or wake callback arriving from now on leaves the pane alone.
ConnectionsPane::~ConnectionsPane() {
    *alive_ = false;
    setupPage.reset();
    rows.clear();
    otherRows.clear();
    // The view and the switch belong to the page that hosts them once
    // placed; unplaced, they are ours.
    const std::vector<QPointer<QWidget>> loose{enabledCheck,  routeCheck,   preferSelection, preferDocument,
                                               controlsCheck, disabledNote, unsavedNote,     appsList};
    // Deleting the view also deletes the controls inside it. The guarded pointers above turn null
    // when that happens, so the loop below deletes only what was left outside.
    if (view_ && !view_->parent()) delete view_;
    for (const auto& w : loose)
        if (w && !w->parent()) delete w;
}

// Built once: build() appends to the rows and connects the controls, so a second run would double
// both.
QWidget* ConnectionsPane::view() {
    if (!view_) view_ = build();
    return view_;
}

QWidget* ConnectionsPane::inset(QWidget* view, int vertical) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(14, vertical, 14, vertical);
    layout->setSpacing(0);
    layout->addWidget(view);
    return holder;
}

QWidget* ConnectionsPane::column(const std::vector<QWidget*>& views, int spacing) {
    return SettingsWindow::column(views, spacing);
}

QWidget* ConnectionsPane::section(const QString& title, QWidget* body) { return SettingsWindow::group(title, {body}); }

QWidget* ConnectionsPane::switchRow(SettingsSwitch* control) { return SettingsWindow::row(control->title(), control); }

QWidget* ConnectionsPane::build() {
    for (const ConnectCatalogEntry& entry : entries) rows.push_back(std::make_unique<Row>(entry, this));
    for (SettingsSwitch* s : {enabledCheck, controlsCheck, routeCheck})
        QObject::connect(s, &QAbstractButton::clicked, this, [this, s] { edited(s); });
    for (QRadioButton* r : {preferSelection, preferDocument})
        QObject::connect(r, &QAbstractButton::clicked, this, [this, r] { edited(r); });

    auto* intro = secondaryText(L("Read aloud with word highlighting in connected apps."), 12);
    disabledNote->setText(L("App access is off. Enable it above to connect."));
    disabledNote->setFont(UiFonts::system(11));
    SettingsPalette::setRole(disabledNote, Role::orange);
    SettingsControls::name(disabledNote, QStringLiteral("connections-disabled-note"));
    disabledNote->hide();
    unsavedNote->setText(
        L("Quorline couldn’t save this change to disk. It keeps trying; until then the change is lost if Quorline "
          "quits."));
    unsavedNote->setFont(UiFonts::system(11));
    SettingsPalette::setRole(unsavedNote, Role::red);
    SettingsControls::name(unsavedNote, QStringLiteral("connections-unsaved-note"));
    unsavedNote->hide();

    // A first list from the catalogue alone, before any state is known; reload() replaces it with
    // the real one.
    std::vector<QWidget*> initial;
    for (const auto& row : rows)
        if (row->entry->listedWhenAbsent) initial.push_back(row->view);
    fill(initial);

    QWidget* radios = column({preferSelection, preferDocument}, 8);
    QWidget* reading = column({switchRow(routeCheck), inset(radios, 12), switchRow(controlsCheck)}, 0);

    QWidget* pane =
        column({intro, disabledNote, unsavedNote, section(L("Apps"), appsList), section(L("Read Aloud"), reading)}, 20);
    pane->setObjectName(QStringLiteral("connections-pane"));
    // The extra 28 are the 14-pixel margins that inset() puts on the left and right of a row.
    pane->setMinimumWidth(rowWidth + 28);
    return pane;
}

// Rebuilds the list from scratch while reusing the row views. Separators go between rows only, so
// three views leave five widgets in the layout, and none leave it empty.
void ConnectionsPane::fill(const std::vector<QWidget*>& views) {
    // Row views outlive the list's wrappers: take them out before the
    // wrappers and separators go.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* holder = item->widget()) {
            for (QWidget* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (child->property("connectionsRow").toBool()) {
                    // Hidden before it loses its parent, so it does not appear as a window of its
                    // own; show() below brings it back once it is placed again.
                    child->hide();
                    child->setParent(nullptr);
                }
            delete holder;
        }
        delete item;
    }
    for (size_t i = 0; i < views.size(); ++i) {
        if (i > 0) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.25);"));
            listLayout_->addWidget(line);
        }
        QWidget* holder = inset(views[i], 8);
        listLayout_->addWidget(holder);
        views[i]->show();
    }
}

std::vector<QWidget*> ConnectionsPane::arrangedViews() const {
    std::vector<QWidget*> list;
    for (int i = 0; i < listLayout_->count(); ++i)
        if (QWidget* w = listLayout_->itemAt(i)->widget()) list.push_back(w);
    return list;
}

// Called on every reload, but observes a given store only once. When the store is replaced, the
// new one is observed and its observation takes the place of the old.
void ConnectionsPane::hook(const std::shared_ptr<ConnectStore>& current) {
    if (hookedStore_.lock() == current) return;
    hookedStore_ = current;
    std::weak_ptr<bool> alive = alive_;
    observation_ = current->observe([this, alive] {
        if (alive.lock() && *alive.lock()) reload();
    });
}

// Does nothing beyond building the view while there is no store. Otherwise it brings controls,
// states and rows into line with the store, and it can be called at any time on the main thread.
void ConnectionsPane::reload() {
    view();
    const auto current = store();
    if (!current) return;
    hook(current);
    // While this is set, edited() returns at once, so half-filled controls cannot be written back
    // to the store.
    loading = true;
    const ConnectSettings settings = current->settings();
    enabledCheck->setChecked(settings.enabled);
    routeCheck->setChecked(settings.routeHotkey);
    controlsCheck->setChecked(settings.showControls);
    // Any value other than "document" selects the first choice, so exactly one of the two is
    // checked.
    preferSelection->setChecked(settings.prefer != QLatin1String("document"));
    preferDocument->setChecked(settings.prefer == QLatin1String("document"));
    routeCheck->setEnabled(settings.enabled);
    controlsCheck->setEnabled(settings.enabled);
    // The choice of text matters only to the read shortcut, so it needs both switches: with access
    // on and the shortcut off, the two buttons stay grey.
    preferSelection->setEnabled(settings.enabled && settings.routeHotkey);
    preferDocument->setEnabled(settings.enabled && settings.routeHotkey);
    disabledNote->setVisible(!settings.enabled);
    unsavedNote->setVisible(current->hasUnsavedRevocation());

    const std::vector<GrantRecord> grants = current->grants();
    const QDateTime date = now();
    std::vector<QWidget*> listed;
    listedIDs.clear();
    for (const auto& row : rows) {
        const ConnectCatalogEntry& entry = *row->entry;
        const auto url = appURL(entry.bundleId);
        const bool declares = url && declaresConnect(*url);
        const ConnectionState state =
            ConnectionState::resolve(entry, url.has_value(), grants, declares, extensionAvailable(entry));
        // Stored for every entry, listed or not, because act(), connect() and show() decide by
        // this map and not by asking the store again.
        states.insert_or_assign(entry.id, state);
        const bool isConnected = state.kind() == ConnectionState::Case::connected;
        if (isConnected) {
            // A finished connection drops its hint and its running attempt; otherwise both would
            // show again after a later disconnect.
            hints.erase(entry.id);
            connecting.erase(entry.id);
        }
        const auto hint = hints.count(entry.id) ? std::optional<QString>(hints.at(entry.id)) : std::nullopt;
        row->show(entry, state, url, connecting.count(entry.id) > 0, hint, settings.enabled, date);
        // A connected app stays listed even when it is no longer found, so its access can still be
        // revoked. An app that is neither connected nor found needs both flags to appear.
        if (isConnected || url || (entry.listedWhenAbsent && entry.existsOnThisDesktop)) {
            listed.push_back(row->view);
            listedIDs.push_back(entry.id);
        }
    }
    others = AllowedApp::others(grants, entries);
    // These rows are made anew each time, so a reference to one does not survive a reload. The
    // catalogue rows are kept and only updated.
    otherRows.clear();
    for (const AllowedApp& app : others) {
        auto row = std::make_unique<Row>(std::nullopt, this);
        row->show(app, appURL(app.lookupBundleId()), date);
        otherRows.push_back(std::move(row));
    }
    for (const auto& row : otherRows) listed.push_back(row->view);
    fill(listed);
    if (setupPage) setupPage->refresh();
    loading = false;
}

// Takes all controls together as the new settings, writes them only if they differ from the stored
// ones, and reloads either way so that dependent controls follow.
void ConnectionsPane::edited(QAbstractButton* sender) {
    if (loading) return;
    // A radio button is switched on by a click, never off.
    if (sender == preferSelection || sender == preferDocument) {
        sender->setChecked(true);
        (sender == preferSelection ? preferDocument : preferSelection)->setChecked(false);
    }
    const ConnectSettings next{enabledCheck->isChecked(), routeCheck->isChecked(),
                               preferDocument->isChecked() ? QStringLiteral("document") : QStringLiteral("selection"),
                               controlsCheck->isChecked()};
    if (const auto current = store(); current && !(next == current->settings())) current->setSettings(next);
    reload();
}

void ConnectionsPane::revokeAll(const std::vector<QString>& grantIds) {
    const auto current = store();
    if (!current) return;
    for (const QString& id : grantIds) current->revoke(id);
}

// Does what the row's button stands for in its present state: revoke, open the app's page, set up
// or connect. An entry without a recorded state is left alone.
void ConnectionsPane::act(Row& row) {
    if (row.other) {
        // Copied because a reload destroys the rows of other apps, this one included; `row` must
        // not be used after it.
        const std::vector<QString> ids = row.other->grantIds;
        revokeAll(ids);
        reload();
        return;
    }
    if (!row.entry) return;
    const ConnectCatalogEntry entry = *row.entry;
    const auto found = states.find(entry.id);
    if (found == states.end()) return;
    // Also a copy: a reload writes new states into the map while the grant ids of this one are
    // still being revoked.
    const ConnectionState state = found->second;
    switch (state.kind()) {
    case ConnectionState::Case::connected:
        revokeAll(state.app()->grantIds);
        reload();
        if (entry.pluginKind == ConnectCatalogEntry::PluginKind::browserExtension) removeBrowserHost(entry.id);
        break;
    case ConnectionState::Case::notInstalled:
        if (state.url()) openURL(*state.url());
        break;
    case ConnectionState::Case::notConnected:
        if (entry.pluginName) openSetup(entry);
        else connect(entry);
        break;
    case ConnectionState::Case::comingSoon: break;
    }
}

// Replaces any earlier setup page. It is refreshed before onSetup hands it over, so it is first
// seen with current contents.
void ConnectionsPane::openSetup(const ConnectCatalogEntry& entry) {
    setupPage = std::make_unique<PluginSetupPage>(entry, this);
    setupPage->refresh();
    if (entry.pluginKind == ConnectCatalogEntry::PluginKind::safariExtension) setupPage->checkSafari();
    if (onSetup) onSetup(*setupPage);
}

// Reloads first so that the state tested below is current. Setup opens only for an entry that has
// a plugin name and is not connected; for the others, and for an unknown id, the reload is all
// that happens.
void ConnectionsPane::show(const QString& entryID) {
    reload();
    for (const ConnectCatalogEntry& entry : entries) {
        if (entry.id != entryID) continue;
        const auto state = states.find(entry.id);
        if (entry.pluginName && state != states.end() && state->second.kind() == ConnectionState::Case::notConnected)
            openSetup(entry);
        return;
    }
}

// Starts a connection if access is on, the entry is known to be unconnected, no attempt is running
// and the app is found; otherwise it returns without a message. Each path then leaves either a
// hint or a running attempt for the final reload to show.
void ConnectionsPane::connect(const ConnectCatalogEntry& entry) {
    const auto current = store();
    if (!current || !current->settings().enabled) return;
    const auto state = states.find(entry.id);
    if (state == states.end() || state->second.kind() != ConnectionState::Case::notConnected) return;
    if (connecting.count(entry.id)) return;
    const auto url = appURL(entry.bundleId);
    if (!url) return;
    // The cool-down and the approval are dealt with before the app is launched or woken, so that
    // they are in place when it asks to connect.
    current->liftCoolDown(std::set<QString>(entry.clientIds.begin(), entry.clientIds.end()));
    preapprove(entry);
    hints.erase(entry.id);
    using Kind = ConnectCatalogEntry::PluginKind;
    switch (entry.pluginKind) {
    case Kind::browserExtension:
        // The app is launched only once the host is registered; after a failure the hint asks the
        // user to open it and try again.
        if (installBrowserHost(entry.id)) {
            launch(*url);
            hints[entry.id] = finishHint(entry);
        } else {
            hints[entry.id] =
                L("Quorline couldn’t register with %@. Open %@ once, then try again.", entry.name, entry.name);
        }
        break;
    case Kind::safariExtension:
        showSafariSettings();
        hints[entry.id] = finishHint(entry);
        break;
    case Kind::plugin: {
        // The last known instance is passed along only if the entry names a parameter for it and
        // the store remembers one.
        std::optional<WakeQueryItem> item;
        if (entry.wakeInstanceParam)
            if (const auto instance = current->lastInstance(entry.clientIds))
                item = WakeQueryItem{*entry.wakeInstanceParam, *instance};
        // The answer can come after the pane is gone, so the callback holds the flag weakly and
        // the entry by value.
        std::weak_ptr<bool> alive = alive_;
        // An application known by its desktop entry goes by the entry's id,
        // as the handler of its wake URL is named.
        const QString appId = url->endsWith(QLatin1String(".desktop"))
                                  ? DesktopEntry::applicationId(QFileInfo(*url).fileName())
                                  : entry.bundleId;
        // A woken app is marked as connecting until wakeEnded() or a reload that finds it
        // connected clears the mark. If it could not be woken, it is simply launched and the user
        // is told how to finish by hand.
        const auto answer = router()->wakeToConnect(*url, appId, entry.connectActivates, item,
                                                    [this, alive, entry](ConnectWakeResult::End end) {
                                                        if (const auto a = alive.lock(); a && *a) wakeEnded(entry, end);
                                                    });
        if (answer == ConnectWakeResult::Start::woken) {
            connecting.insert(entry.id);
        } else {
            launch(*url);
            hints[entry.id] = finishHint(entry);
        }
        break;
    }
    }
    reload();
}

// Only a wake without an answer leaves a hint; after any other end the reload shows what the store
// now holds.
void ConnectionsPane::wakeEnded(const ConnectCatalogEntry& entry, ConnectWakeResult::End end) {
    connecting.erase(entry.id);
    if (end == ConnectWakeResult::End::noAnswer) hints[entry.id] = finishHint(entry);
    reload();
}

// The entry's own wording comes first. Otherwise the hint names the key that starts reading under
// the present preferences: the read shortcut if shortcuts are separate, else a double tap of the
// voice key.
QString ConnectionsPane::finishHint(const ConnectCatalogEntry& entry) const {
    if (entry.finishHint) return *entry.finishHint;
    if (prefs.separateShortcuts)
        return L("Press %@ in %@ to finish connecting.", prefs.readShortcut.displayLabel(), entry.name);
    return L("Double-tap %@ in %@ to finish connecting.", prefs.voiceKey.displayLabel(), entry.name);
}
