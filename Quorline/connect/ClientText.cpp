/*
 * Makes client-chosen text fit for a log line or the screen: one path strips and shortens it, the
 * other passes an id whole or puts its length in its place.
 */
#include "connect/ClientText.h"

namespace ClientText {
namespace {

bool isBidiFormatting(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool dropped(QChar c) {
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || isBidiFormatting(u);
}

}  // namespace

QString filtered(const QString& text, int maxChars) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!dropped(c)) out += c;
    if (maxChars > 0 && out.size() > maxChars) {
        // One place is kept for the ellipsis: with maxChars 5, "abcdefg" becomes "abcd…". Were the
        // fourth unit the first half of a pair, three units and the ellipsis would stay.
        qsizetype cut = maxChars - 1;
        // Never split a surrogate pair.
        if (cut > 0 && out[cut - 1].isHighSurrogate()) --cut;
        out = out.left(cut) + QChar(0x2026);
    }
    return out;
}

QString token(const QString& id) {
    bool plain = !id.isEmpty() && id.size() <= 64;
    for (qsizetype i = 0; plain && i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                c == ':' || c == '-';
    }
    if (plain) return id;
    return QStringLiteral("<%1 chars>").arg(id.size());
}

}  // namespace ClientText
