/*
 * Builds and updates a two-step setup view for one catalog entry: install something, then connect.
 * The constructor makes the controls that change, view() builds the layout around them once, and
 * refresh() rewrites their text and state from the owning pane's connection data. Clicks go back
 * to the pane, which does the connecting and opens pages. Safari entries take a separate path:
 * their extension's state is queried asynchronously and the reply leads back into refresh(). A
 * shared flag tells late replies whether the page still exists.
 */
#include "windows/settings/PluginSetupPage.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/L10n.h"
#include "widgets/UiFonts.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsPalette.h"

using Role = SettingsPalette::TextRole;
using Page = ConnectionsPane::PluginSetupPage;
using Kind = ConnectCatalogEntry::PluginKind;

namespace {

WrappingLabel* explanation(const QString& text) {
    auto* label = new WrappingLabel(text);
    label->setFont(UiFonts::system(12));
    SettingsPalette::setRole(label, Role::secondary);
    return label;
}

// Stacks the parts of one step. Buttons are aligned left and keep their natural width; an empty
// alignment lets every other view fill the column, which wrapping text needs.
QWidget* stepBody(const std::vector<QWidget*>& views) {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* v : views) {
        const bool isButton = qobject_cast<QPushButton*>(v) != nullptr;
        layout->addWidget(v, 0, isButton ? Qt::AlignLeft : Qt::Alignment());
    }
    return ConnectionsPane::inset(body, 12);
}

// Obsidian's own plug-in pages: its URL scheme, or its community directory.
bool isObsidianPluginPage(const QString& url) {
    // QUrl lower-cases the scheme and host while parsing, so capitals in the address do not affect
    // these comparisons. Only the host is compared for the directory, so any path on that host
    // counts.
    const QUrl parsed(url);
    return parsed.scheme() == QLatin1String("obsidian") ||
           parsed.host() == QUrl(ConnectCatalogEntry::obsidianPluginURL()).host();
}

}  // namespace

// These controls start without a parent. They exist before view() is first called, and they get a
// parent only when build() puts them into the layouts.
Page::PluginSetupPage(ConnectCatalogEntry e, ConnectionsPane* pane) : entry(std::move(e)), owner(pane) {
    installButton = SettingsControls::makeButton(L("Get plugin ↗"), QStringLiteral("connections-setup-install"));
    connectButton = SettingsControls::makeButton(L("Connect"), QStringLiteral("connections-setup-connect"));
    status = new QLabel;
    SettingsControls::name(status, QStringLiteral("connections-setup-status"));
    note = new WrappingLabel;
    SettingsControls::name(note, QStringLiteral("connections-setup-note"));
    safariState = new QLabel;
}

// The flag is cleared first, so that a callback still holding it stops before it touches the page.
Page::~PluginSetupPage() {
    *alive_ = false;
    // Guarded pointers are taken before the view is deleted. Deleting the view also deletes the
    // controls inside it and sets these pointers to null, so the loop below frees only controls
    // that never got a parent.
    const std::vector<QPointer<QWidget>> loose{installButton, connectButton, status, note, safariState};
    // A view that has a parent belongs to that parent and is left to it.
    if (view_ && !view_->parent()) delete view_;
    for (const auto& w : loose)
        if (w && !w->parent()) delete w;
}

QWidget* Page::view() {
    if (!view_) view_ = build();
    return view_;
}

QWidget* Page::build() {
    // With the pane gone there is nothing to act through, so the host gets an empty widget instead
    // of a null pointer.
    if (!owner) return new QWidget;
    auto* intro = explanation(entry.setupIntro.value_or(L("Read notes aloud with word highlighting.")));
    QString install;
    // The entry's own instructions win. Next comes the short text for plug-ins offered on an
    // Obsidian page, and last the steps for copying the files by hand.
    if (entry.setupInstall) install = *entry.setupInstall;
    else if (entry.pluginInstallURL && isObsidianPluginPage(*entry.pluginInstallURL))
        install = L("Install and enable Quorline Read Aloud in your vault.");
    else
        install =
            L("Copy main.js, manifest.json and styles.css to .obsidian/plugins/quorline-read-aloud/ in your "
              "vault, then enable the plugin.");
    auto* installText = explanation(install);
    auto* unavailable = explanation(entry.pluginKind == Kind::browserExtension
                                        ? L("The extension isn’t published yet. Continue if it’s already installed.")
                                        : L("Plugin download unavailable. Continue if already installed."));
    // Shown only when there is no address to install from. Safari is left out because its
    // extension is turned on in Safari's settings and needs no address.
    unavailable->setVisible(!entry.pluginInstallURL && !isSafari());

    QObject::connect(installButton, &QPushButton::clicked, this, [this] { openPlugin(); });
    installButton->setHidden(!entry.pluginInstallURL);
    if (entry.pluginInstallURL) installButton->setToolTip(*entry.pluginInstallURL);
    if (entry.pluginKind == Kind::browserExtension) installButton->setText(L("Get extension ↗"));
    // Safari overrides the choices made just above: its button opens settings through
    // openPlugin(), so it shows even without an install address and carries no address as a
    // tooltip.
    if (isSafari()) {
        installButton->setText(L("Turn on in Safari…"));
        installButton->setHidden(false);
        installButton->setToolTip(QString());
    }
    // Read from the button after the title is final, so the description matches the wording for
    // this kind of entry.
    installButton->setAccessibleDescription(installButton->text() + " " + entry.name);

    safariState->setFont(UiFonts::system(12, QFont::DemiBold));
    safariState->setVisible(isSafari());
    if (isSafari()) {
        // Coming back to the application (typically from the extension's
        // settings) asks for the extension's state again.
        std::weak_ptr<bool> alive = alive_;
        // Passing this as the context ends the connection when the page is destroyed, although the
        // application object lives on.
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                         [this, alive](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive && alive.lock() && *alive.lock()) checkSafari();
                         });
    }
    QObject::connect(connectButton, &QPushButton::clicked, this, [this] { connectClicked(); });
    status->setFont(UiFonts::system(12, QFont::DemiBold));
    note->setFont(UiFonts::system(12));
    SettingsPalette::setRole(note, Role::secondary);

    const QString first = isSafari()                                   ? L("1. Turn on in Safari")
                          : entry.pluginKind == Kind::browserExtension ? L("1. Install the extension")
                                                                       : L("1. Install the plugin");
    const QString second = isSafari() ? L("2. Read a page") : L("2. Connect to Quorline");
    QWidget* page = ConnectionsPane::column(
        {intro, ConnectionsPane::section(first, stepBody({safariState, installText, installButton, unavailable})),
         ConnectionsPane::section(second, stepBody({status, note, connectButton}))},
        24);
    page->setObjectName(QStringLiteral("connections-setup-") + entry.id);
    return page;
}

// Calls view() first so the controls are in their layout before they are filled. If the pane is
// gone, the last text shown stays.
void Page::refresh() {
    view();
    if (!owner) return;
    const auto state = owner->states.find(entry.id);
    // An entry without a recorded state counts as not connected.
    connected = state != owner->states.end() && state->second.kind() == ConnectionState::Case::connected;
    const bool connecting = owner->connecting.count(entry.id) > 0;
    const auto store = owner->store();
    // A missing store counts as app access being off, which disables Connect and leads to the note
    // about enabling access.
    const bool enabled = store && store->settings().enabled;

    status->setText(connected ? L("Connected") : connecting ? L("Connecting…") : L("Not connected"));
    SettingsPalette::setRole(status, connected ? Role::green : Role::secondary);
    const QString title = connected ? L("Done") : connecting ? L("Connecting…") : L("Connect");
    connectButton->setText(title);
    connectButton->setAccessibleDescription(title + " " + entry.name);
    // Once connected the button reads Done and can always be pressed. Before that it needs app
    // access on and no attempt under way.
    connectButton->setEnabled(connected || (!connecting && enabled));

    if (isSafari()) {
        // Safari connects on its own, so there is no Connect to press; the button appears only as
        // Done.
        connectButton->setVisible(connected);
        // safariEnabled has three states: no value until an answer has come, which shows nothing,
        // then on or off.
        safariState->setText(!safariEnabled ? QString() : *safariEnabled ? L("On in Safari") : L("Off in Safari"));
        SettingsPalette::setRole(safariState, safariEnabled.value_or(false) ? Role::green : Role::secondary);
        if (connected) note->setText(entry.connectedNote.value_or(QString()));
        else if (enabled)
            note->setText(L("Click the Quorline button in Safari’s toolbar on any page. It connects on its own."));
        else note->setText(L("Enable app access in Connections, then return here."));
        return;
    }
    // The order sets which message wins. Access being off hides any hint, since connecting cannot
    // be started then, and a running attempt hides the hint too. The consent wording comes last,
    // for an entry that is simply ready to connect.
    const auto hint = owner->hints.find(entry.id);
    if (connected)
        note->setText(entry.connectedNote.value_or(L("Use the read shortcut or Obsidian’s Read aloud command.")));
    else if (!enabled) note->setText(L("Enable app access in Connections, then return here."));
    else if (connecting) note->setText(L("Connecting to %@…", entry.name));
    else if (hint != owner->hints.end()) note->setText(hint->second);
    else if (entry.signerTeamId && owner->preapprovalSkipsConsent())
        note->setText(L("Connecting won’t start reading."));
    else note->setText(L("Approve in Quorline. Connecting won’t start reading."));
}

void Page::checkSafari() {
    if (!isSafari() || !owner) return;
    // The answer may arrive after the page is destroyed. The callback holds the flag weakly and
    // tests it before using any member, so a late answer is dropped.
    std::weak_ptr<bool> alive = alive_;
    owner->safariExtensionEnabled([this, alive](std::optional<bool> on) {
        if (const auto a = alive.lock(); !a || !*a) return;
        safariEnabled = on;
        refresh();
    });
}

void Page::openPlugin() {
    if (!owner) return;
    if (isSafari()) owner->showSafariSettings();
    else if (entry.pluginInstallURL) owner->openURL(*entry.pluginInstallURL);
}

// Uses the value of connected from the last refresh(), the same one that chose the button's title,
// so a click on Done finishes the setup and a click on Connect connects.
void Page::connectClicked() {
    if (!owner) return;
    if (connected) {
        if (owner->onFinishSetup) owner->onFinishSetup();
    } else {
        owner->connect(entry);
    }
}
