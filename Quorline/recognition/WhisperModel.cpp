#include "recognition/WhisperModel.h"

#include <QFileInfo>

#include "core/Constants.h"

namespace WhisperModel {

const QString& filename() {
    static const QString v = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");
    return v;
}

QString path() { return kSupportDir() + "/models/" + filename(); }

QString partPath() { return kSupportDir() + "/models/." + filename() + ".part"; }

bool isInstalled() { return QFileInfo(path()).isFile(); }

}  // namespace WhisperModel
