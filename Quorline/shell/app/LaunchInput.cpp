/*
 * Turns the launch arguments, and standard input when asked for, into one checked LaunchInput.
 * read() walks the words once, sends numbers through acceptedSpeed() and gets bytes from the
 * function it is given, for which standardInput() is the real source.
 */
#include "shell/app/LaunchInput.h"

#include <QStringDecoder>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "core/Constants.h"

std::optional<double> LaunchInput::acceptedSpeed(double speed) {
    // A speed is stored; "nan", 0 or a negative number would be saved and
    // break every later reading.
    if (!std::isfinite(speed) || speed < 0.5 || speed > 4.0) return std::nullopt;
    // The list of speeds must not be empty. The comparison below is strict, so of two equally near
    // speeds the earlier in the list wins.
    double best = kSpeeds().front();
    for (double s : kSpeeds())
        if (std::abs(s - speed) < std::abs(best - speed)) best = s;
    return best;
}

QByteArray LaunchInput::standardInput() {
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            all.append(buffer, static_cast<int>(n));
            continue;
        }
        // A read interrupted by a signal is tried again. End of input or any other error ends the
        // loop, and what was gathered so far is returned.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return all;
}

LaunchInput LaunchInput::read(const QStringList& arguments, const std::function<QByteArray()>& readStdin) {
    LaunchInput input;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool hasNext = i + 1 < arguments.size();
        if (a == QLatin1String("--text")) {
            // A later "--text" also wipes the fault an earlier "--stdin" left, so text and fault
            // describe the same source.
            input.stdinFault = StdinFault::none;
            if (hasNext) input.text = arguments[++i];
            else input.text.reset();
        } else if (a == QLatin1String("--voice")) {
            if (hasNext) input.voice = arguments[++i];
        } else if (a == QLatin1String("--speed")) {
            if (!hasNext) continue;
            bool ok = false;
            const QString word = arguments[++i];
            const double value = word.toDouble(&ok);
            // "9" leaves no speed and is kept as refused; "fast" leaves neither. An earlier
            // accepted speed is replaced in both cases.
            input.speed = ok ? acceptedSpeed(value) : std::nullopt;
            input.refusedSpeed.reset();
            if (ok && !input.speed) input.refusedSpeed = word;
        } else if (a == QLatin1String("--stdin")) {
            const QByteArray bytes = readStdin ? readStdin() : QByteArray();
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = utf8.decode(bytes);
            if (utf8.hasError()) input.text.reset();
            else input.text = decoded;
            // Blank input keeps its decoded text and is marked by the fault alone, so a caller has
            // to look at both.
            input.stdinFault = utf8.hasError()          ? StdinFault::notUtf8
                               : decoded.trimmed().isEmpty() ? StdinFault::blank
                                                             : StdinFault::none;
        }
    }
    return input;
}
