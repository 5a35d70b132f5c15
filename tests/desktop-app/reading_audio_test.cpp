// A reading's audio lives in the temporary folder only while it can still be
// played: the reading that takes its place removes it, and so does Quit.
// Nothing on this system clears that folder before the next boot, so each
// long reading left there would stay, tens of megabytes of it.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

QStringList audioFolders(const QString& temporary) {
    return QDir(temporary).entryList({QStringLiteral("quorline-stitch-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

TEST_F(TheApplication, AReadingsAudioGoesWhenAnotherReadingTakesItsPlaceAndAtQuit) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    const QString temporary = readingtest::homeRoot() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(temporary));
    environment_.insert(QStringLiteral("TMPDIR"), temporary);
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    PrefsStore::save(prefs);

    qint64 audioBefore = desktop::audioOutputBytes();
    start({"--text", kParagraph});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    ASSERT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 120)) << logTail().toStdString();
    // The first reading's sentences, played and read ahead.
    ASSERT_TRUE(desktop::waitUntil([&] { return audioFolders(temporary).size() >= 2; }, 60)) << logTail().toStdString();
    const QStringList first = audioFolders(temporary);

    audioBefore = desktop::audioOutputBytes();
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(Bundle::executableDir() + "/Quorline", {"--text", "Handed over by a second launch."});
    ASSERT_TRUE(second.waitForFinished(20000));
    const auto leftOf = [&](const QStringList& folders) {
        QStringList left;
        for (const QString& f : folders)
            if (QFileInfo::exists(temporary + "/" + f)) left << f;
        return left;
    };
    const auto newOnes = [&] {
        QStringList added = audioFolders(temporary);
        for (const QString& f : first) added.removeAll(f);
        return added;
    };
    ASSERT_TRUE(desktop::waitUntil([&] { return !newOnes().isEmpty(); }, 60))
        << "the second reading wrote no audio: " << logTail().toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return played(audioBefore); }, 60)) << logTail().toStdString();
    // A sentence being made as the reading changed is removed once it is done.
    desktop::waitUntil([&] { return leftOf(first).isEmpty(); }, 30);
    EXPECT_EQ(leftOf(first).join(' ').toStdString(), "") << "the replaced reading's audio is still there";

    ASSERT_NO_FATAL_FAILURE(quitFromTheStatusMenu());
    ASSERT_TRUE(app_.waitForFinished(30000)) << "Quit in the status menu left the application running";
    EXPECT_EQ(audioFolders(temporary).join(' ').toStdString(), "") << "audio left behind after Quit";
}
