#pragma once
// faster-whisper's own transcribe, with its default settings, in a process
// of its own on the model the application uses: the reference the
// recogniser's figures stand beside. Each decode writes the samples to a
// scratch file and reads back "<seconds> <text>".
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <utility>
#include <vector>

#include "recognition/WhisperProcessBackend.h"

namespace bench {

class FasterWhisperBatch {
public:
    bool start(int threads) {
        // As the application starts its recogniser: threads that wait asleep.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("PASSIVE"));
        process_.setProcessEnvironment(env);
        process_.start(WhisperProcessBackend::defaultPython(),
                       {"-c", script(), WhisperProcessBackend::defaultModelFolder(), QString::number(threads)});
        return process_.waitForStarted() && readLine().startsWith("ready");
    }
    // Seconds and text of a decode of `samples` in `language` (empty: the
    // language it detects) with `beam` (its default 5; the application's 1);
    // a negative time when it failed.
    std::pair<double, QString> decode(const std::vector<float>& samples, const QString& scratch,
                                      const QString& language = QStringLiteral("en"), int beam = 5) {
        QFile f(scratch);
        if (!f.open(QIODevice::WriteOnly)) return {-1, {}};
        f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
        f.close();
        process_.write((scratch + "\t" + language + "\t" + QString::number(beam) + "\n").toUtf8());
        const QString reply = readLine();
        if (reply.isEmpty()) return {-1, {}};
        return {reply.section(' ', 0, 0).toDouble(), reply.section(' ', 1)};
    }
    ~FasterWhisperBatch() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
    }

private:
    static QString script() {
        return QStringLiteral(
            "import sys, time, numpy\n"
            "from faster_whisper import WhisperModel\n"
            "model = WhisperModel(sys.argv[1], device='cpu', compute_type='int8', cpu_threads=int(sys.argv[2]), "
            "num_workers=1)\n"
            "print('ready', flush=True)\n"
            "for line in sys.stdin:\n"
            "    path, language, beam = line.rstrip('\\n').split('\\t')\n"
            "    audio = numpy.fromfile(path, dtype='<f4')\n"
            "    t = time.monotonic()\n"
            "    text = ''.join(s.text for s in model.transcribe(audio, language=language or None, beam_size=int(beam))[0])\n"
            "    print('%.4f %s' % (time.monotonic() - t, text.strip()), flush=True)\n");
    }
    QString readLine() {
        while (!process_.canReadLine() && process_.state() == QProcess::Running) process_.waitForReadyRead(120000);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QProcess process_;
};

}  // namespace bench
