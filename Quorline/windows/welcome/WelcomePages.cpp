// What each onboarding page shows and how its own part follows the state.
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/Constants.h"
#include "core/L10n.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/SystemColors.h"
#include "synthesis/VoiceOrdering.h"
#include "widgets/BrandButton.h"
#include "widgets/BusySpinner.h"
#include "widgets/MenuBarIcon.h"
#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/PaperView.h"
#include "widgets/PigtailArrow.h"
#include "widgets/SymbolView.h"
#include "widgets/UiFonts.h"
#include "widgets/WrappingLabel.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/shortcuts/ShortcutRecorder.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(UiFonts::system(18, QFont::DemiBold));
    label->setWordWrap(true);
    return label;
}

WrappingLabel* secondary(const QString& text, double size, QWidget* parent) {
    auto* label = new WrappingLabel(text, parent);
    label->setFont(UiFonts::system(size));
    label->setColor(SystemColors::secondaryLabel());
    return label;
}

// The dictation box: it tells when its width or placeholder changed, for
// its height to follow.
class TakeBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Holds the fit function from buildDictate(). updateDictate() also calls it by hand after
    // setting the placeholder, which raises no resize event.
    std::function<void()> changed;

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The base class goes first so the viewport already has its new width when the callback
        // measures against it. The callback sets the height, which can bring one more resize; that
        // settles because the same width gives the same height.
        QPlainTextEdit::resizeEvent(event);
        if (changed) changed();
    }
};

// A text view or field drawn on whatever lies under it. A palette, not a
// style sheet: a style sheet gives the view the application's palette, and
// its text would stay dark in a dark window.
void clearGround(QWidget* view) {
    QPalette palette = view->palette();
    // Only the Base role changes; the other roles, the text colour among them, stay as the view
    // had them.
    palette.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(palette);
}

// Lays the views out from left to right in a new box, which becomes their parent and so deletes
// them with itself. A null entry stands for a stretch: {buttons, nullptr, note} with stretchAfter
// false pushes the note to the right edge, while the default keeps everything packed to the left.
QWidget* row(QWidget* parent, int spacing, const std::vector<QWidget*>& views, bool stretchAfter = true) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* v : views) {
        if (!v) {
            layout->addStretch(1);
            continue;
        }
        v->setParent(box);
        layout->addWidget(v, 0, Qt::AlignVCenter);
    }
    if (stretchAfter) layout->addStretch(1);
    return box;
}

}  // namespace

// Languages page.

void WelcomeWindow::buildLanguages() {
    add(title(L("Your languages"), phaseBox_));
    add(secondary(L("Quorline reads and dictates in these languages. The first one is also the language of "
                    "Quorline's own windows. Drag to reorder."),
                  13, phaseBox_));
    addSpacing(18 - 12);
    // The editor exists before this page does, so it is brought up to date with the state here and
    // its parts are then moved into the page.
    languageEditor_->set(state_.languages);
    languageEditor_->refreshCapabilities();
    QWidget* list = languageEditor_->listView();
    list->setParent(phaseBox_);
    add(list);
    add(row(phaseBox_, 12, {languageEditor_->buttons(), nullptr, languageEditor_->note()}, false));
    // Qt hides a widget when setParent() moves it, so the editor's parts have to be shown again
    // after the moves above.
    for (QWidget* part : editorParts()) part->show();
    // Starts empty; updateLanguages() picks the text from the first language.
    languageNote_ = secondary(QString(), 11, phaseBox_);
    add(languageNote_);
}

void WelcomeWindow::updateLanguages() {
    languageEditor_->set(state_.languages);
    // The editor follows the state on each call, but the note's label exists only once the page
    // has been built.
    if (!languageNote_) return;
    const QString voiceNote =
        L("Each language gets its best voice once the download finishes. You can change voices later in Settings.");
    // The first language decides the language of the windows. An empty list gives an empty code,
    // which takes the plain voice note below.
    const QString code = state_.languages.empty() ? QString() : state_.languages.front().code;
    const bool english = AppLanguage::resolve(code) == AppLanguage::english;
    // The second note is for a first language that resolves to English without being English
    // itself. "en-GB" or "EN" starts with "en" once lowered and gets the voice note, and so does a
    // language that resolves to something other than English.
    if (code.isEmpty() || !english || code.toLower().startsWith(QStringLiteral("en")))
        languageNote_->setText(voiceNote);
    else
        languageNote_->setText(
            L("Quorline's windows aren't available in %1$@ yet, so they will be in English. "
              "Reading and dictation still work in %1$@.",
              ProviderRegistry::shortName(code)));
    // A fourth language, or a longer note, makes the page taller.
    fitHeight();
}

// Setup page.

void WelcomeWindow::buildSetup() {
    // Left without text here; updateSetup() words it from the state.
    setupHeading_ = new QLabel(phaseBox_);
    setupHeading_->setFont(UiFonts::system(13, QFont::DemiBold));
    setupHeading_->setWordWrap(true);
    add(setupHeading_);
    auto [card, trailing] = permissionCard(
        QStringLiteral("lock.shield"), L("Accessibility"),
        L("The desktop's accessibility bus lets the shortcuts work in any app, and dictation type where your "
          "cursor is."),
        HomeView::Permission::accessibility);
    // Kept so updateSetup() can change the card's trailing part when the permission changes,
    // without building the card again.
    axTrailing_ = trailing;
    add(card);
}

void WelcomeWindow::updateSetup() {
    // The permission card is updated before the heading is checked, so it does not depend on the
    // heading being there.
    setTrailing(axTrailing_, state_.axGranted, HomeView::Permission::accessibility);
    if (!setupHeading_) return;
    // With the bus on there is nothing to do here, and the page says so.
    if (state_.axGranted)
        setupHeading_->setText(state_.installed ? L("Nothing to set up: Quorline can work in any app.")
                                                : L("While voices download: nothing to set up, Quorline can work "
                                                    "in any app."));
    else
        setupHeading_->setText(state_.installed ? L("Quorline needs the desktop's accessibility bus turned on:")
                                                : L("While voices download, turn on the desktop's accessibility "
                                                    "bus:"));
}

// Read page.

void WelcomeWindow::buildRead() {
    add(title(L("Hear it read"), phaseBox_));
    add(secondary(L("Try it once on this paragraph. It works the same in any app."), 13, phaseBox_));
    addSpacing(18 - 12);

    auto* copyBox = new PaperView(phaseBox_);
    copyBox->setFill(Paper::acid());
    copyBox->setEdge(Paper::fixed(kHighlightInk().withAlpha(0.9)));
    copyBox->setEdgeWidth(1.5);
    copyBox->setRadius(8);
    copyBox->setFixedSize(34, 34);
    auto* copy = new QPushButton(copyBox);
    copy->setFlat(true);
    copy->setIcon(
        Symbols::icon(QStringLiteral("doc.on.doc"), 14, Symbols::Weight::semibold, Paper::qcolor(kHighlightInk())));
    copy->setIconSize({14, 14});
    copy->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    copy->setToolTip(L("Copy the paragraph"));
    copy->setAccessibleName(L("Copy the paragraph"));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setFixedSize(34, 34);
    // copySample() does more than copy: it also marks step 1 as done and refreshes the page.
    connect(copy, &QPushButton::clicked, this, [this] { copySample(); });
    auto* copyLabel = new PaperLabel(L("Click to copy the paragraph below."), phaseBox_);
    copyLabel->setFont(UiFonts::system(13));
    auto* step1 = new StepRow(1, {copyLabel, new PigtailArrow(phaseBox_), copyBox}, phaseBox_);
    add(step1);

    auto* sampleBox = new QWidget(phaseBox_);
    auto* sampleLayout = new QHBoxLayout(sampleBox);
    sampleLayout->setContentsMargins(32, 0, 0, 0);
    sampleView_ = new QTextEdit(sampleBox);
    sampleView_->setPlainText(sampleText());
    sampleView_->setReadOnly(true);
    sampleView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    sampleView_->setFont(UiFonts::system(16));
    sampleView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame's layout supplies the whole inset, so the document's own margin is taken out to
    // keep it from adding to that.
    sampleView_->document()->setDocumentMargin(0);
    sampleView_->setFrameShape(QFrame::NoFrame);
    sampleView_->setObjectName(QStringLiteral("sampleParagraph"));
    auto* sampleFrame = new PaperView(sampleBox);
    sampleFrame->setFill(SystemColors::textBackground());
    sampleFrame->setEdge(SystemColors::separator());
    sampleFrame->setRadius(10);
    // With 15 taken off above and below, 78 of the 108 are left for the text, and the scroll bar
    // is turned off.
    sampleFrame->setFixedHeight(108);
    auto* frameLayout = new QHBoxLayout(sampleFrame);
    // The text sits 16 by 14 points inside the frame.
    frameLayout->setContentsMargins(17, 15, 17, 15);
    frameLayout->addWidget(sampleView_);
    // Both the viewport's own fill and the palette's base would cover the frame, so each is turned
    // off and the frame's fill and rounded corners show through.
    sampleView_->viewport()->setAutoFillBackground(false);
    clearGround(sampleView_);
    sampleLayout->addWidget(sampleFrame);
    // Selecting text by hand completes step 1 just as the copy button does.
    connect(sampleView_, &QTextEdit::selectionChanged, this, [this] { sampleSelectionChanged(); });
    add(sampleBox);

    const Keycap read = keycap(state_.readShortcut.displayLabel());
    // The label inside the keycap is kept so updateRead() can show a newly chosen shortcut without
    // rebuilding the row.
    readKeycap_ = read.label;
    auto views = stepViews(L("Press %@"), read.view);
    auto* trouble = linkButton(L("Didn't work? Change the shortcut…"), [this] { showTrouble(); });
    // Stays hidden until the timer in updateRead() fires without a successful reading. The
    // dictation page uses the same troubleButton_ member for its own link.
    trouble->hide();
    troubleButton_ = trouble;
    views.push_back(trouble);
    auto* step2 = new StepRow(2, views, phaseBox_);
    add(step2);
    const Keycap esc = keycap(QStringLiteral("Esc"));
    auto* step3 = new StepRow(3, stepViews(L("Press %@ to put the reader away."), esc.view), phaseBox_);
    add(step3);
    // The order matters: updateRead() addresses the steps by index and leaves them alone unless
    // there are exactly three.
    readSteps_ = {step1, step2, step3};
    // Read while the page is being built; updateRead() does not touch this note.
    if (state_.shortcutNote) {
        auto* note = new WrappingLabel(*state_.shortcutNote, phaseBox_);
        note->setFont(UiFonts::system(12));
        note->setColor(SystemColors::orange());
        add(note);
    }
}

// Treats a selection in the sample as the first step done, as the shortcut reads selected text as
// well as copied text. Nothing is put on the clipboard here.
void WelcomeWindow::sampleSelectionChanged() {
    // The signal repeats while the user drags, so once readCopied_ is set the later calls return
    // before another page update.
    if (page_ != Page::read || readCopied_ || !sampleView_) return;
    // Clearing a selection raises the same signal, and that must not count as a step taken.
    if (!sampleView_->textCursor().hasSelection()) return;
    readCopied_ = true;
    updatePage();
}

void WelcomeWindow::copySample() {
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    // Takes the text from the view when there is one and otherwise from its source, so the copy
    // works without the view.
    board.setString(sampleView_ ? sampleView_->toPlainText() : sampleText());
    readCopied_ = true;
    updatePage();
}

void WelcomeWindow::updateRead() {
    if (readKeycap_) readKeycap_->setText(state_.readShortcut.displayLabel());
    using S = StepRow::Status;
    // Each step looks at its own flag first and then at the one before it. After copying, the
    // three read done, active, pending; after a successful reading, done, done, active. A reading
    // without a copy leaves step 1 active and step 2 done, because triedRead is tested before
    // readCopied_.
    if (readSteps_.size() == 3) {
        readSteps_[0]->set(readCopied_ ? S::done : S::active);
        readSteps_[1]->set(state_.triedRead ? S::done : readCopied_ ? S::active : S::pending);
        readSteps_[2]->set(readerPutAway_ ? S::done : state_.triedRead ? S::active : S::pending);
    }
    // Starts the countdown once. troubleTimer_ stays set after it fires, so later updates do not
    // start it again, and an open recorder row rules it out as well. isHidden() asks whether the
    // link itself was hidden, whatever the state of its parents.
    if (readCopied_ && !state_.triedRead && !troubleTimer_ && troubleButton_ && troubleButton_->isHidden() &&
        !troubleRow_) {
        troubleTimer_ = new QTimer(this);
        troubleTimer_->setSingleShot(true);
        QPointer<WelcomeWindow> self(this);
        // The state is checked again when the timer fires, ten seconds later, since the reading
        // may have worked by then.
        connect(troubleTimer_, &QTimer::timeout, this, [self] {
            if (self && !self->state_.triedRead && self->troubleButton_) self->troubleButton_->show();
        });
        troubleTimer_->start(10000);
    }
    // Once a reading has worked the offer of another shortcut is withdrawn. The pointer is cleared
    // along with the timer, so a later update does not reach a deleted object; triedRead itself
    // keeps a new timer from starting.
    if (state_.triedRead) {
        if (troubleButton_) troubleButton_->hide();
        if (troubleTimer_) {
            troubleTimer_->stop();
            troubleTimer_->deleteLater();
            troubleTimer_ = nullptr;
        }
    }
}

// Dictate page.

void WelcomeWindow::buildDictate() {
    add(title(L("Say something"), phaseBox_));
    auto* intro = secondary(L("Try it once in the box below. It works the same in any app."), 13, phaseBox_);
    add(intro);
    // The waiting overlay begins just under this line, so the title and the introduction stay
    // uncovered.
    waitAnchor_ = intro;
    addSpacing(18 - 12);
    // Decided when the page is built. If the microphone is granted later, updateDictate() changes
    // the card's trailing part and the card itself stays.
    if (!state_.micGranted) {
        auto [card, trailing] =
            permissionCard(QStringLiteral("mic"), L("Microphone"),
                           L("So dictation can hear you. Audio is transcribed on this computer and never uploaded."),
                           HomeView::Permission::microphone);
        micTrailing_ = trailing;
        add(card);
    }
    const Keycap voice = keycap(state_.voiceKey.displayLabel());
    dictateKeycap_ = voice.label;
    auto* step1 = new StepRow(1, stepViews(L("Hold %@ and speak."), voice.view), phaseBox_);
    auto* letGo = new PaperLabel(L("Let go — your words land where the cursor is."), phaseBox_);
    letGo->setFont(UiFonts::system(13));
    auto* step2 = new StepRow(2, {letGo}, phaseBox_);
    add(step1);
    add(step2);
    dictateSteps_ = {step1, step2};

    auto* box = new PaperView(phaseBox_);
    box->setFill(SystemColors::textBackground());
    box->setEdge(SystemColors::separator());
    box->setRadius(10);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(16, 0, 16, 0);
    boxRow->setSpacing(10);
    auto* mic = new SymbolView(box);
    mic->setSymbol(QStringLiteral("mic.fill"), 14, Symbols::Weight::medium);
    mic->setColor(SystemColors::secondaryLabel());
    // The take wraps, and the box grows with it up to four lines, so its
    // start stays in sight.
    dictateField_ = new TakeBox(box);
    dictateField_->setFrameShape(QFrame::NoFrame);
    dictateField_->setFont(UiFonts::system(16));
    dictateField_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    dictateField_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of typing a tab into the box, which keeps the page
    // usable from the keyboard.
    dictateField_->setTabChangesFocus(true);
    dictateField_->document()->setDocumentMargin(0);
    clearGround(dictateField_);
    dictateField_->setObjectName(QStringLiteral("dictationBox"));
    // Sizes the field and its frame from the number of lines to show. It holds plain pointers to
    // both: the signal connections use the box as their context and end with it, and the field, a
    // child of the box, owns the remaining copy.
    const auto fit = [box, field = dictateField_] {
        // The placeholder wraps too while the box is empty.
        const int width = std::max(1, field->viewport()->width());
        // Lines the placeholder needs at this width: a wrapped height of 40 with a line spacing of
        // 20 gives 2. Any content makes this 0, so the text alone decides. The 10000 is only a
        // height that leaves room for wrapping.
        const int hint =
            field->document()->isEmpty()
                ? field->fontMetrics()
                          .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, field->placeholderText())
                          .height() /
                      std::max(1, field->fontMetrics().lineSpacing())
                : 0;
        // The document size of a QPlainTextEdit counts lines, not pixels, in its height. Six lines
        // are held to 4; an empty box has at least 1.
        const int lines = std::clamp(std::max(int(field->document()->size().height()), hint), 1, 4);
        const int height = lines * field->fontMetrics().lineSpacing() + 4;
        field->setFixedHeight(height);
        // With a line spacing of 20, one line gives a field of 24 and the box stays at its minimum
        // of 56; four lines give 84 and 104.
        box->setFixedHeight(std::max(56, height + 20));
        // The scroll bar can appear only past the fourth line, where the box stops growing.
        field->setVerticalScrollBarPolicy(int(field->document()->size().height()) > 4 ? Qt::ScrollBarAsNeeded
                                                                                      : Qt::ScrollBarAlwaysOff);
    };
    // Edits, changes of width and changes in the laid-out size each need a new fit, because one
    // line of text can wrap into several without an edit.
    connect(dictateField_->document(), &QTextDocument::contentsChanged, box, fit);
    static_cast<TakeBox*>(dictateField_)->changed = fit;
    connect(dictateField_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, box, fit);
    // Sets the first size, before any of the signals above has fired.
    fit();
    boxRow->addWidget(mic, 0, Qt::AlignVCenter);
    boxRow->addWidget(dictateField_, 1, Qt::AlignVCenter);
    add(box);
    // The notice is also the label's accessible name, so a screen reader gets the same words.
    if (state_.dictationLanguagesNotice) {
        auto* unheard = new WrappingLabel(*state_.dictationLanguagesNotice, phaseBox_);
        unheard->setObjectName(QStringLiteral("dictationLanguagesNotice"));
        unheard->setAccessibleName(*state_.dictationLanguagesNotice);
        unheard->setFont(UiFonts::system(12));
        unheard->setColor(SystemColors::secondaryLabel());
        add(unheard);
    }

    auto* success = new PaperView(phaseBox_);
    success->setFill(
        DynamicColor{SystemColors::green().light.withAlpha(0.12), SystemColors::green().dark.withAlpha(0.12)});
    success->setRadius(8);
    auto* successRow = new QHBoxLayout(success);
    successRow->setContentsMargins(10, 6, 14, 6);
    successRow->setSpacing(8);
    auto* tick = new SymbolView(success);
    tick->setSymbol(QStringLiteral("checkmark.circle.fill"), 15);
    tick->setColor(SystemColors::green());
    tick->setAccessibleName(L("Heard"));
    auto* heard = new WrappingLabel(L("That's your voice, typed. Edit it, redo it, or press Next."), success);
    heard->setFont(UiFonts::system(12.5, QFont::Medium));
    successRow->addWidget(tick, 0, Qt::AlignVCenter);
    successRow->addWidget(heard, 1, Qt::AlignVCenter);
    // Hidden until updateDictate() sees that a dictation has succeeded.
    success->hide();
    dictateSuccess_ = success;
    add(success);

    skipWithoutMic_ = linkButton(L("Skip for now, try dictation later"), [this] { skipDictationPage(); });
    // updateDictate() shows this link when the microphone is missing and the overlay, which has a
    // skip link of its own, is not up.
    skipWithoutMic_->hide();
    add(skipWithoutMic_);
    troubleButton_ = linkButton(L("Not working? Choose a different key…"), [this] { showTrouble(); });
    troubleButton_->hide();
    add(troubleButton_);

    // The waiting overlay lies over the page until dictation can run.
    auto* wait = new PaperView(this);
    const DynamicColor ground = SystemColors::windowBackground();
    // An alpha of 184 out of 255, about 72 percent, dims the page and still lets it show through,
    // in light and dark alike.
    wait->setFill(DynamicColor{ground.light.withAlpha(184 / 255.0), ground.dark.withAlpha(184 / 255.0)});
    auto* card = new PaperView(wait);
    card->setFill(SystemColors::windowBackground());
    card->setEdge(SystemColors::separator());
    card->setRadius(12);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(20, 18, 20, 16);
    cardColumn->setSpacing(8);
    auto* spinnerRow = new QHBoxLayout;
    spinnerRow->setSpacing(8);
    auto* spinner = new BusySpinner(card);
    spinner->start();
    dictateWaitLabel_ = new QLabel(L("Getting dictation ready…"), card);
    dictateWaitLabel_->setFont(UiFonts::system(13, QFont::Medium));
    spinnerRow->addWidget(spinner);
    spinnerRow->addWidget(dictateWaitLabel_, 1);
    cardColumn->addLayout(spinnerRow);
    dictateWaitBar_ = new QProgressBar(card);
    // A thousand steps let the bar move by tenths of a percent. updateDictate() switches the range
    // to 0, 0 while no fraction is known.
    dictateWaitBar_->setRange(0, 1000);
    dictateWaitBar_->setTextVisible(false);
    dictateWaitBar_->setFixedHeight(6);
    cardColumn->addWidget(dictateWaitBar_);
    auto* note = new WrappingLabel(L("Dictation turns on by itself when its speech model finishes downloading."), card);
    note->setFont(UiFonts::system(11));
    note->setColor(SystemColors::secondaryLabel());
    cardColumn->addWidget(note);
    // Adds to the column's spacing of 8, which makes a gap of 12 above the skip link.
    cardColumn->addSpacing(12 - 8);
    auto* skip = new QPushButton(L("Skip for now, try dictation later"), card);
    skip->setFlat(true);
    skip->setCursor(Qt::PointingHandCursor);
    skip->setFont(UiFonts::system(12));
    // A style sheet needs a concrete colour, so the link colour is resolved for this window at
    // this point.
    skip->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; color: %1; text-align: left; }")
            .arg(Paper::resolve(SystemColors::link(), this).name()));
    connect(skip, &QPushButton::clicked, this, [this] { skipDictationPage(); });
    skipDictation_ = skip;
    cardColumn->addWidget(skip, 0, Qt::AlignLeft);
    auto* waitLayout = new QVBoxLayout(wait);
    // Equal stretches above and below keep the card in the middle of the overlay, whatever its
    // height.
    waitLayout->addStretch(1);
    waitLayout->addWidget(card, 0, Qt::AlignHCenter);
    waitLayout->addStretch(1);
    // placeDictateWait() finds the card by this name to set its width, so the two strings must
    // stay the same.
    card->setObjectName(QStringLiteral("dictateWaitCard"));
    wait->hide();
    dictateWait_ = wait;
    // Deferred to the event loop because the page's widgets have no final positions while it is
    // still being built.
    QTimer::singleShot(0, this, [this] { placeDictateWait(); });

    // Dictated words land where the cursor is, so the box takes the focus from the start.
    dictateField_->setFocus();
    auto* hint = new QTimer(this);
    hint->setSingleShot(true);
    troubleTimer_ = hint;
    QPointer<WelcomeWindow> self(this);
    // Another key helps only when dictation and the microphone both work, so both are checked when
    // the timer fires, eight seconds after the page is built. An open recorder row makes the link
    // needless.
    connect(hint, &QTimer::timeout, this, [self] {
        if (self && self->state_.dictationReady && self->state_.micGranted && self->troubleButton_ &&
            !self->troubleRow_)
            self->troubleButton_->show();
    });
    hint->start(8000);
}

// Stretches the overlay from under the introduction to just above the Back button, over the full
// width. It runs again on each update while waiting, since the window's height can change.
void WelcomeWindow::placeDictateWait() {
    if (!dictateWait_) return;
    // Applies any pending layout now; without it the positions read below could still be the old
    // ones.
    layout()->activate();
    // If the introduction ends at 100 and the Back button begins at 500, the overlay runs from 106
    // to 492, a height of 386. Without an anchor it begins at 120.
    const int top = waitAnchor_ ? waitAnchor_->mapTo(this, QPoint(0, waitAnchor_->height())).y() + 6 : 120;
    const int bottom = navBack_->mapTo(this, QPoint(0, 0)).y() - 8;
    // The height is held at 0 or more in case the two edges cross.
    dictateWait_->setGeometry(0, top, width(), std::max(0, bottom - top));
    if (auto* card = dictateWait_->findChild<QWidget*>(QStringLiteral("dictateWaitCard")))
        card->setFixedWidth(int(width() * 0.78));
    // Brings the overlay in front of the window's other children, which would otherwise be able to
    // cover it.
    dictateWait_->raise();
}

void WelcomeWindow::updateDictate() {
    // A dictation that has already worked overrides both obstacles, so neither the overlay nor the
    // microphone hint comes back after a success.
    const bool waiting = !state_.dictationReady && !state_.triedDictation;
    const bool noMic = !state_.micGranted && !state_.triedDictation;
    setTrailing(micTrailing_, state_.micGranted, HomeView::Permission::microphone);
    if (skipWithoutMic_) skipWithoutMic_->setVisible(noMic && !waiting);
    if (dictateWait_) {
        dictateWait_->setVisible(waiting);
        if (waiting) placeDictateWait();
    }
    // The box accepts input only when dictation can run; this has to come before the focus is set
    // further down.
    if (dictateField_) dictateField_->setEnabled(!waiting && !noMic);
    if (waiting) {
        if (troubleButton_) troubleButton_->hide();
        if (dictateWaitBar_ && dictateWaitLabel_) {
            // No fraction means the progress is unknown. A range of 0 to 0 makes QProgressBar show
            // its busy animation in place of a value.
            if (!state_.dictationFraction) {
                dictateWaitBar_->setRange(0, 0);
                dictateWaitLabel_->setText(L("Getting dictation ready…"));
            } else {
                // The range is restored first, since a progress bar ignores a value outside its
                // range. A fraction of 0.456 sets the bar to 456 and the label to 46%; from 0.999
                // on the label speaks of checking instead.
                dictateWaitBar_->setRange(0, 1000);
                dictateWaitBar_->setValue(int(std::lround(std::clamp(*state_.dictationFraction, 0.0, 1.0) * 1000)));
                dictateWaitLabel_->setText(
                    *state_.dictationFraction >= 0.999
                        ? L("Checking the download…")
                        : L("Getting dictation ready… %d%%", int(std::lround(*state_.dictationFraction * 100))));
            }
        }
    }
    // Moves the focus only on the update in which waiting ends, so later updates do not pull it
    // away from where the user has gone. A disabled widget cannot take the focus, hence the place
    // after setEnabled().
    if (!waiting && !noMic && dictationWasWaiting_ && dictateField_) dictateField_->setFocus();
    dictationWasWaiting_ = waiting;
    if (dictateKeycap_) dictateKeycap_->setText(state_.voiceKey.displayLabel());
    if (dictateField_)
        dictateField_->setPlaceholderText(
            waiting ? L("Dictation turns on when the download finishes.")
            : noMic ? L("Connect a microphone to try dictation.")
                    : L("The cursor is here — hold %@ and speak…", state_.voiceKey.displayLabel()));
    // A placeholder is not part of the document, so none of the connected signals reports its
    // change and the height has to be fitted by hand.
    if (auto* box = static_cast<TakeBox*>(dictateField_); box && box->changed) box->changed();
    if (noMic && troubleButton_) troubleButton_->hide();
    using S = StepRow::Status;
    if (dictateSteps_.size() == 2) {
        // With the microphone there and the model ready, step 1 is active until the voice key has
        // been held; then it is done and step 2 becomes active. A successful dictation completes
        // step 2.
        dictateSteps_[0]->set(noMic || waiting ? S::pending : heldVoiceKey_ ? S::done : S::active);
        dictateSteps_[1]->set(state_.triedDictation ? S::done : (!noMic && heldVoiceKey_) ? S::active : S::pending);
    }
    if (state_.triedDictation) {
        if (dictateSuccess_) dictateSuccess_->show();
        if (troubleButton_) troubleButton_->hide();
        // The row is hidden and not deleted, so troubleRow_ stays set and showTrouble() does not
        // build a second one.
        if (troubleRow_) troubleRow_->hide();
        // Stops a pending hint from showing the link again after the success, and clears the
        // pointer so the next update leaves the timer alone.
        if (troubleTimer_) {
            troubleTimer_->stop();
            troubleTimer_->deleteLater();
            troubleTimer_ = nullptr;
        }
    }
}

// Done page.

void WelcomeWindow::buildDone() {
    add(title(L("That's the whole app."), phaseBox_));
    add(secondary(L("Two shortcuts, in any app. That is all there is to learn."), 13, phaseBox_));
    addSpacing(20 - 12);
    auto* cards = new QWidget(phaseBox_);
    auto* cardRow = new QHBoxLayout(cards);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(12);
    // The keys shown are those in the state when the page is built, including any the user changed
    // on the earlier pages.
    QWidget* talk =
        shortcutCard(state_.voiceKey.displayLabel(), L("Hold to talk"), L("Let go, and it types where the cursor is."));
    QWidget* hear = shortcutCard(state_.readShortcut.displayLabel(), L("Hear it read"),
                                 L("Reads the selected or copied text aloud."));
    for (QWidget* card : {talk, hear}) {
        card->setParent(cards);
        // An ignored width hint together with equal stretch gives both cards the same width,
        // however long their texts are.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        cardRow->addWidget(card, 1, Qt::AlignTop);
    }
    add(cards);
    addSpacing(18 - 12);
    auto* tray = new QWidget(phaseBox_);
    auto* trayColumn = new QVBoxLayout(tray);
    trayColumn->setContentsMargins(0, 0, 0, 0);
    trayColumn->setSpacing(3);
    auto* heading = new QLabel(L("Always in your system tray"), tray);
    heading->setFont(UiFonts::system(13, QFont::DemiBold));
    trayColumn->addWidget(heading);
    // The status icon sits inline in the sentence, tinted like the text.
    const QString format =
        L("Look for %@ in the system tray of your panel. Shortcuts and the taskbar icon can be changed in Settings.");
    // Marks where the icon goes. In "Look for %@ in", the marker is at 9, so the text before it is
    // 9 characters and the rest begins at 11. If a translation has no marker, the whole sentence
    // comes first and the icon follows it.
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    // The icon becomes a fixed image, so its tint has to be a concrete colour and not one that the
    // label resolves itself.
    const QColor ink = Paper::resolve(SystemColors::secondaryLabel(), this);
    auto* sentence = new WrappingLabel(QString(), tray);
    sentence->setTextFormat(Qt::RichText);
    sentence->setFont(UiFonts::system(12));
    sentence->setColor(SystemColors::secondaryLabel());
    const QString before = at < 0 ? format : format.left(at);
    const QString after = at < 0 ? QString() : format.mid(at + 2);
    // The tray's own icon, drawn as the tray draws it, so the user knows what to look for.
    const StatusIcon mark = menuBarIcon(13, MenuBarState::idle);
    const QImage glyph = mark.render(2.0, ink);
    QByteArray png;
    {
        // The inner scope closes the buffer before the bytes are read for the sentence.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        glyph.save(&buffer, "PNG");
    }
    sentence->setObjectName(QStringLiteral("welcome-tray-sentence"));
    // The label reads its text as HTML, so the translated parts are escaped and the image tag is
    // the only markup. The PNG travels inside the tag as base64 and needs no file; width and
    // height come from the icon's nominal size, not from its rendered pixels.
    sentence->setText(
        before.toHtmlEscaped() + QStringLiteral("<img src=\"data:image/png;base64,") +
        QString::fromLatin1(png.toBase64()) +
        QStringLiteral("\" width=%1 height=%2>").arg(qRound(mark.size.width())).arg(qRound(mark.size.height())) +
        after.toHtmlEscaped());
    trayColumn->addWidget(sentence);
    add(tray);
}

// The hint that offers another shortcut.

void WelcomeWindow::showTrouble() {
    // One recorder row at a time: a second call leaves the existing one as it is.
    if (troubleRow_) return;
    if (troubleButton_) troubleButton_->hide();
    // Both pages share this method. The choice is stored here and copied into the callbacks, so
    // they keep their meaning if page_ changes later.
    const bool reading = page_ == Page::read;
    auto* lead = new QLabel(reading ? L("Read with this shortcut:") : L("Hold this key to talk:"), phaseBox_);
    lead->setFont(UiFonts::system(12));
    const KeyCombo shown = reading ? state_.readShortcut : state_.voiceKey;
    QPointer<WelcomeWindow> self(this);
    auto* recorder =
        new ShortcutRecorder(reading ? ShortcutMode::combination : ShortcutMode::singleKey, shown, phaseBox_);
    // The recorder shows the saved key by itself; this only passes it on through the callback for
    // the page, if one is set. state_ is not changed here.
    recorder->onCapture = [self, reading](const KeyCombo& combo) {
        if (!self) return;
        const auto& rebind = reading ? self->onRebindRead : self->onRebindVoiceKey;
        if (rebind) rebind(combo);
    };
    // Asked each time a recording starts, so it sees the other shortcut as it is then, not as it
    // was when the row was built.
    recorder->conflict = [self, reading]() -> std::optional<KeyCombo> {
        if (!self) return std::nullopt;
        return reading ? self->state_.voiceKey : self->state_.readShortcut;
    };
    auto* note = new QLabel(
        reading ? L("Pick a combination no other app uses.") : L("Right Super and F13 are usually free."), phaseBox_);
    note->setFont(UiFonts::system(11));
    // HexArgb keeps the colour's alpha in the style sheet; the default name() would drop it and
    // draw a translucent label colour at full strength.
    note->setStyleSheet(
        QStringLiteral("color: %1;").arg(Paper::resolve(SystemColors::tertiaryLabel(), this).name(QColor::HexArgb)));
    // row() makes its box the parent of all three widgets, so phaseBox_ serves only as their
    // parent until this point.
    troubleRow_ = row(phaseBox_, 8, {lead, recorder, note});
    add(troubleRow_);
}
