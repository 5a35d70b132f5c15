#include "shell/NoticeBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>

#include "core/L10n.h"
#include "shell/TermsWindow.h"
#include "widgets/WindowPlacement.h"

namespace NoticeBox {

namespace {
// A notice that comes while the terms wait stays above them: the window
// manager keeps a transient window over the one it belongs to. The terms
// window does not own it, so Agree does not take it away.
void keepAboveTerms(QMessageBox* box) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!qobject_cast<TermsWindow*>(w) || !w->isVisible() || !w->windowHandle()) continue;
        box->winId();
        if (box->windowHandle()) box->windowHandle()->setTransientParent(w->windowHandle());
        return;
    }
}

QMessageBox* show(QMessageBox::Icon icon, const QString& text, const QString& informative, const QString& name) {
    auto* box = new QMessageBox(icon, QString(), text, QMessageBox::Ok);
    box->setObjectName(name);
    box->setAccessibleName(name);
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // Not where the window manager puts a new window (under the tray).
    box->adjustSize();
    WindowPlacement::centreOnPointerScreen(box);
    keepAboveTerms(box);
    box->show();
    box->raise();
    return box;
}
}  // namespace

QMessageBox* storage(const StorageNotice::Texts& texts) {
    return show(QMessageBox::Warning, texts.title, texts.body, QStringLiteral("storageNotice"));
}

QMessageBox* noBrowserForReview(const QString& url) {
    QMessageBox* box = show(QMessageBox::Information, L(QStringLiteral("No web browser could open the review page.")),
                            L(QStringLiteral("To leave a review, open this address in a web browser:")) + "\n" + url,
                            QStringLiteral("noBrowserNotice"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

}  // namespace NoticeBox
