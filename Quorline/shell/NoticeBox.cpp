#include "shell/NoticeBox.h"

#include <QMessageBox>

#include "core/L10n.h"
#include "widgets/WindowPlacement.h"

namespace NoticeBox {

namespace {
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
    box->show();
    return box;
}
}  // namespace

QMessageBox* storage(const StorageNotice::Texts& texts) {
    return show(QMessageBox::Warning, texts.title, texts.body, QStringLiteral("storageNotice"));
}

QMessageBox* noBrowserForReview(const QString& url) {
    QMessageBox* box = show(QMessageBox::Information, L(QStringLiteral("No web browser could open the review page.")),
                            url, QStringLiteral("noBrowserNotice"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

}  // namespace NoticeBox
