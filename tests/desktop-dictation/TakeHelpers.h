#pragma once
// What the desktop dictation tests share: the speech recordings, the helper
// field's text, the log written since a point, and the decode gate.
#include <QFile>
#include <QString>

#include "core/Log.h"
#include "desktop/Desktop.h"
#include "dictation/DecodeGate.h"

inline QString speech(const char* id) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
           QString::fromLatin1(id) + ".wav";
}

inline QString fieldText(desktop::HelperWindow& helper) {
    helper.drainLines();
    helper.send("text?");
    return helper.waitForLine("text").value_or("(no answer)").mid(5);
}

inline QString logSince(qint64 from) {
    QFile f(Log::url());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return {};
    return QString::fromUtf8(f.readAll());
}

