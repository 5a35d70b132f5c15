/*
 * Shows the stages of an update in one window that is built on first use and then reused. Each
 * show function calls build(), and the offer, status and message stages then set texts and
 * visibility, choose the buttons with setButtons() and finish with present(). Answers go back
 * through two one-shot callbacks, choose_ for an offer and closed_ for a message, while onClosed
 * and onAttention serve the driver across stages. closing_ marks closes made by the code, so that
 * they are not taken for the user's.
 */
#include "platform/update/UpdateWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

namespace {

// The window tells its driver when it is closed or looked at.
class Frame : public QWidget {
public:
    std::function<void()> onClose, onActivate;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (onClose) onClose();
        e->accept();
    }
    void changeEvent(QEvent* e) override {
        // The event comes on both gaining and losing activation; isActiveWindow() keeps only the
        // gain.
        if (e->type() == QEvent::ActivationChange && isActiveWindow() && onActivate) onActivate();
        QWidget::changeEvent(e);
    }
};

// Replaces the "%@" marks from left to right: "%@ of %@" with "1 MB" and "5 MB" gives "1 MB of 5
// MB". Values without a mark left are ignored.
QString fill(QString format, const QStringList& values) {
    for (const QString& v : values) {
        const qsizetype at = format.indexOf(QLatin1String("%@"));
        if (at < 0) break;
        format.replace(at, 2, v);
    }
    return format;
}

}  // namespace

UpdateWindow::UpdateWindow(std::function<QString(const QString&)> translate) : translate_(std::move(translate)) {}

// Deletes the child widgets with the window; if build() never ran, the pointer is null and nothing
// happens.
UpdateWindow::~UpdateWindow() { delete window_.data(); }

QWidget* UpdateWindow::window() const { return window_.data(); }

void UpdateWindow::build() {
    if (window_) return;
    auto* w = new Frame();
    w->setObjectName(QStringLiteral("update-window"));
    w->setWindowTitle(tr("Software Update"));
    w->setMinimumWidth(520);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    headline_ = new QLabel(w);
    headline_->setObjectName(QStringLiteral("update-headline"));
    QFont bold = headline_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    headline_->setFont(bold);
    headline_->setWordWrap(true);
    detail_ = new QLabel(w);
    detail_->setObjectName(QStringLiteral("update-detail"));
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_ = new QTextBrowser(w);
    notes_->setObjectName(QStringLiteral("update-notes"));
    notes_->setAccessibleName(tr("Release Notes"));
    notes_->setOpenExternalLinks(false);
    // With this off, a clicked link does not replace the notes with its target.
    notes_->setOpenLinks(false);
    notes_->setMinimumHeight(220);
    progress_ = new QProgressBar(w);
    progress_->setObjectName(QStringLiteral("update-progress"));
    progress_->setTextVisible(false);
    layout->addWidget(headline_);
    layout->addWidget(detail_);
    layout->addWidget(notes_, 1);
    layout->addWidget(progress_);
    auto* row = new QHBoxLayout();
    const auto button = [w](const QString& text, const char* name) {
        auto* b = new QPushButton(text, w);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(text);
        return b;
    };
    skip_ = button(tr("Skip This Version"), "update-skip");
    later_ = button(tr("Remind Me Later"), "update-later");
    install_ = button(tr("Install Update"), "update-install");
    cancel_ = button(tr("Cancel"), "update-cancel");
    ok_ = button(tr("OK"), "update-ok");
    row->addWidget(skip_);
    row->addStretch(1);
    row->addWidget(later_);
    row->addWidget(cancel_);
    row->addWidget(install_);
    row->addWidget(ok_);
    layout->addLayout(row);
    // choose_ is emptied before the call, so a second click finds nothing to answer, and the
    // callback may itself show another stage that sets choose_ again.
    const auto answer = [this](UpdateChoice c) {
        if (auto choose = std::exchange(choose_, nullptr)) choose(c);
    };
    QObject::connect(skip_, &QPushButton::clicked, w, [answer] { answer(UpdateChoice::skip); });
    QObject::connect(later_, &QPushButton::clicked, w, [answer] { answer(UpdateChoice::dismiss); });
    QObject::connect(install_, &QPushButton::clicked, w, [answer] { answer(UpdateChoice::install); });
    // Only tells the driver; the window stays open until the driver closes it or shows another
    // stage.
    QObject::connect(cancel_, &QPushButton::clicked, w, [this] {
        if (onClosed) onClosed();
    });
    QObject::connect(ok_, &QPushButton::clicked, w, [this] {
        // Without the flag, onClose below would take closed_ first or call onClosed. The callback
        // runs after the window has closed, so it can open the next message without having it
        // closed again.
        closing_ = true;
        window_->close();
        closing_ = false;
        if (auto closed = std::exchange(closed_, nullptr)) closed();
    });
    // Reports attention only while an offer waits for its answer.
    w->onActivate = [this] {
        if (choose_ && onAttention) onAttention();
    };
    // Reached when the user closes the window by its frame. A message with a pending callback gets
    // its closed_ call, just as with OK; otherwise the driver hears onClosed.
    w->onClose = [this] {
        if (closing_) return;
        if (auto closed = std::exchange(closed_, nullptr)) closed();
        else if (onClosed) onClosed();
    };
    window_ = w;
}

// Each caller passes exactly one true, so one group of buttons shows. Its main button becomes the
// default, the one Enter presses.
void UpdateWindow::setButtons(bool offer, bool cancel, bool ok) {
    skip_->setVisible(offer);
    later_->setVisible(offer);
    install_->setVisible(offer);
    cancel_->setVisible(cancel);
    ok_->setVisible(ok);
    (offer ? install_ : ok ? ok_ : cancel_)->setDefault(true);
}

// Must follow the visibility changes of a stage, because the size is worked out from the widgets
// then shown.
void UpdateWindow::present() {
    // Each stage takes the height it needs: no gaps where the notes were.
    window_->layout()->activate();
    window_->adjustSize();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void UpdateWindow::showUpdate(const UpdateItem& item, const QString& running, bool,
                              std::function<void(UpdateChoice)> choose) {
    build();
    choose_ = std::move(choose);
    // Drops the callback of an earlier message without calling it, so that closing this offer is
    // not reported as closing that message.
    closed_ = nullptr;
    headline_->setText(tr("A new version of Quorline is available!"));
    detail_->setText(fill(tr("Quorline %@ is now available\u2014you have %@. Would you like to install it now?"),
                          {item.display, running}));
    if (item.notes.trimmed().isEmpty()) notes_->setPlainText(tr("This release comes without notes."));
    else notes_->setMarkdown(item.notes);
    notes_->show();
    progress_->hide();
    setButtons(true, false, false);
    present();
}

// Updates only the bar and the detail line, leaving headline and buttons to showStatus(). It does
// not call present(), so frequent progress reports neither resize the window nor pull it to the
// front.
void UpdateWindow::showProgress(qint64 received, qint64 total) {
    build();
    progress_->show();
    if (total <= 0) {
        // A range from 0 to 0 makes Qt show a busy bar, used while the total is unknown.
        progress_->setRange(0, 0);
        return;
    }
    // In kilobytes, so a large package stays within the bar's int range.
    progress_->setRange(0, static_cast<int>(total / 1024 + 1));
    progress_->setValue(static_cast<int>(received / 1024));
    const QLocale locale;
    detail_->setText(fill(tr("%@ of %@"), {locale.formattedDataSize(received), locale.formattedDataSize(total)}));
}

void UpdateWindow::showStatus(const QString& text) {
    build();
    // The offer is over, so returning to the window no longer calls onAttention.
    choose_ = nullptr;
    headline_->setText(text);
    detail_->clear();
    notes_->hide();
    progress_->show();
    progress_->setRange(0, 0);
    setButtons(false, true, false);
    present();
}

void UpdateWindow::showMessage(const QString& headline, const QString& detail, std::function<void()> closed) {
    build();
    // Ends a pending offer without an answer; `closed` then runs at most once, by OK or by the
    // window frame, whichever comes first.
    choose_ = nullptr;
    closed_ = std::move(closed);
    headline_->setText(headline);
    detail_->setText(detail);
    notes_->hide();
    progress_->hide();
    setButtons(false, false, true);
    present();
}

// Closes silently: both one-shot callbacks are dropped first, and closing_ keeps onClosed from
// being called. The window is only hidden, and a later stage shows it again.
void UpdateWindow::close() {
    choose_ = nullptr;
    closed_ = nullptr;
    if (!window_) return;
    closing_ = true;
    window_->close();
    closing_ = false;
}

void UpdateWindow::raise() {
    // Does nothing for a window that was closed or never built, so this cannot bring back an old
    // stage.
    if (window_ && window_->isVisible()) present();
}
