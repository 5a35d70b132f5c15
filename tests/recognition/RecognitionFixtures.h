#pragma once
// What the recogniser tests share: an engine over a scripted model, the
// log's new lines, and the read-book recordings with known transcripts.
#include <QFile>
#include <QString>
#include <memory>

#include "core/Log.h"
#include "platform/queues/NotificationCenter.h"
#include "recognition/ScriptedSpeechBackend.h"
#include "recognition/WhisperEngine.h"

namespace recognitiontest {

struct ScriptedEngine {
    NotificationCenter center;
    ScriptedSpeechBackend* model = nullptr;
    std::unique_ptr<WhisperEngine> engine;

    ScriptedEngine() {
        auto backend = std::make_unique<ScriptedSpeechBackend>();
        model = backend.get();
        engine = std::make_unique<WhisperEngine>(center, std::move(backend));
    }
    ScriptedSpeechBackend::Script& script() { return model->script; }
};

// The log's lines written from now on.
class LogWatch {
public:
    LogWatch() : from_(size()) {}
    QString lines() const {
        QFile f(Log::url());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(from_)) return {};
        return QString::fromUtf8(f.readAll());
    }

private:
    static qint64 size() { return QFile(Log::url()).size(); }
    qint64 from_;
};

inline QString librivox(const char* id) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
           QString::fromLatin1(id) + ".wav";
}

}  // namespace recognitiontest
