/*
 * Works out the build variant and derives paths, port, labels and settings from it. The functions
 * in `ConstantRules` decide from their arguments alone; the `k` accessors feed them the bundle
 * identifier, the environment and the folders, and mostly keep the result in a function-local
 * static. Calling one accessor from another initialises what it depends on first, so these calls
 * must never form a cycle. Environment values read into a static are fixed at first use. The end
 * of the file hands URLs to an external opener process.
 */
#include "core/Constants.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/files/BoundedRead.h"
#include "platform/files/Bundle.h"
#include "platform/files/Folders.h"
#include "platform/files/UserDefaults.h"

namespace {

// A variable that is set but empty gives an empty string, not none, so the rules test for both.
std::optional<QString> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return QString::fromLocal8Bit(v);
}

// Reads the arguments from /proc, so it works without `main` passing them on. They are separated
// by NUL bytes; empty pieces, such as the one after the last NUL, are dropped. An unreadable file
// counts as no arguments.
std::vector<QString> processArguments() {
    std::vector<QString> args;
    const auto bytes = BoundedRead::regularFile(QStringLiteral("/proc/self/cmdline"), 1 << 20);
    if (!bytes) return args;
    for (const QByteArray& a : bytes->split('\0'))
        if (!a.isEmpty()) args.push_back(QString::fromLocal8Bit(a));
    return args;
}

QString joined(const QString& folder, const QString& component) { return folder + "/" + component; }

}  // namespace

namespace ConstantRules {

// Only an exact match is the release variant; a missing identifier counts as development.
bool isReleaseIdentifier(const std::optional<QString>& id) { return id && *id == QLatin1String("com.quorline.app"); }

// The release variant ignores the variable altogether, and an empty value means no test home.
std::optional<QString> testHome(bool release, const std::optional<QString>& envValue) {
    if (release) return std::nullopt;
    if (!envValue || envValue->isEmpty()) return std::nullopt;
    return envValue;
}

// Either sign is enough: a test home or the `--unit-test` argument.
bool isTestRun(const std::optional<QString>& home, const std::vector<QString>& arguments) {
    if (home) return true;
    for (const QString& a : arguments)
        if (a == QLatin1String("--unit-test")) return true;
    return false;
}

std::optional<int> parseInteger(const QString& text) {
    QByteArray b = text.toLatin1();
    if (text.isEmpty() || b.size() != text.size()) return std::nullopt;
    const char* p = b.constData();
    const char* end = p + b.size();
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (p == end) return std::nullopt;
    long long value = 0;
    for (const char* q = p; q < end; ++q) {
        if (*q < '0' || *q > '9') return std::nullopt;
        value = value * 10 + (*q - '0');
        // Checked after each digit, so `value` can't overflow however long the text is. The bound
        // is one above the largest int because "-2147483648" is valid; the check after the loop
        // refuses the same digits without the minus.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
    return static_cast<int>(value);
}

// The port value counts only with a test home. There, "9000" gives 9000, while an empty or
// malformed value falls back to 8789.
int enginePort(bool release, const std::optional<QString>& home, const std::optional<QString>& portValue) {
    if (release) return 8787;
    if (!home) return 8788;
    if (portValue && !portValue->isEmpty())
        if (auto port = parseInteger(*portValue)) return *port;
    return 8789;
}

QString supportDir(bool release, const std::optional<QString>& home, const QString& applicationSupport) {
    // A test home comes before the variant, so a test run's support files stay below that folder.
    if (home) return joined(*home, QStringLiteral("support"));
    return joined(applicationSupport, release ? QStringLiteral("Quorline") : QStringLiteral("Quorline Dev"));
}

QString bundledResource(bool release, const QString& name, const QString& shippedPath, const QString& workingDir,
                        const QString& folder) {
    // A path found in the bundle wins in both variants; the folders below are guesses whose
    // existence isn't checked here.
    if (!shippedPath.isEmpty()) return shippedPath;
    if (release) return Bundle::resourcesDir() + "/" + folder + "/" + name;
    return workingDir + "/" + folder + "/" + name;
}

QString speechPartDir(bool release, const QString& part, const QString& installedDir,
                      const std::optional<QString>& envValue) {
    // The release variant takes only what its package installed: a
    // developer's folders and switches never stand in for it.
    if (release) return installedDir.isEmpty() ? QStringLiteral("/usr/lib/quorline/") + part : installedDir;
    if (envValue && !envValue->isEmpty()) return *envValue;
    return QStringLiteral("/opt/quorline/") + part;
}

}  // namespace ConstantRules

// The root of the other constants: nearly all the paths and labels below depend on this answer.
bool kIsReleaseVariant() {
    static const bool v = ConstantRules::isReleaseIdentifier(Bundle::identifier());
    return v;
}

const QString& kBundleID() {
    static const QString v =
        kIsReleaseVariant() ? QStringLiteral("com.quorline.app") : QStringLiteral("com.quorline.app.dev");
    return v;
}

const std::optional<QString>& kTestHome() {
    static const std::optional<QString> v =
        kIsReleaseVariant() ? std::nullopt : ConstantRules::testHome(false, env("QUORLINE_TEST_HOME"));
    return v;
}

bool kIsTestRun() {
    static const bool v = ConstantRules::isTestRun(kTestHome(), processArguments());
    return v;
}

// Callers share one store. With a test home it is a suite kept under that folder when one can be
// had, else the standard store.
std::shared_ptr<UserDefaults> kDefaults() {
    static const std::shared_ptr<UserDefaults> v = [] {
        if (kTestHome())
            if (auto suite = UserDefaults::suite(joined(*kTestHome(), QStringLiteral("defaults")))) return suite;
        return UserDefaults::standard();
    }();
    return v;
}

const QString& kVariantSuffix() {
    static const QString v = kIsReleaseVariant() ? QString() : QStringLiteral(" Dev");
    return v;
}

const QString& kVariantSlug() {
    static const QString v = kIsReleaseVariant() ? QString() : QStringLiteral("-dev");
    return v;
}

const QString& kSupportDir() {
    static const QString v = ConstantRules::supportDir(kIsReleaseVariant(), kTestHome(), Folders::applicationSupport());
    return v;
}

const QString& kSocketPath() {
    static const QString v = joined(kSupportDir(), QStringLiteral("tts.sock"));
    return v;
}

const QString& kVenvPython() {
    static const QString v = joined(kSupportDir(), QStringLiteral("venv/bin/python3"));
    return v;
}

const QString& kEngineAgentLabel() {
    static const QString v =
        kIsReleaseVariant() ? QStringLiteral("com.quorline.engine") : QStringLiteral("com.quorline.engine.dev");
    return v;
}

const QString& kEngineAgentPlist() {
    // With a test home the path points into that folder, not at the agent file in the user's home.
    static const QString v = kTestHome() ? joined(*kTestHome(), QStringLiteral("no-agent.plist"))
                                         : Folders::home() + "/Library/LaunchAgents/" + kEngineAgentLabel() + ".plist";
    return v;
}

// `kEngineHTTP` is built from this value, so both name the same port.
int kEnginePort() {
    static const int v = ConstantRules::enginePort(kIsReleaseVariant(), kTestHome(), env("QUORLINE_TEST_PORT"));
    return v;
}

const QString& kEngineHTTP() {
    static const QString v = QStringLiteral("http://127.0.0.1:") + QString::number(kEnginePort());
    return v;
}

QString bundledResource(const QString& name, const QString& folder) {
    return ConstantRules::bundledResource(kIsReleaseVariant(), name, Bundle::pathForResource(name), QDir::currentPath(),
                                          folder);
}

const QString& kServerScript() {
    static const QString v = bundledResource(QStringLiteral("tts_server.py"));
    return v;
}

const QString& kSetupScript() {
    static const QString v = bundledResource(QStringLiteral("setup-env.sh"));
    return v;
}

const QString& kFetchWhisperScript() {
    static const QString v = bundledResource(QStringLiteral("fetch-whisper.sh"), kRecogniserFolder);
    return v;
}

// Not cached, as the answer depends on `part`. For "whisper" the variable is
// QUORLINE_WHISPER_HOME; the release variant ignores its value.
QString kSpeechPartDir(const QString& part) {
    // The named array keeps the bytes alive while `env` reads the pointer.
    const QByteArray variable = "QUORLINE_" + part.toUpper().toLatin1() + "_HOME";
    return ConstantRules::speechPartDir(kIsReleaseVariant(), part, Bundle::installedPartDir(part),
                                        env(variable.constData()));
}

// Ascending, in steps of 0.1 up to 2.0, 0.25 up to 3.0 and 0.5 up to 4.0.
const std::vector<double>& kSpeeds() {
    static const std::vector<double> v = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0,  1.1, 1.2,  1.3, 1.4, 1.5,
                                          1.6, 1.7, 1.8, 1.9, 2.0, 2.25, 2.5, 2.75, 3.0, 3.5, 4.0};
    return v;
}

const RGBAColor& kGlowViolet() {
    static const RGBAColor v = RGBAColor::bytes(122, 92, 255);
    return v;
}

const DynamicColor& kBodyColor() {
    // The system label colour: near-black on light, near-white on dark.
    static const DynamicColor v{RGBAColor{0, 0, 0, 0.85}, RGBAColor{1, 1, 1, 0.85}};
    return v;
}

const RGBAColor& kHighlightBG() {
    static const RGBAColor v = RGBAColor::bytes(214, 243, 68);
    return v;
}

const RGBAColor& kHighlightInk() {
    static const RGBAColor v = RGBAColor::bytes(20, 22, 10);
    return v;
}

const RGBAColor& kHighlightSentenceBG() {
    // Derived from `kHighlightBG`, so a change to that colour carries over here.
    static const RGBAColor v = kHighlightBG().withAlpha(0.14);
    return v;
}

QString speedTitle(double speed) {
    // to_chars with the general format is printf's %g, without the locale.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, speed, std::chars_format::general, 6);
    // `to_chars` writes no terminating NUL, so the length comes from `r.ptr`.
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf)) + "x";
}

void openInBrowser(const QString& url, std::function<void()> failed) {
    // A test run starts no process and never calls `failed`.
    if (kIsTestRun()) {
        std::printf("test run: not opening %s\n", url.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    openWith(QStringLiteral("xdg-open"), url, [failed = std::move(failed)](bool opened) {
        if (!opened && failed) failed();
    });
}

void openWith(const QString& program, const QString& url, std::function<void(bool opened)> done, double shownAfter) {
    // Without a desktop the opener runs the browser in the foreground and
    // ends with it: its output goes nowhere, so a chatty browser never blocks
    // on a full pipe. 1, 2 and 3 are the opener's own failures (bad
    // arguments, no such file, no program to open it); 4 is a browser that
    // ended in failure, which is a browser that refused to start (Chromium
    // run as root, say) unless it stayed up long enough to have shown the
    // page and ended later.
    auto* opener = new QProcess;
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, done, clock, shownAfter](int code, QProcess::ExitStatus status) {
                         const bool ranLong = double(clock.elapsed()) / 1000.0 >= shownAfter;
                         // With `shownAfter` at 10, exit code 4 after 3 seconds is a failure and
                         // after 12 seconds a success. Codes 1 to 3 fail however long it ran, and
                         // so does a crash.
                         if (done) done(status == QProcess::NormalExit && (code == 0 || (code > 3 && ranLong)));
                         opener->deleteLater();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, done](QProcess::ProcessError error) {
        // A process that never started sends no `finished`, so it is reported here. A crash raises
        // both signals; letting it pass here keeps `done` from running twice.
        if (error != QProcess::FailedToStart) return;
        if (done) done(false);
        opener->deleteLater();
    });
    // Started only after both handlers are connected, so an early failure is still heard. The URL
    // is passed as a single argument, with no shell to split it.
    opener->start(program, {url});
}
