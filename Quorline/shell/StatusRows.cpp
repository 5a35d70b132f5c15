/*
 * Composes the trust, dictation, reading and redo rows from the values passed in, keeping no state
 * between calls. The accessibility row is made once per build and then only shown or hidden; the
 * redo row is configured again on the same record at each refresh. Key names are read from the
 * settings on each call, so a changed shortcut appears at the next opening.
 */
#include "shell/StatusRows.h"

#include <QPainter>

#include "core/L10n.h"
#include "core/Prefs.h"
#include "synthesis/VoiceOrdering.h"
#include "widgets/MenuBarIcon.h"

namespace {
const QString kSep = QStringLiteral(" \u00b7 ");

QImage alertDotImage() {
    // 28 pixels at a ratio of 2 make 14 logical units, so (7, 7) is the centre. The ratio is set
    // before the painter starts, which then draws in logical units.
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2);
    QPainter p(&image);
    drawAlertDot(p, QPointF(7, 7), 7);
    return image;
}
}  // namespace

MenuItemRecord makeAccessibilityMenuItem(const QString& action) {
    MenuItemRecord item;
    item.id = QStringLiteral("accessibility");
    item.title = L(QStringLiteral("The accessibility bus is off"));
    item.action = action;
    item.image = alertDotImage();
    item.imageIsTemplate = false;
    return item;
}

void showAccessibilityRow(MenuItemRecord& item, MenuItemRecord& separator, bool trusted) {
    item.hidden = trusted;
    separator.hidden = trusted;
}

std::pair<QString, QString> menuStatusRows(const QString& dictation, const QString& reading, bool armed,
                                           bool dictationEnabled, const Prefs& prefs) {
    // Past this line the key is armed or dictation is switched off; both cases show the hints.
    if (!armed && dictationEnabled) return {dictation, reading};
    const QString key = prefs.voiceKey.displayLabel();
    // With a key labelled K, hold mode and a shared shortcut, the rows end in " · Hold K" and " ·
    // 2× K". Separate shortcuts show the read shortcut's own label instead.
    const QString dictationHint =
        prefs.toggleDictation ? L(QStringLiteral("Press %@"), key) : L(QStringLiteral("Hold %@"), key);
    const QString readingHint =
        prefs.separateShortcuts ? prefs.readShortcut.displayLabel() : L(QStringLiteral("2\u00d7 %@"), key);
    return {dictation + kSep + dictationHint, reading + kSep + readingHint};
}

std::optional<QString> redoMenuHint(const Prefs& prefs) {
    if (prefs.separateShortcuts && prefs.toggleDictation) return std::nullopt;
    return L(QStringLiteral("3\u00d7 %@"), prefs.voiceKey.displayLabel());
}

std::vector<MenuTitleRun> redoMenuTitle(const std::optional<QString>& hint, bool enabled) {
    using Tint = MenuTitleRun::Tint;
    std::vector<MenuTitleRun> runs{
        {L(QStringLiteral("Redo Last Dictation In")), enabled ? Tint::none : Tint::disabled}};
    // Three spaces set the hint apart; in a disabled row it takes the disabled tint too, so it
    // does not stand out from the title.
    if (hint) runs.push_back({QStringLiteral("   ") + *hint, enabled ? Tint::secondary : Tint::disabled});
    return runs;
}

void configureRedoMenuItem(MenuItemRecord& item, const QStringList& languages, const std::optional<QString>& hint,
                           const QString& action) {
    item.hidden = false;
    item.enabled = !languages.isEmpty();
    item.attributedTitle = redoMenuTitle(hint, item.enabled);
    // The record is reused, so without this the languages would pile up with each opening.
    item.submenu.clear();
    // Without languages the row is a plain disabled one with no submenu.
    item.hasSubmenu = !languages.isEmpty();
    for (const QString& code : languages) {
        MenuItemRecord row;
        row.title = ProviderRegistry::shortName(code);
        row.action = action;
        // perform() passes this code, not the short name shown, to the `redoDictation` hook.
        row.represented = code;
        item.submenu.push_back(std::move(row));
    }
}
