// One row of the Connections list: icon, name with its details on hover,
// the state line with the "How to connect" help, and the row's one action.
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/ApplicationIcon.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"
#include "widgets/Symbols.h"
#include "widgets/UiFonts.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/ConnectionsPane.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsPalette.h"

using Role = SettingsPalette::TextRole;
using Row = ConnectionsPane::Row;

namespace {

// A one-line name that takes its full width when there is room and ends in
// "…" when there is not.
class TruncatingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override {
        return QSize(std::min(40, sizeHint().width()), QLabel::minimumSizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        p.drawText(contentsRect(), int(alignment()), shown);
    }
};

QPushButton* compactButton() {
    auto* b = new QPushButton;
    b->setFont(UiFonts::system(11));
    b->setAutoDefault(false);
    return b;
}

// The desktop's icon of an installed application: its desktop entry's, or
// the generic application icon.
QIcon applicationIcon(const QString& url) {
    QIcon icon = ApplicationIcon::forPath(url);
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return icon;
}

QPixmap drawn(const std::function<void(QPainter&, const QRectF&)>& paint, int side, double alpha) {
    QPixmap pixmap(QSize(side, side) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha);
    paint(p, QRectF(0, 0, side, side));
    return pixmap;
}

}  // namespace

int Row::buttonWidth() {
    QPushButton probe;
    probe.setFont(UiFonts::system(11));
    int widest = 56;
    for (const char* title : {"Connect", "Connecting…", "Revoke", "Get ↗", "Set up", "Done"}) {
        probe.setText(L(QString::fromUtf8(title)));
        widest = std::max(widest, probe.sizeHint().width());
    }
    return widest;
}

QString Row::metadata(const ConnectCatalogEntry& entry, std::optional<bool> verified) {
    QStringList parts;
    if (!entry.pluginBased) parts << L("App");
    else if (entry.pluginKind != ConnectCatalogEntry::PluginKind::plugin) parts << L("Extension");
    else parts << L("Plugin");
    parts << entry.category << entry.developer;
    if (verified) parts << (*verified ? L("Verified") : L("Unverified"));
    return parts.join(QStringLiteral(" · "));
}

Row::Row(const std::optional<ConnectCatalogEntry>& e, ConnectionsPane* pane) : entry(e), owner(pane) {
    view = new QWidget;
    view->setProperty("connectionsRow", true);
    view->setMinimumSize(rowWidth, 36);
    const QString key = entry ? entry->id : QStringLiteral("other");
    view->setObjectName(QStringLiteral("connections-row-") + key);

    icon = new QLabel;
    icon->setFixedSize(iconSize, iconSize);
    name = new TruncatingLabel;
    name->setFont(UiFonts::system(12.5, QFont::DemiBold));
    name->setTextFormat(Qt::PlainText);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verification = new QLabel(L("Unverified"));
    verification->setFont(UiFonts::system(10.5));
    SettingsPalette::setRole(verification, Role::orange);
    verification->hide();
    statusIcon = new QLabel;
    statusIcon->setFixedSize(6, 6);
    statusIcon->setPixmap(drawn(
        [](QPainter& p, const QRectF& r) {
            Symbols::draw(p, QStringLiteral("circle.fill"), r, Symbols::Weight::regular, QColor(52, 199, 89));
        },
        6, 1.0));
    statusIcon->hide();
    status = new QLabel;
    status->setFont(UiFonts::system(11));
    SettingsPalette::setRole(status, Role::secondary);
    helpButton = new QToolButton;
    helpButton->setCheckable(true);
    helpButton->setAutoRaise(true);
    helpButton->setText(L("How to connect"));
    QFont helpFont = UiFonts::system(11);
    helpFont.setUnderline(true);
    helpButton->setFont(helpFont);
    helpButton->setCursor(Qt::PointingHandCursor);
    helpButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    SettingsPalette::setRole(helpButton, Role::secondary);
    helpButton->hide();
    hint = new WrappingLabel;
    hint->setFont(UiFonts::system(11));
    SettingsPalette::setRole(hint, Role::secondary);
    hint->hide();
    button = compactButton();
    button->setMinimumWidth(56);
    button->hide();
    SettingsControls::name(button, QStringLiteral("connections-button-") + key);

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(name, 0, Qt::AlignBaseline);
    titleLine->addWidget(verification, 0, Qt::AlignBaseline);
    titleLine->addStretch(1);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(7);
    statusLine->addWidget(statusIcon, 0, Qt::AlignVCenter);
    statusLine->addWidget(status, 0, Qt::AlignVCenter);
    statusLine->addWidget(helpButton, 0, Qt::AlignVCenter);
    statusLine->addStretch(1);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    text->addLayout(titleLine);
    text->addLayout(statusLine);
    text->addSpacing(2);
    text->addWidget(hint);

    auto* holder = new QWidget;
    holder->setFixedWidth(buttonWidth());
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addStretch(1);
    holderLayout->addWidget(button);

    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 4, 0, 0);
    iconColumn->addWidget(icon);
    iconColumn->addStretch(1);
    layout->addLayout(iconColumn);
    layout->addLayout(text, 1);
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->addWidget(holder);
    buttonColumn->addStretch(1);
    layout->addLayout(buttonColumn);

    QObject::connect(helpButton, &QToolButton::clicked, this, [this] { toggleHint(); });
    QObject::connect(button, &QPushButton::clicked, this, [this] { buttonClicked(); });

    if (entry) {
        name->setText(entry->name);
        name->setToolTip(metadata(*entry, std::nullopt));
        setIcon(std::nullopt, QStringLiteral("app.dashed"), entry->name);
    }
}

Row::~Row() { delete view; }

void Row::setIcon(const std::optional<QString>& appURL, const QString& fallbackSymbol, const QString& appName) {
    const bool dark = Appearance::isDark(view);
    const QIcon appIcon = appURL ? applicationIcon(*appURL) : QIcon();
    if (!appIcon.isNull()) {
        icon->setPixmap(
            drawn([&](QPainter& p, const QRectF& r) { appIcon.paint(&p, r.toRect()); }, iconSize, iconAlpha));
        icon->setAccessibleDescription(QString());
    } else {
        const QString symbol = Symbols::has(fallbackSymbol) ? fallbackSymbol : QStringLiteral("app");
        icon->setPixmap(drawn(
            [&](QPainter& p, const QRectF& r) {
                Symbols::draw(p, symbol, r.adjusted(1, 1, -1, -1), Symbols::Weight::light,
                              Paper::resolve(SystemColors::tertiaryLabel(), dark));
            },
            iconSize, iconAlpha));
        icon->setAccessibleDescription(appName);
    }
}

void Row::show(const ConnectCatalogEntry& e, const ConnectionState& state, const std::optional<QString>& appURL,
               bool wakeUnderWay, const std::optional<QString>& storedHint, bool enabled, const QDateTime& now) {
    using Case = ConnectionState::Case;
    const bool soon = state.kind() == Case::comingSoon;
    const bool needsSetup = e.pluginName && state.kind() == Case::notConnected;
    iconAlpha = soon ? 0.5 : 1.0;
    // One browser key serves several browsers (Chromium stands in for
    // Google Chrome): a browser row names the browser that is there.
    QString shownName = e.name;
    if (appURL && e.pluginKind == ConnectCatalogEntry::PluginKind::browserExtension)
        if (const auto there = DesktopEntry::read(*appURL); there && !there->name.isEmpty()) shownName = there->name;
    name->setText(shownName);
    setIcon(appURL, QStringLiteral("app.dashed"), e.name);
    SettingsPalette::setRole(name, soon ? Role::secondary : Role::primary);

    std::optional<QString> title;
    bool buttonOn = true;
    std::optional<QString> help;
    QString tooltip = metadata(e, std::nullopt);
    verification->hide();
    statusIcon->hide();
    switch (state.kind()) {
    case Case::connected: {
        const AllowedApp& app = *state.app();
        const bool verified = ConnectionsPane::isVerified(app.identity);
        tooltip = metadata(e, verified) + "\n" + app.identity + "\n" + ConnectionsPane::used(app.lastUsed, now);
        verification->setVisible(!verified);
        status->setText(L("Connected"));
        statusIcon->show();
        title = L("Revoke");
        break;
    }
    case Case::notInstalled:
        status->setText(L("Not installed"));
        title = L("Get ↗");
        help = storedHint;
        break;
    case Case::notConnected:
        if (wakeUnderWay) {
            status->setText(L("Connecting…"));
            title = L("Connecting…");
            buttonOn = false;
        } else if (needsSetup) {
            using Kind = ConnectCatalogEntry::PluginKind;
            status->setText(e.pluginKind == Kind::plugin             ? L("Plugin required")
                            : e.pluginKind == Kind::browserExtension ? L("Extension required")
                                                                     : L("Not connected"));
            title = L("Set up");
            buttonOn = enabled;
        } else {
            status->setText(L("Not connected"));
            title = L("Connect");
            buttonOn = enabled;
            help = storedHint;
        }
        break;
    case Case::comingSoon: status->setText(L("Coming soon")); break;
    }
    name->setToolTip(tooltip);
    setButton(title, buttonOn, e.name);
    setHint(help);
}

void Row::show(const AllowedApp& app, const std::optional<QString>& appURL, const QDateTime& now) {
    other = app;
    name->setText(app.name);
    iconAlpha = 1.0;
    setIcon(appURL, QStringLiteral("app"), app.name);
    SettingsPalette::setRole(name, Role::primary);
    const auto team = app.teamId();
    name->setToolTip(app.clientId + "\n" + (team ? L("Verified") + " · " + *team : L("Unverified")) + "\n" +
                     app.identity + "\n" + ConnectionsPane::used(app.lastUsed, now));
    verification->setVisible(!team);
    status->setText(L("Connected"));
    statusIcon->show();
    setButton(L("Revoke"), true, app.name);
    SettingsControls::name(button, QStringLiteral("connections-button-other-") + app.clientId);
    view->setObjectName(QStringLiteral("connections-row-other-") + app.clientId);
    setHint(std::nullopt);
}

void Row::setButton(const std::optional<QString>& title, bool enabled, const QString& appName) {
    button->setText(title.value_or(QString()));
    button->setVisible(title.has_value());
    button->setEnabled(enabled);
    button->setToolTip(title ? *title + " " + appName : QString());
    // The accessible name stays the object name the tests find it by; the
    // description tells what it does to whom.
    button->setAccessibleDescription(title ? *title + " " + appName : QString());
}

void Row::setHint(const std::optional<QString>& text) {
    if (text.value_or(QString()) != hint->text()) helpButton->setChecked(false);
    hint->setText(text.value_or(QString()));
    helpButton->setToolTip(text.value_or(QString()));
    helpButton->setVisible(text.has_value());
    helpButton->setAccessibleDescription(L("How to connect") + " " + name->text());
    hint->setVisible(text.has_value() && helpButton->isChecked());
}

void Row::toggleHint() { hint->setVisible(helpButton->isChecked()); }

void Row::buttonClicked() {
    if (owner) owner->act(*this);
}
