#pragma once
// The dictation model file in the support folder.
#include <QString>

namespace WhisperModel {
// "ggml-large-v3-turbo-q5_0.bin"
const QString& filename();
// The support folder + "models/" + filename().
QString path();
// The partial download, a hidden ".part" file beside the model.
QString partPath();
// A file exists at path(); its size is not checked.
bool isInstalled();
}
