/*
 * Shows the licence terms and turns the user's answer into one of two outcomes: a recorded
 * agreement or the end of the process. acceptIfNeeded runs the window modally, and agreeTapped
 * reports back through onAgree, which writes the settings. The agreed_ flag tells the ways of
 * closing apart: until it is set, closing the window or pressing Escape goes to terminate.
 */
#include "shell/TermsWindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/L10n.h"
#include "core/Prefs.h"
#include "core/PrefsStore.h"
#include "platform/desktop/Appearance.h"
#include "shell/Terms.h"
#include "widgets/AttributedDocument.h"
#include "widgets/DarkControls.h"
#include "widgets/UiFonts.h"

// std::exit does not unwind the stack, so a window that is local to acceptIfNeeded is not
// destroyed on this path. A replacement may return, so the callers must also work when control
// comes back.
std::function<void()> TermsWindow::terminate = [] { std::exit(0); };

namespace {
void fill(QTextEdit* view, const AttributedText& text) {
    // List markers are followed by a tab; keep it to a marker's width.
    QTextOption option = view->document()->defaultTextOption();
    option.setTabStopDistance(18);
    // defaultTextOption returns a copy, so the changed tab stop has no effect until it is set back
    // on the document.
    view->document()->setDefaultTextOption(option);
    AttributedDocument::fill(view->document(), text, Appearance::isDark(view));
}

QLabel* wrappingLabel(const QString& text, double size) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(UiFonts::system(size));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
}  // namespace

TermsWindow::TermsWindow() {
    setWindowTitle(L(QStringLiteral("Quorline Licence Terms")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(480, 420);
    resize(640, 680);

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(14);
    stack->setContentsMargins(24, 20, 24, 20);

    auto* heading = new QLabel(L(QStringLiteral("Before you start")));
    heading->setFont(UiFonts::system(20, QFont::DemiBold));
    stack->addWidget(heading);
    stack->addWidget(wrappingLabel(
        L(QStringLiteral("Quorline runs speech models on this computer. Their licences come with a few rules about how "
                         "the voices may be used, so please read the terms below and agree to them before anything "
                         "is set up.")),
        13));

    text_ = new QTextEdit;
    text_->setReadOnly(true);
    DarkControls::applyToScrollBars(text_);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->document()->setDocumentMargin(14);
    text_->setMinimumHeight(200);
    if (const auto t = Terms::text())
        fill(text_, Terms::rendered(*t));
    else
        text_->setPlainText(L(QStringLiteral("The licence terms are missing from this copy of Quorline.")) +
                            L(QStringLiteral(" Please download it again from ")) + Terms::makerSite() + ".");
    // The terms open at their start: the text went in ahead of the view's
    // cursor, which a later layout would otherwise scroll into view.
    text_->moveCursor(QTextCursor::Start);
    stack->addWidget(text_, 1);

    stack->addWidget(wrappingLabel(
        L(QStringLiteral("By clicking Agree, you accept the Quorline Licence Terms. If you bought Quorline and do "
                         "not agree, you can ask for a full refund within 30 days.")),
        12));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    quit_ = new QPushButton(L(QStringLiteral("Quit")));
    agree_ = new QPushButton(L(QStringLiteral("Agree")));
    agree_->setDefault(true);
    // Without a version there is nothing to record as accepted, so only Quit can be used.
    agree_->setEnabled(Terms::version().has_value());
    buttons->addWidget(quit_);
    buttons->addWidget(agree_);
    stack->addLayout(buttons);

    connect(agree_, &QPushButton::clicked, this, &TermsWindow::agreeTapped);
    connect(quit_, &QPushButton::clicked, this, [] { terminate(); });
    agree_->setFocus();
}

void TermsWindow::agreeTapped() {
    // Set before accept(), so that a close event or a reject that follows finds the agreement and
    // does not end the process.
    agreed_ = true;
    accept();  // closes the window and ends a modal run
    // Still runs inside exec(), so the settings are saved before acceptIfNeeded returns to its
    // caller.
    if (onAgree) onAgree();
}

void TermsWindow::reject() {
    if (agreed_)
        QDialog::reject();
    else
        terminate();
}

void TermsWindow::closeEvent(QCloseEvent* event) {
    if (!agreed_) {
        terminate();
        // Reached only when terminate returns; ignoring the event then keeps the window open, as
        // nothing has been agreed.
        event->ignore();
        return;
    }
    event->accept();
}

void TermsWindow::acceptIfNeeded(Prefs& prefs) {
    if (!Terms::needsAcceptance(prefs)) return;
    TermsWindow window;
    // The captured reference outlives its use, because exec() blocks and the window goes before
    // this function returns.
    window.onAgree = [&prefs] {
        prefs.acceptedTermsVersion = Terms::version().value_or(QString());
        prefs.acceptedTermsAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        PrefsStore::save(prefs);
    };
    window.exec();
}
