// The reading panel's status on a real desktop is read whole: a short one
// beside the bar's controls, a long one (a voice's language took the place of
// the user's) on a line of its own, wrapped, never cut to "…"; no status
// shows nothing. Kept as screenshots/panel-status-long.png.
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

#include "core/L10n.h"
#include "desktop/Desktop.h"
#include "desktop/Looks.h"
#include "platform/queues/RunLoop.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/ReadingTextView.h"

namespace {

// The labels of the panel on screen that hold `text` with room for all of it.
int showingWhole(const OverlayPanel& panel, const QString& text) {
    int found = 0;
    for (const QLabel* label : panel.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text() != text) continue;
        const bool room = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : label->fontMetrics().horizontalAdvance(text) <= label->width();
        found += room;
    }
    return found;
}

int showingAny(const OverlayPanel& panel, const QString& text) {
    int found = 0;
    for (const QLabel* label : panel.findChildren<QLabel*>()) found += label->isVisible() && label->text() == text;
    return found;
}

}  // namespace

TEST(PanelStatusOnDesktop, AStatusIsShownWholeBesideTheControlsOrOnALineOfItsOwn) {
    L10n::use(AppLanguage::english);
    OverlayPanel panel;
    panel.setAppearance("light");
    panel.setContent(QStringLiteral("One sentence to read. Another one follows it."));
    panel.setFrame({100, 150, 760, 300});
    panel.showOnActiveSpace(false, false);
    const auto window = desktop::waitForWindow("Reading", 10);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(desktop::waitUntil([&] { return panel.isVisible(); }, 5));

    const QString shortStatus = QStringLiteral("Preparing");
    panel.setStatus(shortStatus);
    ASSERT_TRUE(desktop::waitUntil([&] { return showingWhole(panel, shortStatus) == 1; }, 5))
        << "a short status is not shown whole";
    // Beside the controls: on the bar's own line.
    EXPECT_TRUE(panel.statusLabel()->isVisible());

    const QString longStatus = L("%@ took the place of %@ in your languages: it is this voice's language.",
                                 QStringLiteral("English (US)"), QStringLiteral("English (UK)"));
    panel.setStatus(longStatus);
    const bool whole = desktop::waitUntil([&] { return showingWhole(panel, longStatus) == 1; }, 5);
    looks::keep(looks::asShown(&panel), QStringLiteral("panel-status-long"));
    EXPECT_TRUE(whole) << "the status is cut short: " << longStatus.toStdString();
    // The text above the bar keeps room to read in.
    EXPECT_GT(panel.textView()->height(), 100);

    panel.setStatus(std::nullopt);
    EXPECT_TRUE(desktop::waitUntil([&] { return showingAny(panel, longStatus) == 0; }, 5));
    EXPECT_FALSE(panel.statusLabel()->isVisible());
}
