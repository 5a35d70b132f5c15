#pragma once
// The notices that come in a box of their own: a stored file that could not
// be read or written, and an address no browser could open. Each leaves the
// application free (not modal), opens centred on the pointer's screen and is
// gone once closed. Main thread only.
#include "core/StorageNotice.h"

class QMessageBox;

namespace NoticeBox {

QMessageBox* storage(const StorageNotice::Texts& texts);
// The review page's address, selectable, for the user to open it elsewhere.
QMessageBox* noBrowserForReview(const QString& url);

}  // namespace NoticeBox
