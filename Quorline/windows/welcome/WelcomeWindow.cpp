/*
 * Runs the onboarding window page by page from one stored state. The application pushes a whole
 * WelcomeState through apply(); the first push picks the page, later ones refresh it. Turning a
 * page goes through moveTo(): rebuildPage() drops the old views and builds new ones, then
 * updatePage() fills them from the state, in that order because the update needs the views to
 * exist. What the user does is reported through callbacks such as onGrant and onDone. The height
 * comes from building and measuring the pages in turn, and it does not shrink afterwards.
 */
#include "windows/welcome/WelcomeWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/BrandButton.h"
#include "widgets/ChoiceTile.h"
#include "widgets/Paper.h"
#include "widgets/PaperPalette.h"
#include "widgets/SymbolView.h"
#include "widgets/UiFonts.h"
#include "widgets/WrappingLabel.h"
#include "windows/languages/LanguageListEditor.h"

namespace {

// Rounds to the nearest whole percent: 0.426 gives 43.
long percent(double fraction) { return std::lround(fraction * 100); }

// The application's icon, or its mark when it has none.
QWidget* appIcon(QWidget* parent) {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto* label = new QLabel(parent);
        label->setPixmap(icon.pixmap(64, 64));
        // An icon may deliver a pixmap smaller than asked for; the fixed size keeps the same room
        // as the drawn mark below.
        label->setFixedSize(64, 64);
        return label;
    }
    auto* mark = new PaperView(parent);
    mark->setFill(Paper::acid());
    mark->setEdge(Paper::acidEdge());
    mark->setEdgeWidth(1.5);
    mark->setRadius(16);
    mark->setFixedSize(64, 64);
    auto* glyph = new SymbolView(mark);
    glyph->setSymbol(QStringLiteral("speaker.wave.2"), 30, Symbols::Weight::semibold);
    glyph->setColor(Paper::ink());
    auto* l = new QHBoxLayout(mark);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(glyph, 0, Qt::AlignCenter);
    return mark;
}

// Fixed, untranslated words for driverState(), so its output does not depend on the app's
// language.
QString pageName(std::optional<WelcomeWindow::Page> page) {
    if (!page) return QStringLiteral("none");
    switch (*page) {
    case WelcomeWindow::Page::languages: return QStringLiteral("languages");
    case WelcomeWindow::Page::setup: return QStringLiteral("setup");
    case WelcomeWindow::Page::read: return QStringLiteral("read");
    case WelcomeWindow::Page::dictate: return QStringLiteral("dictate");
    case WelcomeWindow::Page::done: return QStringLiteral("done");
    }
    return QStringLiteral("none");
}

// Asks for hidden flags from the view up to, but not including, top. isVisible() would not do, as
// it is false for everything in a window that is not on screen.
bool hiddenInTree(const QWidget* view, const QWidget* top) {
    // The window itself need not be on screen.
    for (const QWidget* w = view; w && w != top; w = w->parentWidget())
        if (w->isHidden()) return true;
    return false;
}

}  // namespace

WelcomeWindow::WelcomeWindow() : QWidget(nullptr) {
    setWindowTitle(QStringLiteral("Quorline"));
    // 540 by 480, taller only when a page's content needs it.
    setFixedWidth(540);
    setMinimumHeight(480);
    // The window is not shown yet, so Qt holds the resize event back until it is. resizeEvent()
    // uses choiceRow_ and corner_, which are created further down.
    resize(540, 480);
    // Closing hides the window and leaves the object alive, so it can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    PaperPalette::apply(this);

    content_ = this;
    auto* top = new QVBoxLayout;
    top->setSpacing(8);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(appIcon(this), 0, Qt::AlignHCenter);
    top->addSpacing(20 - 8);
    phaseBox_ = new QWidget(this);
    phaseLayout_ = new QVBoxLayout(phaseBox_);
    phaseLayout_->setContentsMargins(0, 0, 0, 0);
    phaseLayout_->setSpacing(12);
    top->addWidget(phaseBox_);

    navBack_ = new BrandButton(L("Back"), false, this);
    navNext_ = new BrandButton(L("Next"), true, this);
    navNext_->setDefault(true);
    navNext_->setAutoDefault(true);
    connect(navBack_, &QPushButton::clicked, this, [this] { goBack(); });
    // Decided at the click, not here: updatePage() sets nextFinishes_ together with the button's
    // text.
    connect(navNext_, &QPushButton::clicked, this, [this] { nextFinishes_ ? finish() : goNext(); });
    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(0, 0, 0, 0);
    nav->addWidget(navBack_, 0, Qt::AlignVCenter);
    nav->addStretch(1);
    nav->addWidget(navNext_, 0, Qt::AlignVCenter);

    choiceRow_ = new QWidget(this);
    // This row is in no layout. Its height matches the bottom strip's 58, and resizeEvent() puts
    // it exactly over that strip.
    choiceRow_->setFixedHeight(58);
    auto* choices = new QHBoxLayout(choiceRow_);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(12);
    startTile_ = new ChoiceTile(L("Start now"), L("with system voices"), false, false, choiceRow_);
    waitTile_ = new ChoiceTile(L("Wait for advanced voices"), L("Advanced voices are ready"), true, true, choiceRow_);
    choices->addWidget(startTile_, 1);
    choices->addWidget(waitTile_, 1);
    choiceRow_->hide();
    // The callbacks below hold a guarded pointer, which turns null when the window is destroyed,
    // instead of a bare this.
    QPointer<WelcomeWindow> self(this);
    startTile_->onClick = [self] {
        if (self) self->startEarly();
    };
    waitTile_->onClick = [self] {
        // Page arithmetic here and in goNext(), goBack() and fitEveryPage() relies on the enum
        // running languages, setup, read, dictate, done without gaps. A new page must be put at
        // its place in that order.
        if (self && self->page_ && *self->page_ != Page::done) self->moveTo(Page(int(*self->page_) + 1));
    };

    auto* bottom = new QWidget(this);
    // The strip keeps its height even when both buttons are hidden, so the content above does not
    // move on the setup page.
    bottom->setFixedHeight(58);
    auto* bottomStack = new QVBoxLayout(bottom);
    bottomStack->setContentsMargins(0, 0, 0, 0);
    bottomStack->addStretch(1);
    bottomStack->addLayout(nav);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 36, 36, 20);
    column->setSpacing(0);
    column->addLayout(top);
    column->addStretch(1);
    column->addSpacing(14);
    column->addWidget(bottom);
    // The choice row lies over the navigation row's place.
    choiceRow_->raise();

    corner_ = new QWidget(this);
    auto* cornerRow = new QHBoxLayout(corner_);
    cornerRow->setContentsMargins(0, 0, 0, 0);
    cornerRow->setSpacing(6);
    cornerLabel_ = new QLabel(corner_);
    QFont digits = UiFonts::system(11);
    cornerLabel_->setFont(digits);
    cornerLabel_->setForegroundRole(QPalette::PlaceholderText);
    cornerRing_ = new QProgressBar(corner_);
    // A thousand steps let the bar move by tenths of a percent, where the label shows whole ones.
    cornerRing_->setRange(0, 1000);
    cornerRing_->setTextVisible(false);
    cornerRing_->setFixedSize(40, 6);
    cornerRow->addWidget(cornerLabel_, 0, Qt::AlignVCenter);
    cornerRow->addWidget(cornerRing_, 0, Qt::AlignVCenter);
    corner_->hide();

    languageEditor_ = new LanguageListEditor(LanguageListEditor::Style::onboarding, this);
    languageEditor_->onChange = [self](const std::vector<LanguagePref>& list) {
        if (self && self->onLanguagesChange) self->onLanguagesChange(list);
    };
    // The editor's views live as long as the window and are lent to a page. They wait here,
    // hidden, between uses.
    for (QWidget* part : editorParts()) {
        part->setParent(this);
        part->hide();
    }

    languageObserver_ = NotificationCenter::shared().addObserver(QString::fromUtf8(L10n::appLanguageChanged),
                                                                 [self](const Notification&) {
                                                                     // Put off to the next turn of the event loop, so the
                                                                     // page is not torn down inside the sender's
                                                                     // notification call. The pointer is checked again
                                                                     // because the window may be gone by then.
                                                                     QTimer::singleShot(0, self.data(), [self] {
                                                                         if (self) self->relocalize();
                                                                     });
                                                                 });
}

WelcomeWindow::~WelcomeWindow() {
    // The observer goes first, so no notification can reach a window that is being taken apart.
    NotificationCenter::shared().removeObserver(languageObserver_);
    // The editor goes first, while the views it placed here still exist.
    delete languageEditor_;
}

std::vector<QWidget*> WelcomeWindow::editorParts() const {
    return {languageEditor_->listView(), languageEditor_->buttons(), languageEditor_->note()};
}

void WelcomeWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Measured with the pages' views shown, before the window is mapped: a
    // page built while the window was hidden measures short.
    fitEveryPage();
}

// Places by hand what no layout manages. At 540 by 480 the choice row lands at x 36, y 402 (480 -
// 20 - 58), 468 wide, matching the column's margins. Changing those margins means changing these
// numbers too.
void WelcomeWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choiceRow_->setGeometry(36, height() - 20 - 58, width() - 72, 58);
    corner_->adjustSize();
    corner_->move(width() - 16 - corner_->width(), 10);
    placeDictateWait();
}

// Tells the application that the window is closing. finish() reports through onDone instead and
// does not close anything itself.
void WelcomeWindow::closeEvent(QCloseEvent* event) {
    if (onClose) onClose();
    QWidget::closeEvent(event);
}

// Sets the texts that nothing else refreshes. Those that depend on the state, such as the Next
// button's and the wait tile's, come from updatePage(), and the page's own from the rebuild.
void WelcomeWindow::relocalize() {
    navBack_->setText(L("Back"));
    startTile_->setTitle(L("Start now"));
    languageEditor_->relocalize();
    // The texts of another language may need more room on any page.
    if (isVisible()) fitEveryPage();
    else rebuildPage();
    updatePage();
}

// The page is chosen once, from the first state. Later states refresh it but do not turn it, so a
// page does not change under the user because a download finished.
void WelcomeWindow::apply(const WelcomeState& state) {
    state_ = state;
    if (!pageChosen_) {
        pageChosen_ = true;
        // Someone who tried reading in an earlier run need not do it again: Next on the read page
        // is enabled from the start.
        readCopied_ = readerPutAway_ = state.triedRead;
        heldVoiceKey_ = state.triedDictation;
        // Goes to the first step still open. With languages confirmed, voices installed,
        // accessibility on and reading not yet tried, that is the read page.
        if (!state.languagesConfirmed) page_ = Page::languages;
        else if (!state.installed && !state.startedEarly) page_ = Page::setup;
        else if (!state.axGranted) page_ = Page::setup;
        else if (!state.triedRead) page_ = Page::read;
        else if (!state.triedDictation) page_ = Page::dictate;
        else page_ = Page::done;
        rebuildPage();
    }
    if (state.readerOpen) sawReaderOpen_ = true;
    // Reading counts as finished when the reader has been seen open and is then closed. A state
    // with triedRead set before the reader appears must not count: tried and closed does nothing,
    // open sets sawReaderOpen_, closed again sets this.
    if (state.triedRead && !state.readerOpen && sawReaderOpen_) readerPutAway_ = true;
    if (state.dictating) heldVoiceKey_ = true;
    updatePage();
}

// Null is allowed: the rebuild then clears the page and builds nothing.
void WelcomeWindow::moveTo(std::optional<Page> page) {
    page_ = page;
    rebuildPage();
    updatePage();
}

void WelcomeWindow::goNext() {
    // Reported before the page turns; page_ is read afresh on the next line, after the callback
    // has run.
    if (page_ == Page::languages && onLanguagesConfirmed) onLanguagesConfirmed();
    if (page_ && *page_ != Page::done) moveTo(Page(int(*page_) + 1));
}

void WelcomeWindow::goBack() {
    if (page_ && *page_ != Page::languages) moveTo(Page(int(*page_) - 1));
}

void WelcomeWindow::finish() {
    if (onDone) onDone();
}

// The application is told in any case, but the page turns just from setup and with accessibility
// on. Otherwise the user stays where they are.
void WelcomeWindow::startEarly() {
    if (onStartEarly) onStartEarly();
    if (state_.axGranted && page_ == Page::setup) moveTo(Page::read);
}

// Goes on without asking for triedDictation, which Next on the dictation page waits for.
void WelcomeWindow::skipDictationPage() {
    if (page_ && *page_ != Page::done) moveTo(Page(int(*page_) + 1));
}

void WelcomeWindow::grantAX() {
    if (onGrant) onGrant(HomeView::Permission::accessibility);
}

void WelcomeWindow::grantMic() {
    if (onGrant) onGrant(HomeView::Permission::microphone);
}

// Clears the old page completely before building the next. The pointers into it are reset here,
// because their views are about to be deleted; a new pointer to a page's view has to be reset here
// as well, or it would dangle after the next page turn.
void WelcomeWindow::rebuildPage() {
    if (troubleTimer_) {
        troubleTimer_->stop();
        troubleTimer_->deleteLater();
        troubleTimer_ = nullptr;
    }
    // The editor's views survive: only they are taken out rather than deleted.
    for (QWidget* part : editorParts()) {
        part->hide();
        // Moved back to the window before the layout is emptied. Left in place, the editor's views
        // would be deleted with the page.
        part->setParent(this);
    }
    // takeAt() hands over the item, and an item does not own its widget, so the widget is deleted
    // separately. It is hidden now and deleted later, since this can run inside a click on one of
    // the page's own buttons.
    while (QLayoutItem* item = phaseLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            delete l;
        }
        delete item;
    }
    // Handled apart from the loop above, as placeDictateWait() positions it outside the page's
    // layout.
    if (dictateWait_) {
        dictateWait_->hide();
        dictateWait_->deleteLater();
        dictateWait_ = nullptr;
    }
    dictateWaitLabel_ = nullptr;
    dictateWaitBar_ = nullptr;
    skipDictation_ = skipWithoutMic_ = nullptr;
    axTrailing_ = micTrailing_ = nullptr;
    setupHeading_ = nullptr;
    sampleView_ = nullptr;
    readKeycap_ = dictateKeycap_ = nullptr;
    dictateField_ = nullptr;
    readSteps_.clear();
    dictateSteps_.clear();
    dictationWasWaiting_ = false;
    troubleButton_ = troubleRow_ = nullptr;
    dictateSuccess_ = nullptr;
    languageNote_ = nullptr;
    languageEditor_->stopPreview();
    if (!page_) return;
    switch (*page_) {
    case Page::languages: buildLanguages(); break;
    case Page::setup: buildSetup(); break;
    case Page::read: buildRead(); break;
    case Page::dictate: buildDictate(); break;
    case Page::done: buildDone(); break;
    }
    // Views added to a window on screen are shown by a posted event, and
    // until then the layout leaves them out: show them now, so the page is
    // measured whole and the window grows before anything is squeezed.
    if (isVisible()) {
        // Skips views that a page has shown or hidden on purpose: showing those would undo the
        // page's choice.
        for (int i = 0; i < phaseLayout_->count(); ++i)
            if (QWidget* w = phaseLayout_->itemAt(i)->widget(); w && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                w->show();
    }
    fitHeight();
}

// Gives the height the whole window needs at its fixed width for the page as it stands now,
// without resizing anything.
int WelcomeWindow::neededHeight() {
    // Laid out first: until then a wrapped label measures at the width of
    // its last layout, and a hidden window's views measure short.
    phaseLayout_->invalidate();
    layout()->invalidate();
    layout()->activate();
    // Wrapped text gets taller as it gets narrower, so the height is asked for at 540. The size
    // hint serves when nothing in the layout wraps.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(540) : layout()->totalSizeHint().height();
}

void WelcomeWindow::fitHeight() {
    // While fitEveryPage() goes through the pages, the window must not be resized for each of
    // them.
    if (measuring_) return;
    // 480 points, or what the tallest page seen needs: the window never
    // gets shorter while it is open, so the buttons stay where they were.
    tallest_ = std::max({tallest_, 480, neededHeight()});
    // If an earlier page needed 512 and this one needs 470, the height stays 512.
    resize(540, tallest_);
}

// The page on show is rebuilt too, so a pointer to one of its views taken before this call is
// stale after it.
void WelcomeWindow::fitEveryPage() {
    if (!page_ || measuring_) return;
    // Each page built in turn and measured, then the page shown built again:
    // the window takes the tallest page's height from the first page on.
    measuring_ = true;
    // Kept aside because the loop uses page_ itself: the build and update functions work on
    // whatever page it names.
    const Page shown = *page_;
    for (int p = int(Page::languages); p <= int(Page::done); ++p) {
        page_ = Page(p);
        rebuildPage();
        // The state decides which texts and views a page shows, so it is filled in before it is
        // measured.
        updatePage();
        tallest_ = std::max(tallest_, neededHeight());
    }
    page_ = shown;
    rebuildPage();
    updatePage();
    // Cleared before fitHeight(), which returns at once while it is set.
    measuring_ = false;
    fitHeight();
}

// No estimate gives no text. 59 seconds gives "<1 min", 89 gives "~1 min" (1.48 rounded) and 150
// gives "~3 min" (2.5 rounded up).
std::optional<QString> WelcomeWindow::remainingText(std::optional<double> seconds) {
    if (!seconds) return std::nullopt;
    if (*seconds < 60) return L("<1 min");
    return L("~%d min", int(std::lround(*seconds / 60)));
}

void WelcomeWindow::updateCorner() {
    // Shown while the download goes on after an early start. The setup page is left out because
    // its wait tile already shows the progress.
    const bool shown = state_.startedEarly && !state_.installed && page_ != Page::setup;
    corner_->setVisible(shown);
    const double fraction = state_.installFraction.value_or(0);
    // Held between 0 and 1 to stay in the bar's range: 0.426 sets 426 of 1000.
    cornerRing_->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
    cornerLabel_->setText(L("Setting up %d%%", int(percent(fraction))));
    const QString tip =
        state_.voiceReady ? L("The natural voice is ready. Dictation's model is still downloading.")
        : state_.dictationReady
            ? L("Dictation is ready. The natural voice is still downloading, and reading switches to it by itself.")
            : L("The natural voice is downloading. Reading switches to it by itself.");
    for (QWidget* w : std::initializer_list<QWidget*>{corner_, cornerRing_, cornerLabel_}) w->setToolTip(tip);
    // The label's width changes with its text and no layout places the corner, so it is measured
    // and moved again to keep its right edge 16 from the window's.
    corner_->adjustSize();
    corner_->move(width() - 16 - corner_->width(), 10);
    corner_->raise();
}

// Runs for each pushed state and after each rebuild. It adjusts the views that exist rather than
// rebuilding the page, so frequent progress updates do not disturb the user.
void WelcomeWindow::updatePage() {
    if (page_) {
        switch (*page_) {
        case Page::languages: updateLanguages(); break;
        case Page::setup: updateSetup(); break;
        case Page::read: updateRead(); break;
        case Page::dictate: updateDictate(); break;
        case Page::done: break;
        }
    }
    updateCorner();
    if (!page_) return;
    const Page page = *page_;
    // On setup the choice row stands where Back and Next are otherwise, which is why both are
    // hidden there below.
    choiceRow_->setVisible(page == Page::setup);
    // Once the voices are installed there is nothing to start early from: this tile goes and the
    // other, now titled Continue, has the row to itself.
    startTile_->setVisible(!state_.installed);
    startTile_->setActive(state_.axGranted);
    startTile_->setSelected(state_.startedEarly);
    startTile_->setSubtitle(!state_.axGranted     ? L("once accessibility is on")
                            : state_.startedEarly ? L("Started with system voices")
                                                  : L("with system voices"));
    // Accessibility is needed as well as the voices, so a finished download alone does not let the
    // user past setup.
    waitTile_->setActive(state_.axGranted && state_.installed);
    waitTile_->setTitle(state_.installed ? L("Continue") : L("Wait for advanced voices"));
    if (state_.installed) waitTile_->setProgress(std::nullopt, std::nullopt);
    else waitTile_->setProgress(state_.installFraction.value_or(0), remainingText(state_.installETASeconds));

    navBack_->setVisible(page != Page::languages && page != Page::setup);
    navNext_->setVisible(page != Page::setup);
    // Text and action change together: the click handler reads this flag to choose between
    // finishing and turning the page.
    nextFinishes_ = page == Page::done;
    navNext_->setText(nextFinishes_ ? L("Start using Quorline") : L("Next"));
    bool enabled = true;
    if (page == Page::setup) enabled = (state_.installed || state_.startedEarly) && state_.axGranted;
    else if (page == Page::read) enabled = state_.triedRead && readerPutAway_;
    else if (page == Page::dictate) enabled = state_.triedDictation;
    navNext_->setEnabled(enabled);
    navNext_->updateGeometry();
}

// The order of the user's languages carries over, so the first one that has a sample decides; with
// none listed the English one is used.
QString WelcomeWindow::sampleText() const {
    QStringList codes;
    for (const LanguagePref& language : state_.languages) codes << language.code;
    return sample(codes);
}

// Describes what the window shows as key=value lines, such as "page=read" and
// "next=disabled|Next". The keys are fixed, while button and tile texts appear in the app's
// language. Lines for one page's parts are added on that page alone.
QStringList WelcomeWindow::driverState() const {
    QStringList lines;
    lines << QStringLiteral("page=") + pageName(page_);
    if (hiddenInTree(navNext_, this)) lines << QStringLiteral("next=hidden");
    else
        lines << QStringLiteral("next=") +
                     (navNext_->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled")) +
                     QStringLiteral("|") + navNext_->text();
    auto steps = [](const std::vector<StepRow*>& rows) {
        QStringList names;
        for (const StepRow* row : rows) names << StepRow::name(row->status());
        return names.join(QLatin1Char(','));
    };
    // Looks at the first direct child, as setTrailing() does, so a change in what that method puts
    // there has to be followed here.
    auto trailing = [this](const QWidget* area) {
        if (!area) return QStringLiteral("none");
        const auto children = area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (children.isEmpty()) return QStringLiteral("none");
        const QWidget* first = children.front();
        if (qobject_cast<const SymbolView*>(first)) return QStringLiteral("check");
        if (auto* button = qobject_cast<const QAbstractButton*>(first))
            return QStringLiteral("button:") + button->text();
        return QStringLiteral("other");
    };
    // An example is "active|Start now|with system voices".
    auto tile = [this](const ChoiceTile* t) {
        if (hiddenInTree(t, this)) return QStringLiteral("hidden");
        return (t->isActive() ? QStringLiteral("active") : QStringLiteral("inactive")) + QStringLiteral("|") +
               t->title() + QStringLiteral("|") + t->subtitle();
    };
    if (page_ == Page::read) lines << QStringLiteral("steps=") + steps(readSteps_);
    if (page_ == Page::dictate) {
        lines << QStringLiteral("steps=") + steps(dictateSteps_);
        lines << QStringLiteral("waiting=") +
                     (dictateWait_ && !dictateWait_->isHidden() ? QStringLiteral("true") : QStringLiteral("false"));
        // Line breaks become spaces, so that text of several lines still takes one line of the
        // output.
        QString field = dictateField_ ? dictateField_->toPlainText() : QString();
        lines << QStringLiteral("field=") + field.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    if (page_ == Page::setup) {
        lines << QStringLiteral("accessibility=") + trailing(axTrailing_);
        lines << QStringLiteral("microphone=") + trailing(micTrailing_);
        lines << QStringLiteral("start=") + tile(startTile_);
        lines << QStringLiteral("wait=") + tile(waitTile_);
    }
    return lines;
}

// Draws the page that the given state leads to in a window of its own, leaving an open one alone.
// No callbacks are set on it, so nothing is reported to the application.
bool WelcomeWindow::snapshot(const QString& path, const WelcomeState& state, bool dark) {
    WelcomeWindow window;
    Appearance::setWindowAppearance(&window, dark);
    PaperPalette::apply(&window, dark);
    // The window goes through a normal show, with its show event and the measuring of the pages,
    // without appearing on screen. It has to be set before show().
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.apply(state);
    window.show();
    window.layout()->activate();
    QApplication::processEvents();
    // Twice the pixels for a sharp picture: 540 by 480 becomes 1080 by 960. The ratio of 2 set
    // next lets render() keep working in window points and fill the whole image.
    QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    window.render(&image);
    window.hide();
    // False when the image could not be allocated or the file could not be written.
    return !image.isNull() && image.save(path, "PNG");
}
