#include "recognition/WhisperModel.h"

#include <QFileInfo>
#include <algorithm>

#include "core/Constants.h"
#include "recognition/PocketsphinxBackend.h"

namespace WhisperModel {

const QString& filename() {
    static const QString v = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");
    return v;
}

QString path() { return PocketsphinxBackend::defaultModelFolder(); }

QString partPath() { return kSupportDir() + "/models/." + filename() + ".part"; }

bool isInstalled() { return PocketsphinxBackend::modelPresentAt(path()); }

std::optional<double> downloadFraction() {
    if (isInstalled()) return std::nullopt;
    const QFileInfo part(partPath());
    if (!part.exists()) return std::nullopt;
    return std::min(1.0, static_cast<double>(part.size()) / expectedBytes);
}

}  // namespace WhisperModel
