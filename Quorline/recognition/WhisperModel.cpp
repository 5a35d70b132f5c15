/*
 * Answers where the dictation model lives, whether it is installed and how far a download has got.
 * The path, the installed check and the settings note each ask the engine for the default
 * recogniser again, so they agree only while that answer holds. The download figures follow one
 * fixed file name, whichever recogniser is in use.
 */
#include "recognition/WhisperModel.h"

#include <QFileInfo>
#include <algorithm>

#include "core/Constants.h"
#include "core/L10n.h"
#include "recognition/PocketsphinxBackend.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"

namespace WhisperModel {

// The static is built on the first call, so later callers share one string by reference.
const QString& filename() {
    static const QString v = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");
    return v;
}

QString path() {
    if (WhisperEngine::defaultRecogniser() == QLatin1String("whisper"))
        return WhisperProcessBackend::defaultModelFolder();
    return PocketsphinxBackend::defaultModelFolder();
}

QString partPath() { return kSupportDir() + "/models/." + filename() + ".part"; }

bool isInstalled() {
    // For whisper, the model files alone do not suffice: its Python must be executable and the
    // server script found.
    if (WhisperEngine::defaultRecogniser() == QLatin1String("whisper"))
        return WhisperProcessBackend::installedAt(path(), WhisperProcessBackend::defaultPython());
    return PocketsphinxBackend::modelPresentAt(path());
}

QString recogniserNote() {
    if (WhisperEngine::defaultRecogniser() == QLatin1String("whisper"))
        return L(
            QStringLiteral("Speech is recognised by whisper, in the languages you added under Languages, with "
                           "capitals and punctuation."));
    // An installed Quorline gets whisper from its speech package; a
    // development build from scripts/setup.
    if (kIsReleaseVariant())
        return L(
            QStringLiteral("Speech is recognised by pocketsphinx, in English only. Installing the package "
                           "quorline-speech gives dictation in many languages with fewer mistakes, and natural "
                           "voices for reading aloud."));
    return L(
        QStringLiteral("Speech is recognised by pocketsphinx, in English only. Installing the whisper speech model "
                       "gives dictation in many languages with fewer mistakes."));
}

std::optional<double> downloadFraction() {
    // Checked first, so a leftover partial file does not show as a download.
    if (isInstalled()) return std::nullopt;
    const QFileInfo part(partPath());
    if (!part.exists()) return std::nullopt;
    // 143510299 bytes give about 0.25; an oversized file stays at 1.
    return std::min(1.0, static_cast<double>(part.size()) / expectedBytes);
}

}  // namespace WhisperModel
