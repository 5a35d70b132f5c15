// --menubar-png, --halo-png, --upgrade-alert-png and --review-png <folder>:
// the shell's surfaces that have no window of their own to capture.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <cstdio>

#include "core/L10n.h"
#include "devtools/Capture.h"
#include "devtools/RenderingModes.h"
#include "shell/HaloWindow.h"
#include "shell/IssueReportWindow.h"
#include "shell/ReviewAsk.h"
#include "shell/UpdateIndicator.h"
#include "shell/app/DevModes.h"
#include "widgets/MenuBarIcon.h"
#include "windows/languages/LanguageListEditor.h"

namespace {

// Renders menu bar icons, the halo, alerts and a mock menu straight to PNG files, without putting
// a window on screen. The modes build a Writer from the folder argument, create the application
// object before any widget or image work, and pass each picture to the Writer, whose ok flag turns
// false at the first failed write and stops later ones. Text that belongs to a surface, such as
// titles and button labels, goes to stdout and is flushed line by line, even after a write has
// failed. The final status comes from that flag, joined in the upgrade mode by a second one for
// alerts that could not be built.
void print(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Writes while every earlier image succeeded; false from the first failure on.
struct Writer {
    QString folder;
    bool ok = true;
    // The name is joined to the folder as it stands, so callers include ".png". A null image or a
    // failed encoding counts as a failed write.
    void image(const QImage& image, const QString& name) {
        if (!ok) return;
        const auto data = image.isNull() ? std::nullopt : Capture::encodePNG(image);
        ok = data && Capture::writeFile(folder + u'/' + name, *data);
    }
    // A null view is a failure too, and it blocks the images after it.
    void view(QWidget* view, const QString& name) {
        if (ok) ok = view && Capture::png(view, folder, name);
    }
};

// Takes a level from 0 (black) to 1 (white) and gives an opaque colour.
QColor grey(double white) { return QColor::fromRgbF(white, white, white, 1); }

}  // namespace

QL_DEV_MODE(menubarPng, "--menubar-png") {
    // QStringList::value gives an empty string when no argument follows the flag, where indexing
    // would run past the end.
    Writer out{arguments.value(flagIndex + 1)};
    RenderingModes::ensureApplication();
    const struct {
        const char* name;
        MenuBarState state;
        bool badge, alert;
    } variants[] = {
        {"plain", MenuBarState::idle, false, false},          {"badge", MenuBarState::idle, true, false},
        {"clipboard", MenuBarState::idle, false, true},       {"clipboard-and-badge", MenuBarState::idle, true, true},
        {"listening", MenuBarState::listening, false, false}, {"processing", MenuBarState::processing, false, false}};
    const struct {
        const char* name;
        QColor fill, tint;
    } bars[] = {{"light", grey(0.93), Qt::black}, {"dark", grey(0.16), Qt::white}};
    for (const auto& v : variants) {
        // The icon is built once per variant. The bar's tint is applied only at render time, so
        // the same icon serves both backgrounds.
        const StatusIcon icon = menuBarIcon(18, v.state, v.badge, v.alert);
        for (const auto& bar : bars) {
            // Drawn at 4 pixels per point with a 16-pixel margin on every side. The height is
            // fixed for an 18-point icon: 18 * 4 + 2 * 16 = 104. Changing the icon size above
            // means changing 104 as well.
            QImage canvas(static_cast<int>((icon.size.width() + 8) * 4), 104, QImage::Format_ARGB32);
            // QImage is null when its memory can't be allocated. The break leaves only the inner
            // loop, but with ok false the remaining variants write nothing.
            if (canvas.isNull()) {
                out.ok = false;
                break;
            }
            // A new QImage holds uninitialised pixels, so the fill must come before the icon is
            // drawn over it.
            canvas.fill(bar.fill);
            {
                // The inner scope ends the painter before the canvas is encoded.
                QPainter p(&canvas);
                p.drawImage(QRectF(16, 16, icon.size.width() * 4, icon.size.height() * 4), icon.render(4, bar.tint));
            }
            out.image(canvas, QStringLiteral("menubar-%1-%2.png").arg(bar.name, v.name));
        }
    }
    UpdateIndicator indicator;
    indicator.apply(UpdateIndicator::WillShow{QStringLiteral("9.9.9"), std::nullopt, false});
    // The title is read again after each language switch, and a dash stands for no title. The last
    // language stays in force, which is why the loop comes after the images.
    for (const AppLanguage lang : AppLanguage::allCases()) {
        L10n::use(lang);
        print(lang.rawValue() + QStringLiteral(": ") + indicator.menuTitle().value_or(QStringLiteral("\u2014")));
    }
    return RenderingModes::result(out.ok, out.folder);
}

QL_DEV_MODE(haloPng, "--halo-png") {
    Writer out{arguments.value(flagIndex + 1)};
    RenderingModes::ensureApplication();
    HaloWindow halo;
    halo.tint(HaloLook::recordRed());
    // Only the listening states carry a level, and their opacity is computed from the same number,
    // 0 or 0.8. The phase is a fixed value per state, so each still shows one chosen moment of the
    // animation.
    const struct {
        const char* name;
        double opacity;
        std::optional<HaloWorkingStyle> indicator;
        double phase;
        std::optional<double> level;
    } states[] = {{"listening-quiet", HaloWindow::opacity(0), std::nullopt, 0.5, 0.0},
                  {"listening-speaking", HaloWindow::opacity(0.8), std::nullopt, 0.5, 0.8},
                  {"working", HaloWindow::workingOpacity, std::nullopt, 0.5, std::nullopt},
                  {"working-sweep", HaloWindow::workingOpacity, HaloWorkingStyle::sweep, 0.35, std::nullopt},
                  {"working-spinner", HaloWindow::workingOpacity, HaloWorkingStyle::spinner, 0.1, std::nullopt}};
    const struct {
        const char* name;
        QColor over;
    } backgrounds[] = {{"light", grey(0.93)}, {"dark", grey(0.16)}};
    // Five states over two backgrounds give ten images, such as "halo-working-sweep-dark.png".
    for (const auto& s : states)
        for (const auto& b : backgrounds)
            out.image(halo.render(600, s.opacity, b.over, s.indicator, s.phase, s.level),
                      QStringLiteral("halo-%1-%2.png").arg(s.name, b.name));
    return RenderingModes::result(out.ok, out.folder);
}

QL_DEV_MODE(upgradeAlertPng, "--upgrade-alert-png") {
    Writer out{arguments.value(flagIndex + 1)};
    RenderingModes::ensureApplication();
    ReviewAsk::isOn = true;
    RenderingModes::applyLanguageOption(arguments);
    int osMajor = LanguageListEditor::runningMacOSMajor();
    if (const auto os = RenderingModes::keyed(arguments, QStringLiteral("os"))) {
        // toInt returns 0 for text that is no number, so the flag decides: "15" replaces the
        // running system's version, "abc" leaves it as it was.
        bool number = false;
        const int n = os->toInt(&number);
        if (number) osMajor = n;
    }
    const QString code = RenderingModes::keyed(arguments, QStringLiteral("code")).value_or(QStringLiteral("ja-JP"));
    const std::pair<const char*, VoiceUpgrade> samples[] = {
        {"upgrade-in-app", VoiceUpgrade::inApp(QStringLiteral("misaki[ja]"))},
        {"upgrade-macos", VoiceUpgrade{VoiceUpgrade::Kind::macOS, {}}}};
    // Kept apart from out.ok so that an alert that can't be built fails the run without stopping
    // the other sample from being written.
    bool all = true;
    for (const auto& [name, upgrade] : samples) {
        const auto alert =
            LanguageListEditor::upgradeAlert(upgrade, code, osMajor, LanguageListEditor::catalogueCodes());
        if (!alert) {
            all = false;
            continue;
        }
        QMessageBox box;
        box.setText(alert->messageText);
        box.setInformativeText(alert->informativeText);
        for (const QString& b : alert->buttons) box.addButton(b, QMessageBox::AcceptRole);
        // The box is never shown, so style and size must be settled by hand: polish first, since
        // the style affects the size that adjustSize works out.
        box.ensurePolished();
        box.adjustSize();
        const bool before = out.ok;
        out.view(&box, QString::fromLatin1(name) + ".png");
        all = all && out.ok;
        out.ok = before && out.ok;
        print(QString::fromLatin1(name) + ": " + alert->messageText + "\n" + alert->informativeText + "\n");
    }
    return RenderingModes::result(all && out.ok, out.folder);
}

QL_DEV_MODE(reviewPng, "--review-png") {
    Writer out{arguments.value(flagIndex + 1)};
    RenderingModes::ensureApplication();
    ReviewAsk::isOn = true;
    RenderingModes::applyLanguageOption(arguments);
    auto alert = ReviewAsk::makeAlert();
    alert->ensurePolished();
    alert->adjustSize();
    // The alert stays owned by this function; the Writer only borrows the pointer.
    out.view(alert.get(), QStringLiteral("review-ask.png"));
    QStringList buttons;
    for (auto* b : alert->buttons()) buttons << "\"" + b->text() + "\"";
    print(alert->text() + "\n" + alert->informativeText() + "\n[" + buttons.join(", ") + "]");

    // A mock-up of the status menu's lower rows with the review row highlighted.
    const QStringList titles{L(QStringLiteral("Settings\u2026")),          L(QStringLiteral("Reset Shortcuts")),
                             L(QStringLiteral("Check for Updates\u2026")), IssueReportWindow::menuItem()->text(),
                             L(QStringLiteral("Rate Quorline\u2026")),     L(QStringLiteral("Quit"))};
    // The labels made below are children of this widget and are deleted with it when the function
    // ends.
    QWidget menu;
    // Six rows of 24 plus 6 above and 6 below make 156. The 6 must match the number of titles.
    menu.setFixedSize(240, 6 * 24 + 12);
    // Without this a child-free QWidget background would not be filled from the palette's Window
    // colour set below.
    menu.setAutoFillBackground(true);
    QPalette pal = menu.palette();
    pal.setColor(QPalette::Window, grey(0.96));
    menu.setPalette(pal);
    for (int i = 0; i < titles.size(); ++i) {
        const int y = 6 + i * 24;
        // Both sides go through the same translation, so the row is found in whatever language is
        // in use.
        const bool highlighted = titles[i] == L(QStringLiteral("Rate Quorline\u2026"));
        if (highlighted) {
            // Made before the label because later siblings stack on top; the other order would
            // hide the text. For row 4 the band starts at 6 + 4 * 24 = 102 and the 18-high label
            // at 105, centred in the 24-high row.
            auto* band = new QLabel(&menu);
            band->setGeometry(5, y, 230, 24);
            band->setStyleSheet(QStringLiteral("background: #0a84ff; border-radius: 5px;"));
        }
        auto* label = new QLabel(titles[i], &menu);
        QFont f = label->font();
        f.setPointSizeF(13);
        label->setFont(f);
        label->setStyleSheet(highlighted ? QStringLiteral("color: white;") : QStringLiteral("color: black;"));
        label->setGeometry(16, y + 3, 210, 18);
    }
    if (out.ok) out.view(&menu, QStringLiteral("review-menu.png"));
    return RenderingModes::result(out.ok, out.folder);
}
