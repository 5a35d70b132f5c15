#pragma once
// The dictation model. The engine decodes with the platform's speech-model
// backend, whose model is installed with the system's packages: `path` and
// `isInstalled` report that model. The whisper model's file name and its
// partial download stay for a whisper backend.
#include <QString>
#include <optional>

namespace WhisperModel {
// "ggml-large-v3-turbo-q5_0.bin"
const QString& filename();
// Where the backend's model lives.
QString path();
// The partial whisper download, a hidden ".part" file in the support folder's "models/".
QString partPath();
// The size of the complete whisper model file.
constexpr double expectedBytes = 574041195;
// The backend's model files are all there.
bool isInstalled();
// Which recogniser dictation uses, and what installing whisper gives, for Settings.
QString recogniserNote();
// None once installed, and when no download is under way; otherwise the
// partial file's share of the whole, at most 1.
std::optional<double> downloadFraction();
}
