// The facts of an issue report, their rows and text, and the log excerpt.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "platform/atspi/Accessibility.h"
#include "platform/audio/MicrophoneAccess.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/Bundle.h"
#include "platform/files/Folders.h"
#include "platform/text/IcuRegex.h"
#include "recognition/WhisperModel.h"
#include "shell/IssueReport.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/TTSClient.h"

namespace IssueReport {
namespace {

// A system file of a few lines: never waited on, never read past a limit.
QString readWhole(const QString& path) {
    // The limit is 1,048,576 bytes. A failed read and an empty file both come out as an empty
    // string, so the callers here test for emptiness and have no separate error path.
    const auto bytes = BoundedRead::regularFile(path, 1 << 20);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

QString readTrimmed(const QString& path) { return readWhole(path).trimmed(); }

// A "KEY=value" entry of /etc/os-release, quotes removed.
QString osRelease(const QString& key) {
    // The equals sign belongs to the prefix, so VERSION would not match a VERSION_ID line, and
    // since the match is anchored at the line's start, NAME does not pick up PRETTY_NAME.
    const QString prefix = key + '=';
    for (const QString& line : readWhole(QStringLiteral("/etc/os-release")).split('\n')) {
        if (!line.startsWith(prefix)) continue;
        QString v = line.mid(prefix.size()).trimmed();
        // The length test has to come first, as front() on an empty string is undefined and a lone
        // quote mark would count as its own closing one. Quotes go only when both ends hold the
        // same mark.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

}  // namespace

QString systemVersion() {
    const QString name = osRelease(QStringLiteral("NAME"));
    // Debian keeps its point release apart from os-release's major version.
    QString version = readTrimmed(QStringLiteral("/etc/debian_version"));
    // On a testing release debian_version holds a codename such as "trixie/sid" rather than a
    // number, so anything that doesn't begin with a digit gives way to VERSION_ID. The emptiness
    // check guards front().
    if (version.isEmpty() || !version.front().isDigit()) version = osRelease(QStringLiteral("VERSION_ID"));
    QStringList parts;
    // An unknown name or version is left out before joining, so the result has no stray space.
    for (const QString& p : {name, version})
        if (!p.isEmpty()) parts << p;
    return parts.join(' ');
}

namespace {

QString kernelRelease() {
    utsname u{};
    if (uname(&u) != 0) return {};
    return QString::fromUtf8(u.release);
}

// Joins maker and product unless that would repeat the maker: "Foo" with "Foo 12" gives "Foo 12",
// while "Foo" with "Bar 12" gives "Foo Bar 12". The comparison is case-sensitive. With neither
// file readable the result is empty, and fields() then leaves that part out.
QString machineModel() {
    const QString dmi = QStringLiteral("/sys/class/dmi/id/");
    QString vendor = readTrimmed(dmi + "sys_vendor");
    QString product = readTrimmed(dmi + "product_name");
    if (product.isEmpty()) return vendor;
    if (vendor.isEmpty() || product.startsWith(vendor)) return product;
    return vendor + ' ' + product;
}

QString processorName() {
    // Each logical processor has its own block in this file; the first "model name" line answers
    // for all of them. section(':', 1) takes everything after the first colon, so a later colon in
    // the name survives. Without such a line the result is empty.
    for (const QString& line : readWhole(QStringLiteral("/proc/cpuinfo")).split('\n'))
        if (line.startsWith(QLatin1String("model name"))) return line.section(':', 1).trimmed();
    return {};
}

// For the three named targets this is what the program was built for, not what the kernel runs: an
// i386 build on a 64-bit kernel still says i386. Other targets ask the kernel at run time.
QString buildArchitecture() {
#if defined(__x86_64__)
    return QStringLiteral("x86_64");
#elif defined(__aarch64__)
    return QStringLiteral("arm64");
#elif defined(__i386__)
    return QStringLiteral("i386");
#else
    utsname u{};
    return uname(&u) == 0 ? QString::fromUtf8(u.machine) : QString();
#endif
}

quint64 physicalMemory() {
    // The row reads like "MemTotal: 16384000 kB". mid(9) skips the nine characters of the label,
    // the first word left is the number, and 1024 turns it into 16,777,216,000 bytes. A number
    // that can't be parsed gives 0, the same as a missing row.
    for (const QString& line : readWhole(QStringLiteral("/proc/meminfo")).split('\n'))
        if (line.startsWith(QLatin1String("MemTotal:")))
            return line.mid(9).trimmed().section(' ', 0, 0).toULongLong() * 1024;
    return 0;
}

std::optional<qint64> freeDisk(const QString& path) {
    struct statvfs s {};
    // nullopt means the question failed, which is not the same as 0 for a full disk: fields()
    // drops the row for the first and prints it for the second.
    if (statvfs(QFile::encodeName(path).constData(), &s) != 0) return std::nullopt;
    // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize rather than
    // f_bsize. Both are widened before the multiplication so that a large disk doesn't overflow a
    // narrower type.
    return static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
}

// Replaces a leading home folder with "~", which keeps the account name out of the report. The
// slash is part of the comparison, so with home /home/u the path /home/u2/app stays as it is.
QString abbreviateHome(const QString& path) {
    const QString home = Folders::home();
    if (home.isEmpty() || home == "/") return path;
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + '/')) return '~' + path.mid(home.size());
    return path;
}

QString microphoneWords(MicrophoneAccess::Status s) {
    // There is no default case, so a compiler that checks switches can point out a status added
    // later. The return after the switch answers for a value outside the enumeration.
    switch (s) {
    case MicrophoneAccess::Status::NotDetermined: return QStringLiteral("not asked yet");
    case MicrophoneAccess::Status::Restricted: return QStringLiteral("none found");
    case MicrophoneAccess::Status::Denied: return QStringLiteral("denied");
    case MicrophoneAccess::Status::Authorized: return QStringLiteral("found");
    }
    return QStringLiteral("unknown");
}

QString joined(const QStringList& parts, const char* separator) { return parts.join(QString::fromUtf8(separator)); }

}  // namespace

// Takes one snapshot of the machine, the models and the preferences as a plain value that fields()
// turns into rows. A fact that can't be read doesn't stop the others: it stays empty, zero or
// nullopt, and fields() decides how to show that.
Facts collect() {
    Facts f;
    f.appName = QStringLiteral("Quorline");
    f.version = Bundle::version().isEmpty() ? QStringLiteral("?") : Bundle::version();
    f.build = f.version;
    f.isRelease = kIsReleaseVariant();
    // The program may be installed below the home folder, whose path holds the account name.
    f.bundlePath = abbreviateHome(Bundle::executableDir());
    f.osVersion = systemVersion();
    f.osBuild = kernelRelease();
    f.hwModel = machineModel();
    f.chip = processorName();
    f.arch = buildArchitecture();
    f.memoryBytes = physicalMemory();
    f.freeDiskBytes = freeDisk(Folders::home());
    f.locale = QLocale::system().name();
    const QStringList preferred = QLocale::system().uiLanguages();
    // At most the first four interface languages are kept, in the system's order of preference.
    for (qsizetype i = 0; i < preferred.size() && i < 4; ++i) f.preferredLanguages.push_back(preferred[i]);
    // A download is asked about only when no model is installed. With neither, dictationModel
    // keeps the default that Facts gives it.
    if (WhisperModel::isInstalled()) {
        const VoiceModel model = recogniserModel();
        f.dictationModelName = model.name;
        f.dictationModel = {ModelState::installed, model.bytes, 0};
    } else if (auto fraction = WhisperModel::downloadFraction()) {
        f.dictationModel = {ModelState::downloading, 0, *fraction};
    }
    f.engineInstalled = EngineProcess::isInstalled();
    f.engineReady = QFileInfo::exists(kSupportDir() + "/.engine-ready");
    f.voiceReady = TTSClient::isVoiceReady();
    f.engineEnvVersion = readTrimmed(kSupportDir() + "/.engine-env-version");
    // Has to come before the voice lookup below, which is built from these preferences. The
    // reading voice goes in after the languages' voices, and voicesInUse() skips it if one of them
    // already uses it.
    const Prefs prefs = PrefsStore::load();
    f.languages = prefs.languages;
    f.readVoice = prefs.voice;
    std::vector<QString> voices;
    for (const LanguagePref& l : prefs.languages) voices.push_back(l.voice);
    voices.push_back(prefs.voice);
    voicesInUse(voices, &f.voiceNames, &f.voiceModels);
    f.speed = prefs.speed;
    f.dictationEnabled = prefs.dictationEnabled;
    f.liveTyping = prefs.liveTyping;
    f.separateShortcuts = prefs.separateShortcuts;
    f.accessibility = Accessibility::isProcessTrusted();
    f.microphone = microphoneWords(MicrophoneAccess::status());
    return f;
}

// Formats the snapshot as label and value pairs in the order the report prints them. Only the
// app's location and the free disk space can be missing as rows; the other labels always appear,
// several with words such as "not installed" standing for an absent fact.
Fields fields(const Facts& f) {
    Fields rows;
    rows.emplace_back(
        "App", f.appName + ' ' + f.version + " (build " + f.build + ", " + (f.isRelease ? "release" : "dev") + ")");
    if (!f.bundlePath.isEmpty()) rows.emplace_back("App location", f.bundlePath);
    rows.emplace_back("Linux", f.osVersion + " (" + f.osBuild + ")");
    QStringList machine;
    for (const QString& part : {f.hwModel, f.chip, f.arch})
        if (!part.isEmpty()) machine << part;
    rows.emplace_back("Computer", joined(machine, " \u00B7 "));
    // The shift divides by 1,073,741,824 and drops the remainder, so 16,777,216,000 bytes read as
    // 15 GB. The disk and model sizes go through size() instead, which counts in powers of 1000.
    rows.emplace_back("Memory", QString::number(f.memoryBytes >> 30) + " GB");
    if (f.freeDiskBytes) rows.emplace_back("Free disk", size(*f.freeDiskBytes));
    QString locale = f.locale;
    if (!f.preferredLanguages.empty())
        locale +=
            " (preferred: " + QStringList(f.preferredLanguages.begin(), f.preferredLanguages.end()).join(", ") + ")";
    rows.emplace_back("Locale", locale);
    switch (f.dictationModel.kind) {
    case ModelState::installed:
        rows.emplace_back("Dictation model",
                          (f.dictationModelName.isEmpty() ? WhisperModel::filename() : f.dictationModelName) + " (" +
                              size(f.dictationModel.bytes) + ")");
        break;
    case ModelState::downloading:
        // The cast cuts rather than rounds: a fraction of 0.427 shows 42%, and 100% appears only
        // once the fraction reaches 1.
        rows.emplace_back("Dictation model",
                          "downloading, " + QString::number(static_cast<int>(f.dictationModel.fraction * 100)) + "%");
        break;
    case ModelState::missing: rows.emplace_back("Dictation model", "not installed"); break;
    }
    QStringList voices;
    for (const VoiceModel& m : f.voiceModels) voices << m.name + " (" + size(m.bytes) + ")";
    rows.emplace_back("Voice models", voices.isEmpty() ? QStringLiteral("none on disk") : voices.join(", "));
    // Readiness and environment version are printed only for an installed engine.
    if (f.engineInstalled) {
        QStringList engine{f.engineReady ? "ready" : "setup incomplete",
                           f.voiceReady ? "voice ready" : "voice not ready"};
        if (f.engineEnvVersion) engine << "env v" + *f.engineEnvVersion;
        rows.emplace_back("Engine", engine.join(", "));
    } else {
        rows.emplace_back("Engine", "not installed");
    }
    QStringList languages;
    // A voice by the name the user sees and who speaks it, not by the engine's id.
    const auto voiceName = [&](const QString& id) {
        // voicesInUse() gives every non-empty id a name, so the fallback to the bare id matters
        // mainly for an empty one. find() is needed because f is const and operator[] would
        // insert.
        const auto it = f.voiceNames.find(id);
        return it == f.voiceNames.end() ? id : it->second;
    };
    for (const LanguagePref& l : f.languages) languages << l.code + ' ' + voiceName(l.voice);
    rows.emplace_back("Languages", languages.isEmpty() ? QStringLiteral("none declared") : languages.join(", "));
    rows.emplace_back("Reading", "voice " + voiceName(f.readVoice) + ", speed " + speedTitle(f.speed));
    rows.emplace_back(
        "Dictation", QStringList{f.dictationEnabled ? "on" : "off", f.liveTyping ? "live typing on" : "live typing off",
                                 f.separateShortcuts ? "separate shortcuts" : "double-tap to read"}
                         .join(", "));
    // The first piece has to be a QString, since two plain character pointers can't be joined with
    // +.
    rows.emplace_back("Permissions", QString("accessibility bus ") + (f.accessibility ? "on" : "off") +
                                         ", microphone " + f.microphone);
    return rows;
}

// An absent log and an empty one differ: nullopt leaves the section out, while an empty string
// prints its heading with "(empty)", showing that the log was asked for.
QString diagnosticsText(const Fields& rows, const std::optional<QString>& log) {
    QStringList lines;
    for (const auto& [label, value] : rows) lines << label + ": " + value;
    QString text = lines.join('\n');
    if (log) text += "\n\n-- Recent log (redacted) --\n" + (log->isEmpty() ? QStringLiteral("(empty)") : *log);
    return text;
}

// Reads the log's tail, cuts it into lines, keeps the last few, redacts them and then limits the
// length. nullopt stands for a log that is missing, can't be opened or has no bytes.
std::optional<QString> recentLog(int lines) {
    constexpr qint64 window = 65536;
    // Only a regular file's end is read: a FIFO in its place is never waited on.
    if (!QFileInfo(Log::url()).isFile()) return std::nullopt;
    QFile file(Log::url());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 fileSize = std::max<qint64>(0, file.size());
    // A log of 100,000 bytes is read from offset 34,464, which leaves exactly the 65,536 of the
    // window; a shorter one is read from its start.
    file.seek(fileSize > window ? fileSize - window : 0);
    const QByteArray data = file.readAll();
    file.close();
    if (data.isEmpty()) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    // Not UTF-8 (a cut at the window's start is dropped with its first line below).
    if (utf8.hasError()) text = QString::fromLatin1(data);
    QStringList pieces = text.split('\n');
    // Only a read that began inside the file can start in the middle of a line. A smaller log
    // keeps its first line, which is whole.
    if (fileSize > window && !pieces.isEmpty()) pieces.removeFirst();
    // Runs before the count below, so that blank lines and the empty piece after the last newline
    // don't use up the number of lines asked for.
    pieces.removeAll(QString());
    const int keep = std::max(0, lines);
    // With 500 pieces and 200 wanted, mid(300) keeps the newest 200. A negative request has become
    // 0 above and keeps none.
    if (pieces.size() > keep) pieces = pieces.mid(pieces.size() - keep);
    // Redaction comes before the cap because its replacements change the length, and the limit is
    // meant for the text that goes into the report.
    return capped(redact(pieces.join('\n'), Folders::home()));
}

// Works line by line: a line that may quote text is replaced whole, and the others pass through
// the patterns in turn. The patterns are static, so they are compiled once, on the first call.
QString redact(const QString& log, const QString& home) {
    static const IcuRegex timestamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d+ "));
    static const IcuRegex email(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    static const IcuRegex uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    static const IcuRegex hexRun(QStringLiteral("\\b[0-9A-Fa-f]{32,}\\b"));
    static const IcuRegex secret(QStringLiteral("\\b(key|token|secret|password)\\s*[=:]\\s*\\S+"),
                                 IcuRegex::CaseInsensitive);
    QStringList kept;
    // Splits at every kind of line break, not just newline, and the result is joined with plain
    // newlines. The line is taken by value because the steps below rewrite it.
    for (QString line :
         log.split(QRegularExpression(QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]")))) {
        if (QString(line).remove(' ').remove('\t').isEmpty()) continue;
        // A straight or opening curly quotation mark is taken as a sign of quoted text. The line's
        // time stamp is kept, so the order of events can still be followed.
        if (line.contains(QChar(0x22)) || line.contains(QChar(0x201C)) || line.contains(QLatin1String("live-sim:"))) {
            const auto stamp = timestamp.firstMatch(line);
            kept << (stamp ? stamp->captured(line) : QString()) + "[line removed: may contain text]";
            continue;
        }
        // Both guards matter: replacing an empty string would put "~" between all characters, and
        // a home of "/" would turn every slash into one.
        if (!home.isEmpty() && home != "/") line.replace(home, QStringLiteral("~"));
        line = email.replaceAll(line, QStringLiteral("[email]"));
        line = uuid.replaceAll(line, QStringLiteral("[id]"));
        // The longest unbroken run in a dashed id is 12 digits, so the pattern before this one
        // handles those, and this one takes undashed runs of 32 or more.
        line = hexRun.replaceAll(line, QStringLiteral("[id]"));
        // The word is kept and the separator becomes an equals sign: "token: abc" turns into
        // "token=[removed]". A long hex value after "key=" is already "[id]" by now and ends up as
        // "[removed]" too.
        line = secret.replaceAll(line, QStringLiteral("$1=[removed]"));
        kept << line;
    }
    return kept.join('\n');
}

// Drops whole lines from the front, so the newest remain. With a max of 10, "aaaa\nbbbb\ncccc" has
// 14 characters; removing the first line and its newline leaves 9, and "bbbb\ncccc" is returned. A
// single line longer than max leaves nothing.
QString capped(const QString& text, int max) {
    if (text.size() <= max) return text;
    QStringList lines = text.split('\n');
    qsizetype length = text.size();
    while (length > max && !lines.isEmpty()) {
        length -= lines.front().size() + 1;
        lines.removeFirst();
    }
    return lines.join('\n');
}

// Counts in powers of 1000: 1,234,567,890 bytes become "1.23 GB". Below 1000 the exact number of
// bytes is printed.
QString size(qint64 bytes) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    const double b = static_cast<double>(bytes);
    if (std::llabs(bytes) < 1000) return QString::number(bytes) + (std::llabs(bytes) == 1 ? " byte" : " bytes");
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = b / 1000.0;
    int unit = 0;
    // The step up comes at 999.5 rather than 1000, so rounding can't print "1000 KB": 999,600
    // bytes become 0.9996 and read "1 MB". The bound on unit keeps the index inside the six names.
    while (std::fabs(value) >= 999.5 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes whole, megabytes to one decimal, larger units to two; no trailing zeros.
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = QString::number(value, 'f', decimals);
    // Zeros may be cut only after a decimal point; without this test "100" would shrink to "1".
    // "2.00" loses both zeros and then the point.
    if (number.contains('.')) {
        while (number.endsWith('0')) number.chop(1);
        if (number.endsWith('.')) number.chop(1);
    }
    return number + ' ' + units[unit];
}

}  // namespace IssueReport
