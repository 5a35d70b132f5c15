#pragma once
// Whether the Kokoro model is installed where the engine looks for it: the
// folder QUORLINE_KOKORO_HOME names, else where scripts/setup puts it.
#include <QFileInfo>
#include <QString>

inline bool kokoroInstalled() {
    const QString home = qEnvironmentVariable("QUORLINE_KOKORO_HOME", QStringLiteral("/opt/quorline/kokoro"));
    return QFileInfo::exists(home + "/model/kokoro-v1.0.int8.onnx");
}
