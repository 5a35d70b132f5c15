// The windows a new user meets, shown on a real desktop in each interface
// language and appearance as a user has them (English, Korean, Japanese;
// light and dark), with the pointer on the second of two displays: each is
// kept as a screenshot for looking at (screenshots/<window>-<look>.png), and
// what a look can tell is checked: no label or button cuts its text short,
// the windows that place themselves open centred on the pointer's display,
// every row of a menu or list shows.
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "core/KeyCombo.h"
#include "core/L10n.h"
#include "core/Prefs.h"
#include "core/StorageNotice.h"
#include "desktop/Desktop.h"
#include "desktop/Looks.h"
#include "platform/desktop/Appearance.h"
#include "platform/text/LocaleNames.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/PanelGeometry.h"
#include "reading/picker/VoicePickerButton.h"
#include "reading/picker/VoicePickerController.h"
#include "shell/IssueReportWindow.h"
#include "shell/NoticeBox.h"
#include "shell/NoticeBubble.h"
#include "shell/StatusMenu.h"
#include "shell/TermsWindow.h"
#include "support/TestHome.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceOrdering.h"
#include "widgets/ChoiceButton.h"
#include "widgets/PaperPalette.h"

namespace {

[[maybe_unused]] auto* home = testhome::registerHome("quorline-looks-");

struct Look {
    const char* language;
    bool dark;
};
const Look kLooks[] = {{"en", false}, {"en", true}, {"ko", false}, {"ko", true}, {"ja", false}, {"ja", true}};

std::string lookName(const Look& look) { return std::string(look.language) + (look.dark ? "-dark" : "-light"); }
void PrintTo(const Look& look, std::ostream* out) { *out << lookName(look); }

// The window has drawn itself: without a compositor a window shows black
// until it paints, and no window of ours has a black ground.
// A shaped window (the tray's balloon) leaves its corners black: `blackAtMost`.
bool drawn(const QImage& shot, double blackAtMost = 0.1) {
    if (shot.isNull()) return false;
    qint64 black = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) black += (shot.pixel(x, y) & 0xffffffu) == 0;
    return double(black) <= blackAtMost * shot.width() * shot.height();
}

// The screen shows what the window drew, not a window over it or what was
// there before it painted, nor its picture of a moment ago: all but one in a
// hundred of its opaque pixels as it draws them now.
bool showsItsOwnPicture(const QImage& shot, const QWidget* window) {
    const QImage own = const_cast<QWidget*>(window)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (own.size() != shot.size()) return false;
    qint64 opaque = 0, same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QRgb a = own.pixel(x, y), b = shot.pixel(x, y);
            if (qAlpha(a) < 255) continue;
            ++opaque;
            same += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 24;
        }
    return opaque > 0 && same * 100 >= opaque * 99;
}

class Looks : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        other_ = desktop::splitAndTakeTheSecondDisplay();
        ASSERT_TRUE(other_) << "no second display (RandR monitors)";
        desktop::movePointer(other_->geometry().center().x(), other_->geometry().top() + 40);
        ASSERT_TRUE(desktop::waitUntil([&] { return QGuiApplication::screenAt(QCursor::pos()) == other_; }, 5));
        L10n::use(AppLanguage::resolve(QString::fromLatin1(GetParam().language)));
        Appearance::follow();
        PaperPalette::followApplication();
        Appearance::setApplicationAppearance(GetParam().dark);
    }
    void TearDown() override { Appearance::setApplicationAppearance(std::nullopt); }

    QString name(const char* window) const { return QString::fromLatin1(window) + "-" + lookName(GetParam()).c_str(); }

    // Once the window manager shows the window and it has drawn itself (anew,
    // when a picture from before is given): the screenshot.
    QImage shown(const QWidget* window, const QImage& before = QImage()) {
        const desktop::WindowId id = window->winId();
        QImage shot;
        EXPECT_TRUE(desktop::waitUntil(
            [&] {
                const auto mapped = desktop::mappedWindowsOf(::getpid());
                if (std::none_of(mapped.begin(), mapped.end(), [&](const auto& w) { return w.id == id; })) return false;
                shot = desktop::screenshot(id);
                return drawn(shot) && shot != before && showsItsOwnPicture(shot, window);
            },
            15))
            << "never shown: " << window->windowTitle().toStdString();
        return shot;
    }

    // A window: kept for looking at, nothing cut short, and, when it places
    // itself, centred on the pointer's display. Its picture, once it differs
    // from `before`.
    QImage look(const QWidget* window, const char* what, bool placesItself, const QImage& before = QImage()) {
        SCOPED_TRACE(what);
        const QImage shot = shown(window, before);
        looks::keep(shot, name(what));
        EXPECT_EQ(looks::clippedTexts(window).join("\n").toStdString(), "");
        if (placesItself) {
            EXPECT_EQ(looks::offThePointersScreen(window->winId()).toStdString(), "");
        }
        return shot;
    }

    // A pop-up (a menu, a list) as the screen shows it, once it has drawn itself.
    static QImage popupShot(const QWidget* popup) {
        QImage shot;
        EXPECT_TRUE(desktop::waitUntil([&] { return drawn(shot = desktop::screenshot(popup->window()->winId())); }))
            << "the pop-up never drew itself";
        return shot;
    }

    QScreen* other_ = nullptr;
};

// The voices of the real catalogue for a reading language of the look's own.
std::vector<VoiceOption> catalogueVoices(const QString& code) {
    bool done = false;
    VoiceCatalog::shared().refresh([&] { done = true; });
    EXPECT_TRUE(desktop::waitUntil([&] { return done; }, 60)) << "the voice catalogue never came";
    return VoiceCatalog::shared().pickerOptions(LanguagePref{code, Provider::kokoro, QString()}, false);
}

}  // namespace

TEST_P(Looks, TheTermsAndTheNotices) {
    TermsWindow::terminate = [] {};  // closing the terms quits, but not the test
    TermsWindow terms;
    terms.show();
    const QImage termsShot = look(&terms, "terms", false);
    EXPECT_EQ(terms.textView()->verticalScrollBar()->value(), 0) << "the terms do not open at their start";
    // At their start the scroll bar's handle, at the top, is what stands out
    // of the ground; the groove left below it is the ground.
    {
        QScrollBar* bar = terms.textView()->verticalScrollBar();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        option.subControls = QStyle::SC_All;
        const QRect handle =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const QRect groove =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        const QPoint origin = bar->mapTo(&terms, QPoint(0, 0));
        const auto lightness = [&](const QRect& r) {
            qint64 sum = 0, n = 0;
            for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
                for (int x = r.left() + 3; x < r.right() - 2; ++x, ++n)
                    sum += qGray(termsShot.pixel(origin + QPoint(x, y)));
            return n ? int(sum / n) : -1;
        };
        const int ground = qGray(terms.palette().color(QPalette::Window).rgb());
        ASSERT_GT(groove.bottom() - handle.bottom(), 8) << "the terms fit without scrolling: nothing to look at";
        EXPECT_LE(handle.top() - groove.top(), 1) << "the handle is not at the top";
        EXPECT_GE(std::abs(lightness(handle) - ground), 24) << "the handle does not stand out of the ground";
        EXPECT_LE(std::abs(lightness(QRect(groove.left(), handle.bottom() + 1, groove.width(),
                                           groove.bottom() - handle.bottom())) -
                           ground),
                  8)
            << "the groove below the handle stands out as a handle would";
    }

    QMessageBox* damaged = NoticeBox::storage(StorageNotice::texts(
        StorageNotice::Kind::settingsUnreadable,
        QStringList{QDir::homePath() + "/config.json.bad", QDir::homePath() + "/config.json.last-good.bad"}));
    look(damaged, "damaged-settings-notice", true);
    damaged->close();
    QMessageBox* noBrowser = NoticeBox::noBrowserForReview(QStringLiteral("https://quorline.app/review"));
    look(noBrowser, "no-browser-notice", true);
    noBrowser->close();

    // Alone on its display, as it comes up over another program.
    const desktop::WindowId termsId = terms.winId();
    terms.hide();
    ASSERT_TRUE(desktop::waitUntil([&] {
        const auto mapped = desktop::mappedWindowsOf(::getpid());
        return std::none_of(mapped.begin(), mapped.end(), [&](const auto& w) { return w.id == termsId; });
    }));
    NoticeBubble nothing;
    nothing.present(L(QStringLiteral("Nothing to read. Select some text, or copy it, then press %@."),
                      KeyCombo::defaultRead().displayLabel()));
    looks::keep(shown(&nothing), name("nothing-to-read"));
    EXPECT_TRUE(other_->availableGeometry().contains(nothing.frameGeometry())) << "not on the pointer's display";
}

TEST_P(Looks, TheIssueReport) {
    IssueReportWindow::show();
    IssueReportWindow* form = IssueReportWindow::shared();
    const QImage shot = look(form, "issue-report", true);
    // Its check box shows its box, light or dark.
    auto* check = form->findChild<QCheckBox*>(QStringLiteral("logCheck"));
    ASSERT_TRUE(check);
    QStyleOptionButton option;
    option.initFrom(check);
    const QRect box = check->style()
                          ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check)
                          .translated(check->mapTo(form, QPoint(0, 0)));
    const int ground = QColor(shot.pixel(box.left() - 4, box.center().y())).lightness();
    int most = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            most = std::max(most, std::abs(QColor(shot.pixel(x, y)).lightness() - ground));
    EXPECT_GE(most, 40) << "the check box's box does not show";
    form->close();
}

TEST_P(Looks, TheTrayMenuItsVoiceMenuAndATakeNotice) {
    desktop::TrayHost host;
    ASSERT_TRUE(host.running());
    const std::vector<VoiceOption> voices = catalogueVoices(QStringLiteral("en-US"));
    ASSERT_FALSE(voices.empty());
    StatusMenuHooks hooks;
    hooks.facts = [&] {
        StatusMenuFacts f;
        f.prefs.languages = {{QStringLiteral("en-US"), voices.front().provider, voices.front().id}};
        f.dictationArmed = true;
        f.dictation = StatusMenuFacts::Dictation::ready;
        f.readingWarm = true;
        return f;
    };
    StatusMenu status(hooks);
    status.setVoices(voices, voices.front().id);
    status.show();
    ASSERT_TRUE(desktop::waitUntil([&] { return status.trayIcon()->isSystemTrayAvailable(); }, 30));

    // Opened where the pointer is, as a click on the icon opens it.
    status.refreshForOpening();
    status.menu()->popup(QCursor::pos());
    ASSERT_TRUE(desktop::waitUntil([&] { return status.menu()->isVisible(); }));
    looks::keep(popupShot(status.menu()), name("tray-menu"));
    EXPECT_EQ(looks::hiddenRows(status.menu()).join(" | ").toStdString(), "");

    QMenu* voiceMenu = nullptr;
    for (QAction* a : status.menu()->actions())
        if (a->menu() && a->text() == L(QStringLiteral("Voice"))) voiceMenu = a->menu();
    ASSERT_TRUE(voiceMenu) << "no Voice menu";
    const QRect row = status.menu()->actionGeometry(voiceMenu->menuAction()).translated(status.menu()->pos());
    desktop::movePointer(row.center().x(), row.center().y());
    ASSERT_TRUE(desktop::waitUntil([&] { return voiceMenu->isVisible(); })) << "the Voice menu never opened";
    const QRect both = status.menu()->geometry().united(voiceMenu->geometry());
    QImage shot;
    ASSERT_TRUE(desktop::waitUntil([&] {
        shot = desktop::screenshot().copy(both);
        return drawn(desktop::screenshot(voiceMenu->winId()));
    }));
    looks::keep(shot, name("tray-voice-menu"));
    EXPECT_EQ(looks::hiddenRows(voiceMenu).join(" | ").toStdString(), "");
    status.menu()->hide();

    // A refused take is told from the tray icon.
    status.trayIcon()->showMessage(QStringLiteral("Quorline"),
                                   L(QStringLiteral("Didn't hear anything — is the mic muted?")),
                                   QSystemTrayIcon::Information, 60000);
    QWidget* balloon = nullptr;
    ASSERT_TRUE(desktop::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (QByteArray(w->metaObject()->className()) == "QBalloonTip" && w->isVisible()) balloon = w;
        return balloon != nullptr;
    }));
    QImage notice;
    EXPECT_TRUE(
        desktop::waitUntil([&] { return drawn(notice = desktop::screenshot().copy(balloon->geometry()), 0.5); }));
    looks::keep(notice, name("take-notice"));
    EXPECT_EQ(looks::clippedTexts(balloon).join("\n").toStdString(), "");
}

TEST_P(Looks, TheReadingPanelWhileReadingAndFinishedWithItsLists) {
    const QString code = QString::fromLatin1(GetParam().language) == "en" ? QStringLiteral("en-US")
                                                                          : QString::fromLatin1(GetParam().language);
    const std::vector<VoiceOption> voices = catalogueVoices(code);
    OverlayPanel panel;
    panel.setMode(OverlayPanel::Mode::reading, false);
    const QString text = QString::fromLatin1(GetParam().language) == "ko"
                             ? QStringLiteral("오늘은 날씨가 좋습니다. 공원에 산책하러 갑니다.")
                         : QString::fromLatin1(GetParam().language) == "ja"
                             ? QStringLiteral("今日は天気がいいです。公園に散歩に行きます。")
                             : QStringLiteral("The weather is fine today. We are going for a walk in the park.");
    panel.setContent(text);
    // As the application wires it: the reading languages to read as, and the first one's voice.
    const std::vector<LanguagePref> languages{{code, Provider::kokoro, QString()},
                                              {QStringLiteral("en-GB"), Provider::kokoro, QString()}};
    std::vector<OverlayPanel::ReadAsItem> readAs;
    for (const ReadAsItem& item : ProviderRegistry::readAsItems(languages))
        readAs.push_back({item.code, item.name, item.speaks});
    panel.setReadAs(readAs, ProviderRegistry::shortName(code), std::nullopt);
    panel.setVoices(voices.empty() ? QString() : voices.front().id, code);
    panel.voicePicker()->declared = [&] { return QStringList{code, QStringLiteral("en-GB")}; };
    // At its first size, across both displays: one of the bed's is narrower than that.
    panel.setFrame({40, 150, PanelGeometry::kReaderWidth, PanelGeometry::kReaderHeight});
    panel.showOnActiveSpace(true, false);
    const auto window = desktop::waitForWindow(panel.windowTitle(), 10);
    ASSERT_TRUE(window);
    panel.setPlaying(true);
    panel.highlightSentence(TextRange{0, int(text.indexOf(QRegularExpression(QStringLiteral("[.。]")))) + 1});
    panel.highlight(TextRange{0, 3});
    const QImage reading = look(&panel, "panel-reading", false);

    // The speed and read-as lists: every choice in a row of its own, nothing cut across.
    for (auto [list, what] :
         {std::pair{panel.speedPopup(), "panel-speed-list"}, {panel.readAsPopup(), "panel-read-as-list"}}) {
        SCOPED_TRACE(what);
        desktop::clickOn(list);
        ASSERT_TRUE(desktop::waitUntil([&] { return list->isOpen(); }, 5));
        QWidget* rows = list->listScrollArea() ? static_cast<QWidget*>(list->listScrollArea()) : list->popover();
        looks::keep(popupShot(rows), name(what));
        if (list->listScrollArea()) {
            EXPECT_EQ(looks::rowsCutAcross(list->listScrollArea()).join(" | ").toStdString(), "");
        }
        EXPECT_EQ(looks::clippedTexts(rows->window()).join("\n").toStdString(), "");
        list->pick(list->indexOfSelectedItem());
        ASSERT_TRUE(desktop::waitUntil([&] { return !list->isOpen(); }, 5));
    }

    // The voice picker over the real catalogue.
    VoicePickerButton* picker = panel.voicePicker();
    desktop::clickOn(picker);
    ASSERT_TRUE(desktop::waitUntil([&] { return picker->isOpen(); }, 5));
    looks::keep(popupShot(picker->picker()), name("panel-voice-picker"));
    EXPECT_EQ(looks::clippedTexts(picker->picker()).join("\n").toStdString(), "");
    EXPECT_EQ(looks::rowsCutAcross(picker->picker()->table()).join(" | ").toStdString(), "");
    desktop::pressKey(QStringLiteral("Escape"));
    ASSERT_TRUE(desktop::waitUntil([&] { return !picker->isOpen(); }, 5));

    // A status too long for the bar: whole, on a line of its own.
    panel.setStatus(L("%@ took the place of %@ in your languages: it is this voice's language.",
                      LocaleNames::localeName(QStringLiteral("en-US"), L10n::language().rawValue()).value_or("en-US"),
                      LocaleNames::localeName(QStringLiteral("en-GB"), L10n::language().rawValue()).value_or("en-GB")));
    const QImage withStatus = look(&panel, "panel-status", false, reading);
    panel.setStatus(std::nullopt);

    panel.highlight(std::nullopt);
    panel.highlightSentence(std::nullopt);
    panel.setPlaying(false);
    panel.readingEnded();
    look(&panel, "panel-finished", false, withStatus);
}

INSTANTIATE_TEST_SUITE_P(EachLanguageLightAndDark, Looks, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             std::string n = lookName(info.param);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
