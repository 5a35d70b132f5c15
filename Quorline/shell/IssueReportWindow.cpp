/*
 * Builds and runs the form in which a user describes a problem, sees the details that go with it,
 * and sends, copies or emails the result. A single window is kept in a static slot, made on the
 * first request and hidden rather than destroyed when closed. Each presentation gathers the facts
 * again, and the preview, the copied text, the email and the sent report all use those same stored
 * rows and log. Sending checks the input, starts a request and returns; its callback later ends
 * the attempt, whether it worked or not. Copying, emailing or cancelling marks the form as
 * delivered, so the next presentation starts with an empty one.
 */
#include "shell/IssueReportWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "core/L10n.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/files/Bundle.h"
#include "widgets/DarkControls.h"
#include "widgets/WindowPlacement.h"

namespace {

// The starting width, the narrowest width allowed and the width at which the minimum height is
// measured. The last two have to agree, since wrapped labels are tallest at the narrowest width.
constexpr int kMinimumWidth = 560;
// The text views' least heights, and how far they give way on a short screen.
constexpr int kMessageLeast = 120, kPreviewLeast = 150, kViewFloor = 64;
// The window manager's title bar and borders around the form.
constexpr int kFrameRoom = 40;

// Returns a reference to the pointer, so callers can replace or clear the window through it. Null
// means there is none and show() will make one.
IssueReportWindow*& sharedSlot() {
    static IssueReportWindow* window = nullptr;
    return window;
}

QLabel* label(const QString& text, int points, QFont::Weight weight) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPixelSize(points);  // sizes are given in screen points
    f.setWeight(weight);
    l->setFont(f);
    return l;
}

// Its height depends on the width it gets, which is why the form's minimum height has to be
// measured and not just read from the layout.
QLabel* wrapping(const QString& text, int points) {
    auto* l = label(text, points, QFont::Normal);
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    l->setPalette(p);
    return l;
}

// Turning autoDefault off keeps Return from pressing the button when it sits in a dialog, as the
// settings button may.
QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    b->setAutoDefault(false);
    return b;
}

QString defaultMailHandler() {
    QProcess p;
    p.start(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // Blocks the caller for up to three seconds. A missing tool, a timeout and an error code all
    // give an empty string, which emailTapped() reads as no mail app.
    if (!p.waitForFinished(3000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

// Both steps that reach outside the program are held as replaceable functions, and emailTapped()
// calls them only through these.
std::function<QString()> IssueReportWindow::mailHandler = defaultMailHandler;
std::function<bool(const QString&)> IssueReportWindow::openMailto = [](const QString& url) {
    // True says that xdg-open was started, not that a mail window appeared.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url});
};

IssueReportWindow* IssueReportWindow::shared() { return sharedSlot(); }

void IssueReportWindow::show() {
    if (!sharedSlot()) sharedSlot() = new IssueReportWindow();
    sharedSlot()->present();
}

// The labels get their language when the window is built, so a change of language needs a new
// window. A hidden one is simply dropped, and the next show() builds its successor.
void IssueReportWindow::relocalize() {
    IssueReportWindow* w = sharedSlot();
    // A report on its way keeps its window until it is done.
    if (!w || w->sending_) return;
    const bool shown = w->isVisible();
    sharedSlot() = nullptr;
    if (!shown) {
        // deleteLater() waits for the event loop, so the window isn't destroyed underneath a
        // handler of its own that may still be running.
        w->deleteLater();
        return;
    }
    // An open form is made again in the new language with what was typed.
    const int topic = w->topicPopup_->currentIndex();
    const QString message = w->messageView_->toPlainText();
    const QString reply = w->replyField_->text();
    const bool withLog = w->logCheck_->isChecked();
    const QRect frame = w->geometry();
    w->hide();
    w->deleteLater();
    auto* fresh = new IssueReportWindow();
    sharedSlot() = fresh;
    // The topic is carried over by position because its title differs between languages.
    fresh->topicPopup_->setCurrentIndex(topic);
    fresh->messageView_->setPlainText(message);
    fresh->replyField_->setText(reply);
    fresh->logCheck_->setChecked(withLog);
    fresh->setGeometry(frame);
    fresh->present();
}

std::unique_ptr<QAction> IssueReportWindow::menuItem(QObject* parent) {
    auto action = std::make_unique<QAction>(L("Report Issue…"), parent);
    QObject::connect(action.get(), &QAction::triggered, [] { IssueReportWindow::show(); });
    return action;
}

QPushButton* IssueReportWindow::settingsButton(QWidget* parent) {
    auto* b = button(L("Report Issue…"), "reportIssueButton");
    b->setParent(parent);
    QObject::connect(b, &QPushButton::clicked, [] { IssueReportWindow::show(); });
    return b;
}

// Uses the same "?" for an unknown version as collect(), so the subject and the App row agree.
QString IssueReportWindow::version() {
    const QString v = Bundle::version();
    return v.isEmpty() ? QStringLiteral("?") : v;
}

// Builds the widgets and connects them but gathers no facts; present() does that. The handlers use
// widgets made further down, such as the status label and the buttons, so nothing here may change
// the message or tick the box before those exist.
IssueReportWindow::IssueReportWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("issueReportWindow"));
    setWindowTitle(L("Report an Issue"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    resize(kMinimumWidth, 640);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 20, 24, 20);
    stack->setSpacing(10);

    stack->addWidget(label(L("Report an Issue"), 20, QFont::DemiBold));
    stack->addWidget(wrapping(L("Tell us what went wrong. The details below help us find the cause. "
                                "Nothing you dictated or had read aloud is included."),
                              13));
    stack->addSpacing(16);

    auto* topicRow = new QHBoxLayout();
    topicRow->setSpacing(8);
    topicRow->addWidget(new QLabel(L("Topic:")));
    topicPopup_ = new QComboBox();
    topicPopup_->setObjectName(QStringLiteral("topicPopup"));
    // The entries must keep the order of topics(), because composed() and sendTapped() find the
    // tag by the selected position.
    for (const auto& t : IssueReport::topics()) topicPopup_->addItem(t.title, t.tag);
    topicRow->addWidget(topicPopup_);
    topicRow->addStretch(1);
    stack->addLayout(topicRow);
    stack->addSpacing(16);

    stack->addWidget(label(L("Your email (optional):"), 13, QFont::Medium));
    replyField_ = new QLineEdit();
    replyField_->setObjectName(QStringLiteral("replyField"));
    replyField_->setAccessibleName(L("Your email (optional):"));
    replyField_->setPlaceholderText(QStringLiteral("name@example.com"));
    // textEdited reports only what the user types. Setting or clearing the field from code doesn't
    // run replyEdited() and so leaves the status alone.
    connect(replyField_, &QLineEdit::textEdited, this, [this] { replyEdited(); });
    stack->addWidget(replyField_);
    stack->addSpacing(16);

    stack->addWidget(label(L("What happened, and what did you expect?"), 13, QFont::Medium));
    messageView_ = new QPlainTextEdit();
    messageView_->setObjectName(QStringLiteral("messageView"));
    messageView_->setAccessibleName(L("What happened, and what did you expect?"));
    messageView_->setMinimumHeight(kMessageLeast);
    // Tab moves on to the next control instead of being typed into the message, so the form can be
    // used from the keyboard.
    messageView_->setTabChangesFocus(true);
    connect(messageView_, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
    stack->addWidget(messageView_, 1);
    stack->addSpacing(16);

    stack->addWidget(label(L("Sent with your report:"), 13, QFont::Medium));
    diagnosticsView_ = new QPlainTextEdit();
    diagnosticsView_->setObjectName(QStringLiteral("diagnosticsView"));
    diagnosticsView_->setAccessibleName(L("Sent with your report:"));
    diagnosticsView_->setReadOnly(true);
    DarkControls::applyToScrollBars(diagnosticsView_);
    diagnosticsView_->setMinimumHeight(kPreviewLeast);
    // Each row stays on one line, and long ones are reached by scrolling sideways.
    diagnosticsView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    diagnosticsView_->setFont(mono);
    QPalette dp = diagnosticsView_->palette();
    dp.setColor(QPalette::Text, dp.color(QPalette::PlaceholderText));
    diagnosticsView_->setPalette(dp);
    stack->addWidget(diagnosticsView_, 1);
    stack->addSpacing(8);

    logCheck_ = new QCheckBox(L("Include recent log"));
    logCheck_->setObjectName(QStringLiteral("logCheck"));
    DarkControls::apply(logCheck_);
    connect(logCheck_, &QCheckBox::toggled, this, [this] { logToggled(); });
    stack->addWidget(logCheck_);
    stack->addWidget(wrapping(L("The log records what the app did, not what you said or read. Names, email "
                                "addresses and keys are removed before it is attached."),
                              11));
    stack->addSpacing(16);

    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    spinner_ = new QProgressBar();
    spinner_->setObjectName(QStringLiteral("spinner"));
    spinner_->setRange(0, 0);  // busy
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    spinner_->hide();
    status_ = new QLabel();
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    QFont sf = status_->font();
    sf.setPixelSize(12);
    status_->setFont(sf);
    statusRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    statusRow->addWidget(status_, 1);
    stack->addLayout(statusRow);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* cancel = button(L("Cancel"), "cancelButton");
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    emailButton_ = button(L("Email Instead…"), "emailButton");
    emailButton_->hide();
    copyButton_ = button(L("Copy to Clipboard"), "copyButton");
    sendButton_ = button(L("Send Report"), "sendButton");
    // Works while the cursor is in a text field. It doesn't go through the Send button, so a
    // disabled button doesn't stop it and sendTapped() has to make its own checks.
    auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(sendKey, &QShortcut::activated, this, [this] { sendTapped(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelTapped(); });
    connect(emailButton_, &QPushButton::clicked, this, [this] { emailTapped(); });
    connect(copyButton_, &QPushButton::clicked, this, [this] { copyTapped(); });
    connect(sendButton_, &QPushButton::clicked, this, [this] { sendTapped(); });
    for (QPushButton* b : {cancel, emailButton_, copyButton_, sendButton_}) buttons->addWidget(b);
    stack->addLayout(buttons);

    for (QWidget* edit : {static_cast<QWidget*>(replyField_), static_cast<QWidget*>(messageView_),
                          static_cast<QWidget*>(topicPopup_)}) {
        QFont f = edit->font();
        f.setPixelSize(13);
        edit->setFont(f);
    }
    setMinimumWidth(kMinimumWidth);
    // Needs the finished layout, so it comes after the last widget and font have been set.
    fitMinimumHeight();
    setFocusProxy(messageView_);
}

// Wrapped labels need more lines than the layout's minimum size counts (it
// ignores height-for-width), which let the form squeeze the preview under the
// log box: the minimum is the height the form needs at the narrowest width,
// with the two text views at their own minimum rather than their preferred
// height, so the whole form still fits a small screen.
int IssueReportWindow::formMinimumHeight() const {
    int h = layout()->totalHeightForWidth(kMinimumWidth);
    for (const QPlainTextEdit* view : {messageView_, diagnosticsView_})
        h -= std::max(0, view->sizeHint().height() - view->minimumHeight());
    return h;
}

// The form fits the screen it opens on, frame included: on a short screen
// (or with taller text, as Korean and Japanese have) the two text views give
// up height, never the labels.
void IssueReportWindow::fitMinimumHeight() {
    // Full minimums are restored first, since this runs at every presentation and an earlier,
    // shorter screen may have lowered them.
    messageView_->setMinimumHeight(kMessageLeast);
    diagnosticsView_->setMinimumHeight(kPreviewLeast);
    int least = formMinimumHeight();
    const QScreen* screen = WindowPlacement::pointerScreen();
    const int room = screen ? WindowPlacement::visibleArea(screen).height() - kFrameRoom : least;
    if (least > room) {
        const int over = least - room;
        // The excess is halved between the views, the odd pixel going to the preview: 61 too many
        // takes 31 from it and 30 from the message. Neither view goes below kViewFloor.
        const int fromPreview = std::min(over - over / 2, kPreviewLeast - kViewFloor);
        const int fromMessage = std::min(over - fromPreview, kMessageLeast - kViewFloor);
        diagnosticsView_->setMinimumHeight(kPreviewLeast - fromPreview);
        messageView_->setMinimumHeight(kMessageLeast - fromMessage);
        // Measured again because the total depends on the minimums just changed.
        least = formMinimumHeight();
    }
    setMinimumHeight(least);
    // Resizes only when the height lies outside the range, so a size the user chose is otherwise
    // kept. With a height of 640, room for 600 and a least of 560, it becomes 600. If the two
    // limits conflict, the least height wins.
    if (height() < least || height() > room) resize(width(), std::max(least, std::min(height(), room)));
}

// The order matters: a delivered form is cleared first, as that also unticks the log box that
// takeLog() reads, and the preview needs both the rows and the log. During a send the status is
// left alone, so its progress text stays.
void IssueReportWindow::present() {
    if (delivered_) resetForm();
    if (!sending_) setStatus(QString(), false);
    fields_ = IssueReport::fields(IssueReport::collect());
    takeLog();
    refreshPreview();
    updateButtons();
    fitMinimumHeight();  // the texts may be of another language now
    // First shown: centred where the user is; later, where they left it.
    WindowPlacement::centreOnFirstShow(this);
    // The class's own static show() hides the inherited one. Without the qualifier this would call
    // present() again without end.
    QWidget::show();
    raise();
    activateWindow();
    messageView_->setFocus();
}

void IssueReportWindow::takeLog() {
    // A ticked box always gives a value, even when the log can't be read, so the preview then says
    // "(empty)". Only an unticked box leaves the section out.
    if (logCheck_->isChecked()) log_ = IssueReport::recentLog(IssueReport::logLines).value_or(QString());
    else log_.reset();
}

void IssueReportWindow::refreshPreview() {
    diagnosticsView_->setPlainText(IssueReport::diagnosticsText(fields_, log_));
    // Brings the first rows back into view after the text is replaced.
    diagnosticsView_->verticalScrollBar()->setValue(0);
}

// Empties what the user entered but leaves fields_ and the status alone; present() and finish()
// set the status themselves afterwards. The blocker keeps textDidChange() from running halfway
// through, and updateButtons() is called once at the end instead.
void IssueReportWindow::resetForm() {
    const QSignalBlocker quiet(messageView_);
    messageView_->clear();
    replyField_->clear();
    topicPopup_->setCurrentIndex(0);
    {
        // With its signal blocked the box doesn't run logToggled(), so log_ is cleared by hand
        // below.
        const QSignalBlocker quietLog(logCheck_);
        logCheck_->setChecked(false);
    }
    log_.reset();
    emailButton_->hide();
    delivered_ = false;
    refreshPreview();
    updateButtons();
}

// A message of nothing but white space counts as empty. Copying and emailing stay possible during
// a send; only a second send is held back.
void IssueReportWindow::updateButtons() {
    const bool hasText = !messageView_->toPlainText().trimmed().isEmpty();
    sendButton_->setEnabled(hasText && !sending_);
    copyButton_->setEnabled(hasText);
    emailButton_->setEnabled(hasText);
}

void IssueReportWindow::setStatus(const QString& text, bool error) {
    status_->setText(text);
    QPalette p = status_->palette();
    // Takes the grey from the window's palette, because the label's own may still hold the red of
    // an earlier error.
    p.setColor(QPalette::WindowText, error ? QColor(215, 0, 21) : palette().color(QPalette::PlaceholderText));
    status_->setPalette(p);
    status_->setProperty("error", error);
}

void IssueReportWindow::textDidChange() {
    updateButtons();
    // Typing clears the note of an earlier attempt, but the one that says the report was copied or
    // handed to the mail app stays, since its instructions are still needed.
    if (!status_->text().isEmpty() && !delivered_) setStatus(QString(), false);
}

void IssueReportWindow::replyEdited() { setStatus(QString(), false); }

// Ticking the box reads the log at that moment, and unticking drops it, so the preview matches
// what would go out.
void IssueReportWindow::logToggled() {
    takeLog();
    refreshPreview();
}

// Checks the form and returns subject and body for copying and emailing. A blank message gives
// nullopt without a word; an unlikely address also sets an error and moves the focus to that
// field.
std::optional<std::pair<QString, QString>> IssueReportWindow::composed() {
    const QString message = messageView_->toPlainText();
    if (message.trimmed().isEmpty()) return std::nullopt;
    if (!IssueReport::isPlausibleEmail(replyField_->text())) {
        setStatus(L("That email address doesn't look right."), true);
        replyField_->setFocus();
        return std::nullopt;
    }
    const auto topics = IssueReport::topics();
    // currentIndex() is -1 when nothing is selected, and the clamp turns that into the first
    // topic. It needs at least one topic, as std::clamp requires its upper bound not to be below
    // the lower.
    const int index = std::clamp(topicPopup_->currentIndex(), 0, int(topics.size()) - 1);
    const QString& tag = topics[index].tag;
    return std::make_pair(IssueReport::subject(tag, version(), message.trimmed()),
                          IssueReport::body(message, tag, replyField_->text(), fields_, log_));
}

void IssueReportWindow::sendTapped() {
    if (sending_) return;
    // Called only for its checks and their error text; the payload is built separately below.
    if (!composed()) return;
    const auto topics = IssueReport::topics();
    const QString tag = topics[std::clamp(topicPopup_->currentIndex(), 0, int(topics.size()) - 1)].tag;
    const IssueReport::Payload p =
        IssueReport::payload(messageView_->toPlainText(), tag, replyField_->text(), fields_, log_, version());
    const std::optional<QString> to = IssueReport::endpoint();
    // Having nowhere to send to ends like a failed connection, which offers the email button.
    if (!to) {
        finish(IssueReport::Outcome::makeFailed());
        return;
    }
    Http::Request request;
    try {
        request = IssueReport::request(p, *to, IssueReport::userAgent(version()));
    } catch (const IssueReport::RequestError&) {
        setStatus(L("The description is too long to send. Please shorten it."), true);
        return;
    }
    setStatus(L("Sending…"), false);
    spinner_->show();
    // Numbers the attempt so that a late answer can be told apart. If the first send is cancelled
    // and a second begins, the count is 2 and an answer carrying 1 is ignored.
    const int number = ++sendCount_;
    QPointer<IssueReportWindow> self(this);
    sending_ = IssueReport::send(std::move(request), [self, number](const IssueReport::Outcome& o) {
        // The window may be gone, a newer send may have begun, or this one may have been
        // cancelled; finish() runs in none of these cases. As sending_ is set only when send()
        // returns, the outcome has to arrive after that.
        if (self && self->sendCount_ == number && self->sending_) self->finish(o);
    });
    updateButtons();
}

// Ends an attempt, and is also called directly when there is no endpoint. sending_ is cleared
// first so that updateButtons() can enable Send again. Only a sent report empties the form; after
// the other outcomes the text stays for another try, and the email button appears.
void IssueReportWindow::finish(const IssueReport::Outcome& o) {
    sending_.reset();
    spinner_->hide();
    switch (o.kind) {
    case IssueReport::Outcome::sent:
        // Comes before the status text, so the thanks is shown above an already empty form.
        resetForm();
        setStatus(L("Sent. We'll reply by email if you left an address."), false);
        break;
    case IssueReport::Outcome::refused:
        emailButton_->show();
        setStatus(L("The report could not be accepted. Please email it instead."), true);
        break;
    case IssueReport::Outcome::rateLimited:
        emailButton_->show();
        setStatus(L("Too many reports from this network just now. Try again in a minute, or email it instead."), true);
        break;
    case IssueReport::Outcome::failed:
        emailButton_->show();
        setStatus(L("Couldn't send the report. Check your connection and try again, or email it instead."), true);
        break;
    }
    updateButtons();
}

void IssueReportWindow::copyToPasteboard(const QString& subject, const QString& body) {
    Pasteboard::general().setString(IssueReport::clipboardText(subject, body));
}

void IssueReportWindow::copyTapped() {
    const auto mail = composed();
    if (!mail) return;
    copyToPasteboard(mail->first, mail->second);
    // The text stays visible for now; the flag makes the next present() start afresh.
    delivered_ = true;
    setStatus(L("Copied. Paste it into an email to ") + IssueReport::supportAddress() + ".", false);
}

void IssueReportWindow::emailTapped() {
    const auto mail = composed();
    if (!mail) return;
    // Asked first because starting xdg-open succeeds even where no mail app is set up. No handler,
    // no usable link or a failed start all lead to the copy below, so the report isn't lost.
    if (!mailHandler().isEmpty()) {
        const auto url = IssueReport::mailtoURL(IssueReport::supportAddress(), mail->first, mail->second);
        if (url && openMailto(*url)) {
            delivered_ = true;
            setStatus(L("Your email app has the report. Press Send there to deliver it."), false);
            return;
        }
    }
    copyToPasteboard(mail->first, mail->second);
    delivered_ = true;
    setStatus(L("No email app is set up on this computer. The report was copied instead: paste it into an email to ") +
                  IssueReport::supportAddress() + ".",
              false);
}

// Gives the report up, unlike closing by the title bar, which keeps the text and lets a send go
// on. Clearing sending_ makes the callback ignore a late outcome, and delivered_ has the next
// presentation empty the form.
void IssueReportWindow::cancelTapped() {
    if (sending_) sending_->cancel();
    sending_.reset();
    spinner_->hide();
    delivered_ = true;
    close();
}

void IssueReportWindow::closeEvent(QCloseEvent* event) {
    // The window is kept (and any send in flight with it) until the next presentation.
    event->accept();
}
