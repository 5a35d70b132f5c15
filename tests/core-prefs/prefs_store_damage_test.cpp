// The settings store with damaged, linked, oversized and unwritable files.
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "PrefsPrinting.h"
#include "PrefsStoreFixture.h"
#include "core/Log.h"
#include "support/TempDir.h"

using namespace prefstest;

TEST_F(PrefsStoreTest, SettingsAreWrittenThroughALinkAndReadableOnlyByTheUser) {
    TempDir dotfiles;
    const QString target = dotfiles.file("quorline.json");
    // kEnglish is a piece of an object without braces, so the braces and the comma are added
    // around it. It supplies a reading language, which spares the load from saving one.
    writeFile(target, "{" + QByteArray(kEnglish) + ", \"speed\": 1.5}");
    // QFile::link() does not create parent folders, so the settings folder has to exist first.
    QDir().mkpath(PrefsStore::dir());
    ASSERT_TRUE(QFile::link(target, PrefsStore::path()));
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.speed, 1.5);
    p.speed = 3.0;
    PrefsStore::save(p);
    EXPECT_TRUE(QFileInfo(PrefsStore::path()).isSymLink()) << "the link stays a link";
    // The new speed is read from the target and not through the link, which shows that the save
    // went to the file behind the link.
    EXPECT_EQ(nlohmann::json::parse(readAll(target).toStdString())["speed"], 3.0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Removing a link takes away the link and not its target, so the next save finds nothing at
    // the path and has to create a file.
    QFile::remove(PrefsStore::path());
    PrefsStore::save(p);
    // lstat() does not follow links; stat() would report a regular file here even if the path were
    // a link again.
    ASSERT_EQ(::lstat(QFile::encodeName(PrefsStore::path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrefsStoreTest, EachDamageKeepsItsOwnRegularCopyUpToAFew) {
    // The texts differ so that each kept copy shows which load made it. Five are one more than the
    // store keeps.
    const QByteArray damage[] = {"{1", "{2", "{3", "{4", "{5"};
    for (const QByteArray& d : damage) {
        writeFile(PrefsStore::path(), d);
        PrefsStore::load();  // replaced: the first language saves
    }
    // The newest copy has the plain name and older ones move up by a number. After five loads "{5"
    // is plain, "{4" to "{2" are .1 to .3, and "{1" has dropped off the end.
    const QString kept = PrefsStore::keptBadPath();
    EXPECT_EQ(readAll(kept), "{5");
    EXPECT_EQ(readAll(kept + ".1"), "{4");
    EXPECT_EQ(readAll(kept + ".2"), "{3");
    EXPECT_EQ(readAll(kept + ".3"), "{2");
    EXPECT_FALSE(QFile::exists(kept + ".4"));

    // Damage behind a link cannot be told from another program's file: the
    // file stays as it is and no copy of it, or link to it, is kept.
    TempDir dotfiles;
    const QString target = dotfiles.file("quorline.json");
    writeFile(target, "{6");
    QFile::remove(PrefsStore::path());
    ASSERT_TRUE(QFile::link(target, PrefsStore::path()));
    PrefsStore::load();
    // Still "{5": damage behind the link did not push the kept copies along by one.
    EXPECT_EQ(readAll(kept), "{5");
    EXPECT_FALSE(QFileInfo(kept).isSymLink());
    EXPECT_EQ(readAll(target), "{6");
    // The link gives way to a regular file with the new settings, so the target behind it no
    // longer takes part.
    EXPECT_FALSE(QFileInfo(PrefsStore::path()).isSymLink());
    EXPECT_TRUE(fileJson().is_object());
}

TEST_F(PrefsStoreTest, ARecordThatCannotBeEncodedLeavesTheFileAlone) {
    Prefs good;
    good.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
    PrefsStore::save(good);
    const QByteArray before = readAll(PrefsStore::path());
    Prefs bad = good;
    // JSON has no number for NaN, so this record cannot be encoded. The other fields equal those
    // of the saved record, which leaves this one as the only cause of the refusal.
    bad.panelOpacity = std::numeric_limits<double>::quiet_NaN();
    PrefsStore::save(bad);
    EXPECT_EQ(readAll(PrefsStore::path()), before);
}

TEST_F(PrefsStoreTest, AnUnreadableFileIsKeptBeforeItIsReplaced) {
    // An object cut short, valid JSON that is not an object, and white space alone. The last one
    // has bytes and is therefore kept, unlike a file of zero bytes.
    for (const QByteArray& original : {QByteArray("{\"speed\": 1.5,"), QByteArray("[1, 2, 3]"), QByteArray("  \n")}) {
        SCOPED_TRACE(original.toStdString());
        // The folder also holds the last good copy and the kept copy of the round before. With
        // them gone, the load has only the damaged text to go by.
        QDir(PrefsStore::dir()).removeRecursively();
        writeFile(PrefsStore::path(), original);
        // The log may already hold lines of earlier loads, so its size is noted and reading starts
        // from there.
        const qint64 logBefore = QFileInfo(Log::url()).size();
        Prefs p = PrefsStore::load();  // the defaults; the first language saves
        EXPECT_EQ(p.speed, 1.0);
        EXPECT_EQ(readAll(PrefsStore::keptBadPath()), original);
        EXPECT_TRUE(fileJson().is_object());
        QFile log(Log::url());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        log.seek(logBefore);
        const QString added = QString::fromUtf8(log.readAll());
        // One line break means one log line for the whole load, however many steps the recovery
        // took.
        EXPECT_EQ(added.count('\n'), 1) << added.toStdString();
        EXPECT_TRUE(added.contains("config.json.bad")) << added.toStdString();
        // Later saves replace a readable file without keeping anything new.
        PrefsStore::save(p);
        EXPECT_EQ(readAll(PrefsStore::keptBadPath()), original);
    }
}

// Zero bytes hold nothing to lose, so load() writes a new file and makes no kept copy.
TEST_F(PrefsStoreTest, AnEmptyFileIsReplacedWithoutKeepingIt) {
    writeFile(PrefsStore::path(), QByteArray());
    PrefsStore::load();
    EXPECT_TRUE(fileJson().is_object());
    EXPECT_FALSE(QFile::exists(PrefsStore::keptBadPath()));
}

// The subfolder makes the folder at the kept path non-empty, so a rename cannot replace it. The
// load then hands out the defaults in memory only, because the damaged file is the sole copy of
// its text and writing over it would lose it.
TEST_F(PrefsStoreTest, AnUnreadableFileThatCannotBeKeptIsNotReplaced) {
    const QByteArray original("not json at all");
    writeFile(PrefsStore::path(), original);
    // A folder in the way of the kept copy makes keeping it fail.
    ASSERT_TRUE(QDir().mkpath(PrefsStore::keptBadPath() + "/occupied"));
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.speed, 1.0);
    EXPECT_EQ(readAll(PrefsStore::path()), original);
}

TEST_F(PrefsStoreTest, ADamagedFileIsReadFromTheLastGoodCopy) {
    // The fields differ from the defaults, so a load that fell back to the defaults could not
    // compare equal to this record.
    Prefs agreed;
    agreed.languages = {{"ko-KR", Provider::apple, "ko.voice"}, {"en-GB", Provider::kokoro, "bf_emma"}};
    agreed.acceptedTermsVersion = "3";
    agreed.onboardingDone = true;
    agreed.speed = 1.5;
    agreed.vocabularyEntries = {{"Quorline", "", ""}};
    PrefsStore::save(agreed);
    struct stat st {};
    // The last good copy holds the same settings as the file itself and therefore needs the same
    // mode, read and write for the owner alone.
    ASSERT_EQ(::stat(QFile::encodeName(PrefsStore::lastGoodPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Text cut short, bytes that are not JSON, and an empty file. All three end at the last good
    // copy that the save above left.
    for (const QByteArray& damage :
         {QByteArray("{\"speed\": 1.5, \"langu"), QByteArray("\x01\x02garbage"), QByteArray()}) {
        SCOPED_TRACE(damage.toStdString());
        // The copy kept in the round before is removed, so what is read from that path below can
        // only come from this round.
        QFile::remove(PrefsStore::keptBadPath());
        writeFile(PrefsStore::path(), damage);
        const Prefs p = PrefsStore::load();
        EXPECT_EQ(p, agreed);
        // The damage is kept aside and the file holds the settings again.
        EXPECT_EQ(readAll(PrefsStore::keptBadPath()), damage);
        EXPECT_EQ(fileJson()["acceptedTermsVersion"], "3");
    }
    // Nothing was lost in these rounds, so there is nothing to tell the user.
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(PrefsStoreTest, ADamagedFileWithoutAGoodCopyIsToldOnce) {
    writeFile(PrefsStore::path(), "{\"speed\": 1.5,");
    EXPECT_EQ(PrefsStore::load().speed, 1.0);
    writeFile(PrefsStore::path(), "{\"speed\": 1.5,");
    // The first load wrote a new file and with it a last good copy. Were that copy still there,
    // the second load would read it and have no loss to tell, and the test would not show that a
    // second loss stays quiet.
    QFile::remove(PrefsStore::lastGoodPath());
    PrefsStore::load();
    const QStringList shown = notices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(PrefsStore::keptBadPath())) << shown[0].toStdString();
}

TEST_F(PrefsStoreTest, AnOversizedFileIsNotReadAndKeptAside) {
    Prefs good;
    good.speed = 0.7;
    good.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
    PrefsStore::save(good);
    // A valid settings object far over the bound.
    QByteArray huge = "{\"speed\": 1.5, \"replacements\": \"";
    // The text parses, so only its size can turn it away. Reading it would give a speed of 1.5
    // below, where the last good copy gives 0.7.
    huge += QByteArray(PrefsStore::maxFileBytes + 1024, 'a');
    huge += "\"}";
    writeFile(PrefsStore::path(), huge);
    EXPECT_EQ(PrefsStore::load().speed, 0.7);
    // The size equals that of the whole text, so the oversized file is kept complete and not cut
    // at the bound.
    EXPECT_EQ(QFileInfo(PrefsStore::keptBadPath()).size(), huge.size());
    EXPECT_LT(QFileInfo(PrefsStore::path()).size(), 4096);
}

TEST_F(PrefsStoreTest, OneBadReadingLanguageCostsOnlyItselfAndTheFileIsKept) {
    writeSettings(R"("speed": 1.5, "languages": [{"code": "ko-KR", "provider": "apple", "voice": "ko.voice"},
                     {"code": 5}, {"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"}])");
    // Taken before the load, since the file is later replaced by one without the entry whose code
    // is a number.
    const QByteArray original = readAll(PrefsStore::path());
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.languages, (std::vector<LanguagePref>{{"ko-KR", Provider::apple, "ko.voice"},
                                                      {"en-GB", Provider::kokoro, "bf_emma"}}));
    p.speed = 2.0;
    PrefsStore::save(p);
    // The save writes just the two readable entries, so the kept copy is the one place where the
    // dropped entry can still be found.
    EXPECT_EQ(readAll(PrefsStore::keptBadPath()), original);
    EXPECT_EQ(fileJson()["languages"].size(), 2u);
}

TEST_F(PrefsStoreTest, TheFolderIsPrivate) {
    PrefsStore::save(Prefs());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PrefsStore::dir()).constData(), &st), 0);
    // A folder needs the execute bit to be entered, so the private mode is 0700 here and not 0600
    // as for the files.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PrefsStoreTest, AFailedSaveIsToldOnceAndWrittenLater) {
    // A file where the folder belongs makes every write fail, also as root.
    writeFile(PrefsStore::dir(), "in the way");
    Prefs p;
    p.speed = 1.5;
    PrefsStore::save(p);
    p.speed = 2.0;
    PrefsStore::save(p);
    // A save that fails on the disk leaves its record pending; the retry below depends on that.
    EXPECT_TRUE(PrefsStore::hasUnsavedChanges());
    const QStringList shown = notices();
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    ASSERT_TRUE(QFile::remove(PrefsStore::dir()));
    // The retry writes the latest record without another change.
    QDeadlineTimer deadline(60000);
    // The retry runs from the event loop, so events must be processed for it to happen. The
    // deadline of 60000 milliseconds ends the loop if the retry never succeeds.
    while (PrefsStore::hasUnsavedChanges() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_FALSE(PrefsStore::hasUnsavedChanges());
    // The pending record is the one from the second save, 2.0, and not the 1.5 of the first
    // failure.
    EXPECT_EQ(fileJson()["speed"], 2.0);

    // The next change retries at once.
    ASSERT_TRUE(QDir(PrefsStore::dir()).removeRecursively());
    writeFile(PrefsStore::dir(), "in the way");
    PrefsStore::save(p);
    ASSERT_TRUE(QFile::remove(PrefsStore::dir()));
    p.speed = 0.7;
    PrefsStore::save(p);
    // No events are processed after this save, so the write happened inside save() itself and not
    // through the delayed retry.
    EXPECT_FALSE(PrefsStore::hasUnsavedChanges());
    EXPECT_EQ(fileJson()["speed"], 0.7);
    EXPECT_EQ(notices().size(), 1);
}

TEST_F(PrefsStoreTest, AFileThatLoadsCleanlyBecomesTheCopyAtStart) {
    // Written by hand or by a build that kept no copy: nothing saves at this load.
    const QByteArray good = "{" + QByteArray(kEnglish) + R"(, "acceptedTermsVersion": "3", "speed": 1.5})";
    for (const QByteArray& damage : {QByteArray(R"({"acceptedTermsVersion": "3", "langu)"), QByteArray("[1, 2, 3]")}) {
        SCOPED_TRACE(damage.toStdString());
        // Without its folder the store has no last good copy, so the one found below was made by
        // this round's load.
        QDir(PrefsStore::dir()).removeRecursively();
        writeFile(PrefsStore::path(), good);
        EXPECT_EQ(PrefsStore::load().speed, 1.5);
        // The bytes match exactly, so the copy is the file's own text and not the record encoded
        // anew.
        EXPECT_EQ(readAll(PrefsStore::lastGoodPath()), good);
        writeFile(PrefsStore::path(), damage);
        const Prefs p = PrefsStore::load();
        EXPECT_EQ(p.acceptedTermsVersion, "3");
        EXPECT_EQ(p.speed, 1.5);
        EXPECT_EQ(readAll(PrefsStore::keptBadPath()), damage);
    }
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(PrefsStoreTest, DamageToBothTheFileAndItsCopyIsTold) {
    struct Case {
        const char* name;
        QByteArray file, copy;
        bool kept;  // the damaged file is kept aside
    };
    // A copy counts as good only if it holds a settings object: "null" is valid JSON but is
    // refused like cut text. The empty file is not kept aside, yet the loss is still told because
    // its copy is damaged too.
    const Case cases[] = {
        {"both cut short", R"({"speed": 1.5, "lang)", R"({"speed": 1.)", true},
        {"both JSON but not settings", "[1, 2]", "null", true},
        {"an empty file and a copy cut short", "", R"({"spe)", false},
        {"a file cut short and an empty copy", R"({"spe)", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(PrefsStore::dir()).removeRecursively();
        // Unsaved state and told notices would carry over from the round before; a new session
        // lets this round's notice appear again.
        newSession();
        writeFile(PrefsStore::path(), c.file);
        writeFile(PrefsStore::lastGoodPath(), c.copy);
        EXPECT_EQ(PrefsStore::load().acceptedTermsVersion, "");
        const QStringList shown = notices();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith("Your settings could not be read")) << shown[0].toStdString();
        // The notice may name the kept file only when there is one, so both checks hang on the
        // same flag.
        EXPECT_EQ(shown[0].contains(PrefsStore::keptBadPath()), c.kept) << shown[0].toStdString();
        EXPECT_EQ(QFile::exists(PrefsStore::keptBadPath()), c.kept);
        EXPECT_TRUE(fileJson().is_object());
    }
}

TEST_F(PrefsStoreTest, ARecordTheReaderWouldRefuseIsNotWrittenAndTold) {
    Prefs good;
    good.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
    good.acceptedTermsVersion = "3";
    ASSERT_TRUE(PrefsStore::save(good));
    const QByteArray before = readAll(PrefsStore::path());
    // A vocabulary that is valid, only too large for a start to read back.
    Prefs large = good;
    // In compact JSON an entry takes about 80 bytes: 40 letters, a term of up to 9, the language,
    // and the key names and punctuation. 70000 entries come to more than 5 million bytes.
    for (int i = 0; i < 70000; ++i)
        large.vocabularyEntries.push_back({QStringLiteral("term%1").arg(i), QString(40, u's'), QStringLiteral("en")});
    ASSERT_GT(large.encode()->size(), PrefsStore::maxFileBytes);
    EXPECT_FALSE(PrefsStore::save(large));
    EXPECT_FALSE(PrefsStore::save(large));
    // A refused record is not left pending as after a failed write, since the same record would be
    // refused again at any retry.
    EXPECT_FALSE(PrefsStore::hasUnsavedChanges());
    EXPECT_EQ(readAll(PrefsStore::path()), before);
    EXPECT_EQ(readAll(PrefsStore::lastGoodPath()), before);
    EXPECT_EQ(PrefsStore::load(), good);
    const QStringList shown = notices();
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown[0].contains("4 MB")) << shown[0].toStdString();
    // A smaller change still saves.
    good.speed = 2.0;
    EXPECT_TRUE(PrefsStore::save(good));
    EXPECT_EQ(PrefsStore::load().speed, 2.0);
}

TEST_F(PrefsStoreTest, ALinkToAnotherProgramsFileLeavesItUntouched) {
    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"another program's JSON", R"({"name": "notes", "version": 2})"},
        {"a text file", "export PATH=\"$HOME/bin:$PATH\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(PrefsStore::dir()).removeRecursively();
        newSession();
        Prefs earlier;
        earlier.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
        earlier.acceptedTermsVersion = "3";
        PrefsStore::save(earlier);  // its last good copy stands in for the link
        TempDir elsewhere;
        const QString target = elsewhere.file("other.conf");
        writeFile(target, c.text);
        // Mode 0644 differs from the 0600 that the store gives its own files, so a write or a mode
        // change through the link would show up below.
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // Only the settings file goes. The last good copy stays in the folder, and the load takes
        // the terms version "3" from it.
        ASSERT_TRUE(QFile::remove(PrefsStore::path()));
        ASSERT_TRUE(QFile::link(target, PrefsStore::path()));

        Prefs p = PrefsStore::load();
        EXPECT_EQ(p.acceptedTermsVersion, "3");
        p.speed = 1.5;
        PrefsStore::save(p);
        // The second save repeats the situation after the link has been dealt with: it must not
        // reach the target or add a second notice.
        PrefsStore::save(p);
        EXPECT_EQ(readAll(target), c.text);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_FALSE(QFileInfo(PrefsStore::path()).isSymLink());
        EXPECT_EQ(fileJson()["speed"], 1.5);
        // The other program's file is still in its place, so there is no damaged text to set
        // aside.
        EXPECT_FALSE(QFile::exists(PrefsStore::keptBadPath()));
        const QStringList shown = notices();
        ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
        EXPECT_TRUE(shown[0].contains(target)) << shown[0].toStdString();
    }
    // A link to an empty file, as to a new one, is written through.
    TempDir dotfiles;
    const QString empty = dotfiles.file("quorline.json");
    writeFile(empty, QByteArray());
    QFile::remove(PrefsStore::path());
    ASSERT_TRUE(QFile::link(empty, PrefsStore::path()));
    PrefsStore::save(Prefs());
    EXPECT_TRUE(QFileInfo(PrefsStore::path()).isSymLink());
    // With exceptions switched off, text that does not parse gives a discarded value, for which
    // is_object() is false, so the check fails without throwing.
    EXPECT_TRUE(nlohmann::json::parse(readAll(empty).toStdString(), nullptr, false).is_object());
}

// A kill between a write's temporary file and its rename leaves the file
// behind: the next start removes such leftovers, but not a write another
// process may still be making.
TEST_F(PrefsStoreTest, TemporaryFilesOfWritesCutShortAreSweptAtTheStart) {
    const QString folder = PrefsStore::dir();
    // A temporary name is a dot, the name of the file being written and six more characters. The
    // settings file and its last good copy are both swept.
    const QString stale = folder + "/.config.json.Ab12Cd", staleCopy = folder + "/.config.json.last-good.Zz99Yy";
    const QString fresh = folder + "/.config.json.Qq77Rr", other = folder + "/.other.json.Ab12Cd";
    for (const QString& f : {stale, staleCopy, fresh, other}) writeFile(f, "{\"unfinished\": ");
    // The foreign leftover is made old as well, so only its name can save it, while the fresh one
    // keeps its current time and is saved by its age.
    for (const QString& f : {stale, staleCopy, other}) {
        // setFileTime() works only on an open file. One hour back is old enough to count as left
        // behind.
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    (void)PrefsStore::load();
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(QFile::exists(staleCopy));
    EXPECT_TRUE(QFile::exists(fresh)) << "a write that may be under way was removed";
    EXPECT_TRUE(QFile::exists(other)) << "another file's leftover is not the settings' own";
}

TEST_F(PrefsStoreTest, AFolderAtTheSettingsFileIsToldAndTheChangesAreKeptWhereTheNextStartReadsThem) {
    // The subfolder keeps the folder from being empty, so it cannot simply be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(PrefsStore::path() + "/occupied"));
    Prefs p = PrefsStore::load();
    p.speed = 1.5;
    p.onboardingDone = true;
    EXPECT_TRUE(PrefsStore::save(p));
    const QStringList shown = notices();
    ASSERT_EQ(shown.filter(PrefsStore::keptElsewherePath()).size(), 1) << shown.join("|").toStdString();
    // The space after the path ends the match there, so a longer path that merely begins with the
    // same text does not satisfy it.
    EXPECT_TRUE(shown.filter(PrefsStore::keptElsewherePath())[0].contains(PrefsStore::path() + " "));
    const auto kept = nlohmann::json::parse(readAll(PrefsStore::keptElsewherePath()).toStdString(), nullptr, false);
    EXPECT_EQ(kept["speed"], 1.5);

    // The next start reads them, and is told again.
    newSession();
    const Prefs again = PrefsStore::load();
    EXPECT_EQ(again.speed, 1.5);
    EXPECT_TRUE(again.onboardingDone);
    EXPECT_EQ(notices().filter(PrefsStore::keptElsewherePath()).size(), 1);

    // With the folder moved away they are saved in their file again.
    ASSERT_TRUE(QDir(PrefsStore::path()).removeRecursively());
    EXPECT_TRUE(PrefsStore::save(again));
    EXPECT_EQ(fileJson()["speed"], 1.5);
    EXPECT_FALSE(QFile::exists(PrefsStore::keptElsewherePath()));
}
