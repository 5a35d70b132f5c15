#include "synthesis/VoiceTexts.h"

#include "core/L10n.h"

namespace VoiceTexts {

QString text(const QString& english) { return L(english); }

QString format(const QString& english, const QStringList& args) {
    const QString f = L(english);
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] != '%' || i + 1 >= f.size()) {
            out += f[i];
            continue;
        }
        qsizetype j = i + 1;
        int position = -1;
        qsizetype k = j;
        while (k < f.size() && f[k].isDigit()) ++k;
        if (k > j && k < f.size() && f[k] == '$') {
            position = f.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        if (j < f.size() && (f[j] == '@' || f[j] == 'd')) {
            const int index = position >= 0 ? position : next++;
            out += index < args.size() ? args[index] : QString();
            i = j;
        } else if (j < f.size() && f[j] == '%') {
            out += '%';
            i = j;
        } else {
            out += f[i];
        }
    }
    return out;
}

QString interfaceLocale() { return L10n::language().locale().bcp47Name(); }

}  // namespace VoiceTexts
