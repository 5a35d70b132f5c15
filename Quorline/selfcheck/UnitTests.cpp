/*
 * Runs named groups of checks, counts their results and turns them into an exit status. Groups
 * enter a registry while static objects are initialised, through the objects that the
 * QL_CHECK_GROUP macros define; runOrder later finds them by name and calls them one after
 * another. check and setupFailure add to two plain counters that have no lock and are not reset
 * here, so checks belong on one thread and the totals cover the whole process.
 */
#include "selfcheck/UnitTests.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>

#include "core/Constants.h"
#include "platform/audio/AudioOutputProbe.h"
#include "platform/x11/DisplayPower.h"
#include "selfcheck/ReleaseSkips.h"

namespace UnitTests {

namespace {
int passCount = 0;
int failCount = 0;

void writeLine(const QString& line) {
    const QByteArray bytes = (line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Flushed line by line, so what was printed is already out if a later check crashes the
    // process.
    std::fflush(stdout);
}

std::map<QString, void (*)()>& registry() {
    // Created on first use, because the registrations run in static initialisers of other source
    // files, whose order is not fixed. It is not deleted, so it stays usable while the process
    // exits.
    static auto* r = new std::map<QString, void (*)()>();
    return *r;
}
}  // namespace

// A second registration under the same name replaces the first.
GroupRegistration::GroupRegistration(const char* name, void (*fn)()) { registry()[QString::fromUtf8(name)] = fn; }

bool isRegistered(const QString& name) { return registry().count(name) > 0; }

void check(const QString& name, bool condition, const std::function<QString()>& detail) {
    if (condition) {
        ++passCount;
        return;
    }
    ++failCount;
    QString line = QStringLiteral("FAIL  ") + name;
    // A check given no detail holds an empty function, and calling that would throw.
    const QString d = detail ? detail() : QString();
    if (!d.isEmpty()) line += QStringLiteral(" \u2014 ") + d;
    writeLine(line);
}

void note(const QString& text) { writeLine(QStringLiteral("NOTE: ") + text); }

bool skippedInRelease(const QString& what) {
    if (!kIsReleaseVariant()) return false;
    note(what + QStringLiteral(": development variant only, skipped"));
    return true;
}

void setupFailure(const QString& text) {
    ++failCount;
    writeLine(QStringLiteral("FAIL  ") + text);
}

int passes() { return passCount; }
int failures() { return failCount; }

const std::vector<QString>& runOrderNames() {
    // Each name must match the registered text exactly, such as "appleRespelling" from
    // QL_CHECK_GROUP(appleRespelling). A group that is registered but not listed here is not run
    // by run().
    static const std::vector<QString> order = {
        "mixedSpeech", "languageChoice", "languageSwitch", "numberRouting", "readHold",
        "oneVoiceForMixes", "voicePartners", "readAsEveryLanguage", "speechText", "sentenceEnds",
        "prefsDecoding", "followAlong", "voices", "appleVoiceEnd", "appleVoiceAudio",
        "appleVoiceWords", "readerRenderStall", "settingsLayout", "welcomeClose", "displayLanguage",
        "homeWidth", "homeHistory", "panelSizeButton", "readerReturnsHome", "readerFramePlacement",
        "readerBarButtons", "readerChoices", "spacePlacement", "menuBarOverflow", "appleRespelling",
        "highlightGaps", "highlightColor", "kokoroWords", "readContent", "issueReport",
        "updateIndicator", "settling", "takeSpacing", "contextPrompting", "takeSpacingReview",
        "haloWorking", "dictationClipboard", "vocabularyAdd", "readShortcutRecorder", "shortcutRules",
        "shortcutPopover", "shortcutPause", "vocabularyCommitsOnEndEditing", "tripleTap", "enginePid",
        "ConnectTestsA.run", "ConnectTestsB.run", "ConnectTestsC.run", "ConnectTestsPill.run",
        "ConnectTestsConnections.run", "ConnectTestsClients.run", "markdownCodeBlocks", "markdownQuotes",
        "markdownTableHeaderTint", "markdownTableBorders", "whisperIdle", "reviewAsk",
    };
    return order;
}

int runOrder(const std::vector<QString>& order) {
    for (const QString& name : order) {
        auto it = registry().find(name);
        if (it == registry().end()) {
            // Counted as a failure, so a listed group that never registered cannot go unnoticed.
            setupFailure(QStringLiteral("no check group is registered as ") + name);
            continue;
        }
        // A group that throws has failed; the groups after it still run.
        try {
            it->second();
        } catch (const std::exception& e) {
            setupFailure(name + QStringLiteral(" ended with an exception: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            setupFailure(name + QStringLiteral(" ended with an exception"));
        }
    }
    writeLine(QStringLiteral("%1 passed, %2 failed").arg(passCount).arg(failCount));
    // Looks at the process's count: a failure recorded before this call also gives 1.
    return failCount != 0 ? 1 : 0;
}

int run() { return runOrder(runOrderNames()); }

bool actsLidClosed() {
    // Read once, at the first call; later changes of the variable have no effect. Only the exact
    // text "1" counts.
    static const bool v = [] {
        const char* e = std::getenv("QUORLINE_TEST_LID_CLOSED");
        return e && std::string(e) == "1";
    }();
    return v;
}

bool displayLit() {
    static const bool v = [] {
        if (actsLidClosed()) return false;
        // Screens are asked for only when a GUI application object exists. The answer is kept, so
        // a first call made before that object exists would fix it at false for the whole run.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
        return !QGuiApplication::screens().isEmpty() && DisplayPower::mainDisplayAwake();
    }();
    return v;
}

bool audioOutputRuns() {
    // With the lid acting as closed, the probe is not run at all.
    static const bool v = !actsLidClosed() && AudioOutputProbe::outputRuns();
    return v;
}

}  // namespace UnitTests
