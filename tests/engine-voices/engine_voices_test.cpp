// The engine's voices through the real engine and its voice helpers: the
// Kokoro model and the backup voices, which synthesiser speaks each language, the words files, the loudness, a helper
// that dies, and how well a recogniser understands the English voices.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <map>
#include <memory>

#include "Level.h"
#include "core/Constants.h"
#include "engine-voices/EverydaySentences.h"
#include "engine-voices/Recognizer.h"
#include "engine/EngineTestSupport.h"
#include "platform/audio/AudioFile.h"
#include "support/KokoroModel.h"
#include "synthesis/TTSClient.h"

using namespace enginetest;

namespace {

constexpr double kTargetRms = 3000.0;

struct Spoken {
    PCMBuffer audio;
    std::vector<nlohmann::json> words;
    double seconds() const { return audio.frameLength() / audio.sampleRate(); }
};

std::optional<Spoken> speak(const QString& text, const QString& voice) {
    const auto r = TTSClient::synthesize(text, voice);
    if (!r) return std::nullopt;
    auto audio = AudioFile::read(r->audioFile);
    if (!audio || audio->frameLength() == 0) return std::nullopt;
    return Spoken{*audio, r->words};
}

std::vector<int16_t> pcm16(const PCMBuffer& b) {
    std::vector<int16_t> out;
    for (const float f : b.channelSamples(0))
        out.push_back(static_cast<int16_t>(std::clamp(f * 32768.0f, -32768.0f, 32767.0f)));
    return out;
}

// Where scripts/setup put the neural voice (the engine's own default folder).
bool neuralInstalled() {
    const QString home = qEnvironmentVariableIsSet("QUORLINE_PIPER_HOME") ? qEnvironmentVariable("QUORLINE_PIPER_HOME")
                                                                          : QStringLiteral("/opt/quorline/piper");
    return QFileInfo::exists(home + "/voices/en_US-joe-medium.onnx");
}

double decibels(double rms) { return 20 * std::log10(rms / kTargetRms); }

// The words a reader sees: runs of non-space characters holding a letter, a
// mark or a digit, without the punctuation around them.
QStringList writtenWords(const QString& text) {
    QStringList out;
    static const QRegularExpression edges(QStringLiteral("^[^\\p{L}\\p{M}\\p{N}]+|[^\\p{L}\\p{M}\\p{N}]+$"));
    for (QString w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        w.remove(edges);
        if (!w.isEmpty()) out << w;
    }
    return out;
}

void expectWordsCoverTheText(const QString& text, const Spoken& s) {
    QStringList heard;
    for (const auto& w : s.words) heard << QString::fromStdString(w.value("t", std::string()));
    EXPECT_EQ(heard, writtenWords(text));
    double lastStart = -1, lastEnd = 0;
    for (const auto& w : s.words) {
        const double start = w.value("s", -1.0), end = w.value("e", -1.0);
        EXPECT_GT(start, lastStart) << w.dump();
        EXPECT_GE(start, lastEnd - 1e-9) << w.dump();
        EXPECT_GT(end, start) << w.dump();
        EXPECT_LE(end, s.seconds() + 0.01) << w.dump();
        lastStart = start;
        lastEnd = end;
    }
}

// Word times taken from the voice's own sound lengths: nearly every word's
// span holds sound (a span shifted into the pauses between sentences would not).
void expectWordsOnSound(const Spoken& s) {
    const std::vector<int16_t> pcm = pcm16(s.audio);
    const double rate = s.audio.sampleRate();
    int voiced = 0;
    for (const auto& w : s.words) {
        const size_t a = size_t(std::max(0.0, w.value("s", 0.0)) * rate);
        const size_t b = std::min(pcm.size(), size_t(w.value("e", 0.0) * rate));
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
        if (b > a && std::sqrt(sum / double(b - a)) > 300) ++voiced;
    }
    EXPECT_GE(voiced, int(s.words.size() * 0.95)) << voiced << " of " << s.words.size() << " words on sound";
}

// Who spoke the last request, from the engine's log line
// "spoke N characters with ID (FAMILY/VOICE): ...".
QString lastSpeaker() {
    QFile log(RunningEngine::dir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
    static const QRegularExpression spoke(QStringLiteral("spoke \\d+ characters with \\S+ \\(([^)]+)\\)"));
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (const auto m = spoke.match(*it); m.hasMatch()) return m.captured(1);
    return {};
}

std::vector<int> childPids(int parent, const QString& name) {
    std::vector<int> out;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype close = line.lastIndexOf(')');
        const QString comm = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QStringList rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1].toInt() == parent && name.startsWith(comm)) out.push_back(pid);
    }
    return out;
}

// Alive and not a zombie waiting for its parent.
bool isRunning(int pid) {
    QFile stat("/proc/" + QString::number(pid) + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The children of `parent` whose command line runs `script`.
std::vector<int> childrenRunning(int parent, const QString& script) {
    std::vector<int> out;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric || !isRunning(pid)) continue;
        QFile stat("/proc/" + entry + "/stat"), cmdline("/proc/" + entry + "/cmdline");
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const QStringList rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != parent) continue;
        for (const QByteArray& arg : cmdline.readAll().split('\0'))
            if (QFileInfo(QString::fromLocal8Bit(arg)).fileName() == script) out.push_back(pid);
    }
    return out;
}

// The shared libraries a process has mapped whose path holds `part`.
QStringList mappedLibraries(int pid, const QString& part) {
    QStringList out;
    QFile maps("/proc/" + QString::number(pid) + "/maps");
    if (!maps.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(maps.readAll()).split('\n')) {
        const QString path = line.section(' ', -1);
        if (path.contains(part) && path.contains(".so") && !out.contains(path)) out << path;
    }
    return out;
}

// An engine started with these variables set (and unset again after).
std::unique_ptr<RunningEngine> engineWith(const std::vector<std::pair<const char*, QString>>& env) {
    for (const auto& [name, value] : env) qputenv(name, value.toLocal8Bit());
    auto engine = std::make_unique<RunningEngine>(QStringLiteral("300"));
    for (const auto& [name, value] : env) qunsetenv(name);
    return engine;
}

using Render = std::function<std::optional<std::vector<float>>(const QString&)>;

// The share of the everyday sentences' words the recogniser gets wrong.
double errorRate(Recognizer& recognizer, const Render& render) {
    int errors = 0, words = 0;
    for (const QString& s : everydaySentences()) {
        const auto samples = render(s);
        if (!samples) return 1.0;
        errors += wordErrors(s, recognizer.decode(*samples));
        words += static_cast<int>(writtenWords(s).size());
    }
    return static_cast<double>(errors) / words;
}

Render engineVoice(const std::string& voice) {
    return [voice](const QString& text) -> std::optional<std::vector<float>> {
        const auto r = TTSClient::synthesize(text, QString::fromStdString(voice));
        if (!r) return std::nullopt;
        return AudioFile::readMono(r->audioFile, 16000);
    };
}

// A vocabulary term's spoken form, as the settings push sends it (the term
// in any case, whole words only), is what the recogniser hears in `voices`.
void expectSpokenFormHeard(const std::vector<const char*>& voices, const char* speakerFamily) {
    Recognizer recognizer;
    ASSERT_TRUE(recognizer.ready());
    const QString text = "I would like a Rex with my lunch.";
    auto heard = [&](const char* voice) {
        const auto samples = engineVoice(voice)(text);
        return samples ? recognizer.decode(*samples) : QString();
    };
    auto put = [](const nlohmann::json& entries) {
        return http(home().port, "PUT", "/settings", nlohmann::json{{"pronunciations", entries}}.dump()).status;
    };
    ASSERT_EQ(put(nlohmann::json::array({{{"term", "rex"}, {"say", "banana"}, {"lang", "en"}}})), 200);
    for (const char* voice : voices) {
        const QString words = heard(voice);
        std::printf("%s heard: %s\n", voice, qPrintable(words));
        EXPECT_TRUE(lastSpeaker().startsWith(speakerFamily)) << voice << ": " << lastSpeaker().toStdString();
        EXPECT_TRUE(words.split(' ').contains("banana")) << voice << ": " << words.toStdString();
        EXPECT_FALSE(words.split(' ').contains("rex")) << voice << ": " << words.toStdString();
    }
    ASSERT_EQ(put(nlohmann::json::array()), 200);
    EXPECT_FALSE(heard(voices.front()).split(' ').contains("banana"));
}

// The tests of the backup voices: the festival, flite and espeak-ng voices
// that speak the Kokoro ids where the model is absent.
class EngineVoices : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = engineWith({{"QUORLINE_KOKORO_HOME", home().root + "/no-kokoro"}}); }
    static void TearDownTestSuite() { engine_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(engine_->started);
        ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
    }
    static std::unique_ptr<RunningEngine> engine_;
};
std::unique_ptr<RunningEngine> EngineVoices::engine_;

}  // namespace

TEST_F(EngineVoices, EachLanguageIsSpokenByItsVoiceWithItsWordsInOrderAtOneLoudness) {
    QString longText;
    for (int i = 0; i < 24; ++i)
        longText += QStringLiteral("Sentence %1 tells the reader a little more of the story. ").arg(i + 1);
    struct Case {
        const char* voice;
        QString text;
        const char* speaker;
    };
    std::vector<Case> cases = {
        {"af_heart",
         QString::fromUtf8("The quick brown fox jumps over the lazy dog, \u201ctwice\u201d \u2014 42 times."),
         "festival/cmu_us_slt_arctic_hts"},
        {"bf_emma", QString::fromUtf8("Hello there, my friend\u2019s caf\u00e9 is open (until nine)."),
         "festival/cmu_us_slt_arctic_hts"},
        {"am_adam", "Please read the next chapter before Monday.", "flite/cmu_us_rms"},
        {"bm_daniel", "A well-known story, told again by a British id.", "flite/cmu_us_rms"},
        {"st_en_M3", "Supertonic's men speak English as well.", "flite/cmu_us_rms"},
        {"st_en_F1", "Supertonic's English ids are spoken here too.", "festival/cmu_us_slt_arctic_hts"},
        // The English ids' other voices.
        {"bf_lily", "A second woman's voice reads this line.", "flite/cmu_us_slt"},
        {"bm_fable", "A second man's voice reads this line.", "flite/cmu_us_kal16"},
        {"am_eric", "And a third one, from festival's diphones.", "festival/kal_diphone"},
        {"if_sara", QString::fromUtf8("La citt\u00e0 \u00e8 bella, perch\u00e9 no? Per\u00f2 oggi piove."),
         "festival/lp_diphone"},
        {"im_nicola", QString::fromUtf8("Buongiorno a tutti, l\u2019acqua \u00e8 fresca."), "festival/pc_diphone"},
        // Nukta letters (precomposed and combining) and the danda.
        {"hf_alpha", QString::fromUtf8("नमस्ते दोस्तों, आज मौसम बहुत अच्छा है। ज़रूरी काम क़लम से करो।"),
         "festival/hindi_NSK_diphone"},
        {"hm_psi", "Hindi ids given Latin text", "espeak/hi+m2"},
        {"ef_dora", QString::fromUtf8("\u00bfD\u00f3nde est\u00e1 la biblioteca municipal de la ciudad?"),
         "espeak/es+f1"},
        // Longer than one utterance of festival's: spoken in pieces, one words file.
        {"af_heart", longText.trimmed(), "festival/cmu_us_slt_arctic_hts"},
    };
    if (neuralInstalled()) {
        // Numbers, titles and quotes are spoken as several sounds or none: the
        // words still come out one for each written word, in order.
        cases.push_back(
            {"am_joe", QString::fromUtf8("Dr. Smith read \u201cchapter 12\u201d \u2014 twice! Then 1,500 people left."),
             "neural/en_US-joe-medium"});
        cases.push_back({"am_joe", longText.trimmed(), "neural/en_US-joe-medium"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.voice) + ": " + c.text.left(60).toStdString());
        const auto spoken = speak(c.text, c.voice);
        ASSERT_TRUE(spoken);
        EXPECT_EQ(lastSpeaker().toStdString(), c.speaker);
        expectWordsCoverTheText(c.text, *spoken);
        if (std::string_view(c.speaker).starts_with("neural/")) expectWordsOnSound(*spoken);
        const double level = speechRms(pcm16(spoken->audio), static_cast<int>(spoken->audio.sampleRate()));
        EXPECT_LT(std::abs(decibels(level)), 2.5) << "speech level " << level;
    }
}

TEST_F(EngineVoices, AHelperThatDiesIsStartedAgainForTheNextSentence) {
    ASSERT_TRUE(speak("First sentence.", "af_heart"));
    const auto before = childPids(static_cast<int>(engine_->proc.processId()), "quorline-festival");
    ASSERT_FALSE(before.empty());
    for (const int pid : before) ::kill(pid, SIGKILL);
    ASSERT_TRUE(RunningEngine::waitUntil(
        [&] { return std::none_of(before.begin(), before.end(), [](int pid) { return isRunning(pid); }); }, 10));

    const QString text = "The reading goes on after the crash.";
    const auto spoken = speak(text, "af_heart");
    ASSERT_TRUE(spoken);
    EXPECT_EQ(lastSpeaker().toStdString(), "festival/cmu_us_slt_arctic_hts");
    expectWordsCoverTheText(text, *spoken);
    const auto after = childPids(static_cast<int>(engine_->proc.processId()), "quorline-festival");
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](int pid) {
        return isRunning(pid) && std::find(before.begin(), before.end(), pid) == before.end();
    }));
}

// A voice helper that has spoken nothing for its idle time ends (an engine
// left running after Quit holds no voice in memory); the next request starts
// it again and is spoken by it.
// The Kokoro model, which takes seconds to load, stays loaded all the while.
TEST(EngineHelpers, AnIdleHelperEndsAndTheNextRequestStartsItAgain) {
    auto engine = engineWith({{"QUORLINE_HELPER_IDLE_TIMEOUT", "2"}, {"QUORLINE_KOKORO_SLOW_RTF", "1000"}});
    ASSERT_TRUE(engine->started);
    ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
    const int pid = static_cast<int>(engine->proc.processId());
    std::vector<int> model;
    if (kokoroInstalled()) {
        ASSERT_TRUE(speak("One in the model's voice.", "af_heart"));
        EXPECT_EQ(lastSpeaker().toStdString(), "kokoro/af_heart");
        model = childrenRunning(pid, "kokoro_helper.py");
        EXPECT_EQ(model.size(), 1u);
    }
    // A Supertonic English id: spoken by festival whether the model is there or not.
    ASSERT_TRUE(speak("First sentence.", "st_en_F1"));
    EXPECT_EQ(lastSpeaker().toStdString(), "festival/cmu_us_slt_arctic_hts");
    const auto first = childPids(pid, "quorline-festival");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(RunningEngine::waitUntil(
        [&] { return std::none_of(first.begin(), first.end(), [](int p) { return isRunning(p); }); }, 30))
        << "the idle helper kept running";
    if (kokoroInstalled()) {
        EXPECT_EQ(childrenRunning(pid, "kokoro_helper.py"), model) << "the model was let go";
    }

    const QString text = "The reading goes on after a pause.";
    const auto spoken = speak(text, "st_en_F1");
    ASSERT_TRUE(spoken);
    EXPECT_EQ(lastSpeaker().toStdString(), "festival/cmu_us_slt_arctic_hts");
    expectWordsCoverTheText(text, *spoken);
    const auto again = childPids(pid, "quorline-festival");
    EXPECT_TRUE(std::any_of(again.begin(), again.end(), [](int p) { return isRunning(p); }));
}

// piper and onnxruntime (GPL and otherwise) run only in the neural voice's
// own helper program: the engine's process never maps them.
TEST_F(EngineVoices, TheNeuralVoiceRunsInAHelperOfItsOwnAndNeverInTheEngine) {
    if (!neuralInstalled()) GTEST_SKIP() << "the neural voice is not installed";
    const int engine = static_cast<int>(engine_->proc.processId());
    const QString text = "The neural voice speaks from a program of its own.";
    const auto spoken = speak(text, "am_joe");
    ASSERT_TRUE(spoken);
    EXPECT_EQ(lastSpeaker().toStdString(), "neural/en_US-joe-medium");
    expectWordsCoverTheText(text, *spoken);
    const auto helpers = childrenRunning(engine, "neural_helper.py");
    ASSERT_EQ(helpers.size(), 1u);
    for (const char* library : {"onnxruntime", "piper"}) {
        EXPECT_EQ(mappedLibraries(engine, library), QStringList()) << library;
        EXPECT_FALSE(mappedLibraries(helpers[0], library).isEmpty()) << library;
    }
    // The helper is kept: the next request is spoken by the same process.
    ASSERT_TRUE(speak("And it stays ready for the next one.", "am_joe"));
    EXPECT_EQ(childrenRunning(engine, "neural_helper.py"), helpers);
}

TEST_F(EngineVoices, AKilledNeuralHelperIsStartedAgainForTheNextRequest) {
    if (!neuralInstalled()) GTEST_SKIP() << "the neural voice is not installed";
    const int engine = static_cast<int>(engine_->proc.processId());
    ASSERT_TRUE(speak("First sentence.", "am_joe"));
    const auto before = childrenRunning(engine, "neural_helper.py");
    ASSERT_EQ(before.size(), 1u);
    ::kill(before[0], SIGKILL);
    ASSERT_TRUE(RunningEngine::waitUntil([&] { return !isRunning(before[0]); }, 10));

    const QString text = "The reading goes on after the crash.";
    const auto spoken = speak(text, "am_joe");
    ASSERT_TRUE(spoken);
    EXPECT_EQ(lastSpeaker().toStdString(), "neural/en_US-joe-medium");
    expectWordsCoverTheText(text, *spoken);
    expectWordsOnSound(*spoken);
    const auto after = childrenRunning(engine, "neural_helper.py");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

TEST_F(EngineVoices, TheEnglishVoicesAreUnderstoodWhereEspeakIsNot) {
    Recognizer recognizer;
    ASSERT_TRUE(recognizer.ready());
    auto errorRate = [&](const Render& render) { return ::errorRate(recognizer, render); };

    const double espeak = errorRate(espeakEnglish);
    std::printf("word errors: espeak-ng en-us %.1f%%\n", espeak * 100);
    std::vector<const char*> voices = {"af_heart", "am_adam"};
    if (neuralInstalled()) voices.push_back("am_joe");
    for (const char* voice : voices) {
        const double rate = errorRate(engineVoice(voice));
        std::printf("word errors: %s (%s) %.1f%%\n", voice, lastSpeaker().toStdString().c_str(), rate * 100);
        EXPECT_LT(rate, 0.15) << voice;
        EXPECT_LT(rate * 2, espeak) << voice;
    }

    // Every English id, by the voice the language list says speaks it: ids
    // that share a voice share its rendering, so one id stands for them all.
    const auto reply = http(home().port, "GET", "/languages");
    ASSERT_EQ(reply.status, 200);
    const auto list = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(list.contains("languages"));
    std::map<std::string, std::string> idOfVoice;
    int englishIds = 0;
    for (const auto& language : list["languages"]) {
        if (language.value("code", std::string()).rfind("en-", 0) != 0) continue;
        for (const auto& v : language["voices"]) {
            ++englishIds;
            const std::string spokenBy = v.value("spoken_by", std::string());
            EXPECT_FALSE(spokenBy.empty()) << v.dump();
            // "festival slt (why the model does not speak)" is festival slt too.
            idOfVoice.emplace(spokenBy.substr(0, spokenBy.find(" (")), v.value("id", std::string()));
        }
    }
    EXPECT_GE(englishIds, 38);
    EXPECT_GE(idOfVoice.size(), 5u) << "English ids over too few voices";
    for (const auto& [spokenBy, id] : idOfVoice) {
        const double rate = errorRate(engineVoice(id));
        std::printf("word errors: %s (%s, %s) %.1f%%\n", id.c_str(), spokenBy.c_str(),
                    lastSpeaker().toStdString().c_str(), rate * 100);
        EXPECT_LE(rate, 0.15) << id << " (" << spokenBy << ")";
        EXPECT_FALSE(lastSpeaker().startsWith("espeak/")) << id;
    }
}

TEST_F(EngineVoices, AVocabularySpokenFormIsHeardInTheEngineVoices) {
    expectSpokenFormHeard({"af_heart", "am_adam", "bm_george"}, "f");  // festival's and flite's
}

// The neural voice's folder: missing, it leaves its id out of the list; with
// a model that does not load, its id is still spoken, by its backup.
TEST(EngineNeural, WithoutItsFolderItsIdIsNotListedAndAModelThatDoesNotLoadFallsBack) {
    const QString broken = home().root + "/piper-broken";
    QDir().mkpath(broken + "/voices");
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import sys; print('python%d.%d' % sys.version_info[:2])"});
    ASSERT_TRUE(python.waitForFinished(10000));
    QDir().mkpath(broken + "/venv/lib/" + QString::fromUtf8(python.readAllStandardOutput()).trimmed() +
                  "/site-packages");
    for (const char* name : {"en_US-joe-medium.onnx", "en_US-joe-medium.onnx.json"}) {
        QFile f(broken + "/voices/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a model");
    }
    struct Case {
        QString folder;
        bool listed;
    };
    for (const Case& c : {Case{home().root + "/piper-missing", false}, Case{broken, true}}) {
        SCOPED_TRACE(c.folder.toStdString());
        qputenv("QUORLINE_PIPER_HOME", c.folder.toLocal8Bit());
        RunningEngine engine;
        qunsetenv("QUORLINE_PIPER_HOME");
        ASSERT_TRUE(engine.started);
        ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
        const EngineReply langs = http(home().port, "GET", "/languages");
        ASSERT_EQ(langs.status, 200);
        EXPECT_EQ(langs.body.find("\"am_joe\"") != std::string::npos, c.listed) << langs.body.substr(0, 200);
        if (!c.listed) continue;
        const QString text = QStringLiteral("Please read the next chapter before Monday.");
        const auto spoken = speak(text, QStringLiteral("am_joe"));
        ASSERT_TRUE(spoken);
        EXPECT_EQ(lastSpeaker().toStdString(), "flite/cmu_us_rms");
        expectWordsCoverTheText(text, *spoken);
    }
}

TEST(EngineSetup, AVoiceThatCannotSpeakIsNamedInTheFailureLine) {
    // The engine folder without its festival helper.
    const QDir engine = QFileInfo(kServerScript()).dir();
    const QString root = home().root + "/partial";
    QDir().mkpath(root + "/engine");
    for (const QString& name : engine.entryList(QDir::Files)) {
        if (name == "quorline-festival") continue;
        ASSERT_TRUE(QFile::copy(engine.filePath(name), root + "/engine/" + name));
    }
    QProcess setup;
    setup.start("/bin/bash", {root + "/engine/setup-env.sh", root + "/support"});
    ASSERT_TRUE(setup.waitForFinished(120000));
    EXPECT_EQ(setup.exitCode(), 1);
    const QString said = QString::fromUtf8(setup.readAllStandardError());
    EXPECT_TRUE(
        said.contains("setup-env: a voice is missing: the voice helper quorline-festival is not beside the engine"))
        << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/support/.engine-ready"));
}

// The Kokoro model, however slow this machine is today (a slow one hands its
// voices to their backups, tested below).
class EngineKokoro : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (kokoroInstalled()) engine_ = engineWith({{"QUORLINE_KOKORO_SLOW_RTF", "1000"}});
    }
    static void TearDownTestSuite() { engine_.reset(); }
    void SetUp() override {
        if (!kokoroInstalled()) GTEST_SKIP() << "the Kokoro model is not installed";
        ASSERT_TRUE(engine_->started);
        ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
    }
    static std::unique_ptr<RunningEngine> engine_;
};
std::unique_ptr<RunningEngine> EngineKokoro::engine_;

TEST_F(EngineKokoro, EachIdIsSpokenByItsModelVoiceWithWordTimesOnTheSoundAtOneLoudness) {
    QString longText;  // past the model's 510 phonemes: spoken in several runs
    for (int i = 0; i < 12; ++i)
        longText += QStringLiteral("Sentence %1 tells the reader a little more of the story. ").arg(i + 1);
    const std::pair<const char*, QString> cases[] = {
        // Numbers, titles and quotes are read as several phoneme words or none.
        {"af_heart",
         QString::fromUtf8("Dr. Smith read \u201cchapter 12\u201d \u2014 twice! Then 1,500 people left, at $5 each.")},
        {"am_adam", "Please read the next chapter before Monday."},
        {"bm_george", QString::fromUtf8("Hello there, my friend\u2019s caf\u00e9 is open (until nine).")},
        {"ef_dora", QString::fromUtf8("\u00bfD\u00f3nde est\u00e1 la biblioteca municipal de la ciudad?")},
        {"ff_siwis", QString::fromUtf8("Bonjour, je m\u2019appelle Marie et j\u2019habite \u00e0 Paris.")},
        {"af_heart", longText.trimmed()},
    };
    for (const auto& [voice, text] : cases) {
        SCOPED_TRACE(std::string(voice) + ": " + text.left(60).toStdString());
        const auto spoken = speak(text, voice);
        ASSERT_TRUE(spoken);
        EXPECT_EQ(lastSpeaker().toStdString(), std::string("kokoro/") + voice);
        expectWordsCoverTheText(text, *spoken);
        expectWordsOnSound(*spoken);
        const double level = speechRms(pcm16(spoken->audio), static_cast<int>(spoken->audio.sampleRate()));
        EXPECT_LT(std::abs(decibels(level)), 2.5) << "speech level " << level;
    }
}

// onnxruntime runs only in the model's own helper, which is kept for the next request.
TEST_F(EngineKokoro, TheModelRunsInAHelperOfItsOwnAndNeverInTheEngine) {
    const int engine = static_cast<int>(engine_->proc.processId());
    ASSERT_TRUE(speak("The model speaks from a program of its own.", "af_bella"));
    EXPECT_EQ(lastSpeaker().toStdString(), "kokoro/af_bella");
    const auto helpers = childrenRunning(engine, "kokoro_helper.py");
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(mappedLibraries(engine, "onnxruntime"), QStringList());
    EXPECT_FALSE(mappedLibraries(helpers[0], "onnxruntime").isEmpty());
    ASSERT_TRUE(speak("And it stays ready for the next one.", "am_michael"));
    EXPECT_EQ(childrenRunning(engine, "kokoro_helper.py"), helpers);
}

// With the model there, the backup voices are still theirs to choose, each
// by a name of its own.
TEST_F(EngineKokoro, TheBackupVoicesAreSpokenByThemselvesUnderNamesOfTheirOwn) {
    const std::tuple<const char*, const char*, QString> cases[] = {
        {"af_slt", "festival/cmu_us_slt_arctic_hts", "Please read the next chapter before Monday."},
        {"am_rms", "flite/cmu_us_rms", "Please read the next chapter before Monday."},
        {"am_kal", "festival/kal_diphone", "Please read the next chapter before Monday."},
        {"am_kal16", "flite/cmu_us_kal16", "Please read the next chapter before Monday."},
        {"if_lp", "festival/lp_diphone", QString::fromUtf8("Leggete il prossimo capitolo prima di luned\u00ec.")},
        {"im_pc", "festival/pc_diphone", QString::fromUtf8("Leggete il prossimo capitolo prima di luned\u00ec.")},
        {"hm_nsk", "festival/hindi_NSK_diphone",
         QString::fromUtf8("\u0915\u0943\u092a\u092f\u093e \u0905\u0917\u0932\u093e "
                           "\u0905\u0927\u094d\u092f\u093e\u092f \u092a\u0922\u093c\u093f\u090f\u0964")},
    };
    for (const auto& [voice, speaker, text] : cases) {
        SCOPED_TRACE(voice);
        const auto spoken = speak(text, voice);
        ASSERT_TRUE(spoken);
        EXPECT_EQ(lastSpeaker().toStdString(), speaker);
        expectWordsCoverTheText(text, *spoken);
    }
}

// The model's English is understood by a recogniser, and a vocabulary
// term's spoken form is what it says.
TEST_F(EngineKokoro, TheEnglishVoicesAreUnderstoodAndSayTheVocabularysSpokenForms) {
    Recognizer recognizer;
    ASSERT_TRUE(recognizer.ready());
    const double espeak = errorRate(recognizer, espeakEnglish);
    // The recogniser's model is American English: bf_emma, whom whisper
    // understands as well as these, it hears at the limit.
    for (const char* voice : {"af_heart", "am_adam", "bm_george"}) {
        const double rate = errorRate(recognizer, engineVoice(voice));
        std::printf("word errors: %s (%s) %.1f%% (espeak-ng en-us %.1f%%)\n", voice,
                    lastSpeaker().toStdString().c_str(), rate * 100, espeak * 100);
        EXPECT_EQ(lastSpeaker().toStdString(), std::string("kokoro/") + voice);
        EXPECT_LT(rate, 0.15) << voice;
        EXPECT_LT(rate * 2, espeak) << voice;
    }
    expectSpokenFormHeard({"af_heart", "am_adam"}, "kokoro/");
}

TEST_F(EngineKokoro, TheListNamesEachVoiceAndTheLanguagesWithoutAPhonemiserNeedTheirPack) {
    const EngineReply langs = http(home().port, "GET", "/languages");
    ASSERT_EQ(langs.status, 200);
    const auto list = nlohmann::json::parse(langs.body)["languages"];
    std::map<std::string, nlohmann::json> kokoro;
    for (const auto& entry : list)
        if (entry.value("provider", "") == "kokoro") kokoro[entry.value("code", "")] = entry;
    const auto voice = [&](const std::string& code, const std::string& id) {
        for (const auto& v : kokoro[code]["voices"])
            if (v.value("id", "") == id) return v;
        return nlohmann::json();
    };
    EXPECT_EQ(voice("en-US", "af_heart").value("name", ""), "Heart");
    EXPECT_EQ(voice("en-US", "af_heart").value("gender", ""), "Female");
    EXPECT_EQ(voice("en-GB", "bm_george").value("gender", ""), "Male");
    EXPECT_EQ(voice("en-US", "af_heart").value("spoken_by", ""), "Kokoro");
    EXPECT_EQ(voice("es-ES", "ef_dora").value("spoken_by", ""), "Kokoro");
    for (const char* code : {"en-US", "en-GB", "es-ES", "fr-FR", "it-IT", "pt-BR", "hi-IN"})
        EXPECT_FALSE(kokoro[code].contains("needs_extra")) << code;
    for (const char* code : {"ja-JP", "zh-CN"}) {
        EXPECT_TRUE(kokoro[code].contains("needs_extra")) << code;
        EXPECT_EQ(kokoro[code].value("extra_installable", true), false) << code;
        const EngineReply install = http(home().port, "POST", std::string("/languages/") + code + "/install", "{}");
        EXPECT_EQ(install.status, 501) << code;
        EXPECT_NE(install.body.find("needs"), std::string::npos) << install.body;
    }
}

// Without the model, or on a machine found too slow for it (from the reading
// after the verdict), the Kokoro ids are read by their backups and the list
// names those.
TEST(EngineKokoroBackup, AMissingModelOrASlowMachineLeavesTheBackupVoicesServing) {
    if (!kokoroInstalled()) GTEST_SKIP() << "the Kokoro model is not installed";
    struct Case {
        const char* name;
        const char* variable;
        QString value;
        const char* shown;  // what the picker shows for af_heart
    };
    const Case cases[] = {
        {"missing", "QUORLINE_KOKORO_HOME", home().root + "/no-kokoro",
         "festival slt (the Kokoro voices are not installed)"},
        {"too slow", "QUORLINE_KOKORO_SLOW_RTF", QStringLiteral("0.0001"),
         "festival slt (this computer is too slow for the Kokoro voices)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = engineWith({{c.variable, c.value}});
        ASSERT_TRUE(engine->started);
        ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));
        if (std::string_view(c.name) == "too slow") {
            // The machine is judged on several pieces the model reads, not
            // on one: those are the model's, until it is found too slow.
            const auto foundSlow = [] {
                QFile log(RunningEngine::dir() + "/tts.log");
                return log.open(QIODevice::ReadOnly) && log.readAll().contains("too slow for the Kokoro voices");
            };
            int read = 0;
            for (; read < 12 && !foundSlow(); ++read) {
                ASSERT_TRUE(speak(QStringLiteral("Each sentence of the reading takes the model a while to make."),
                                  QStringLiteral("af_heart")));
                EXPECT_EQ(lastSpeaker().toStdString(), "kokoro/af_heart");
            }
            EXPECT_GT(read, 1) << "one piece is not the machine";
            ASSERT_TRUE(foundSlow());
            // The verdict holds from the next reading on, which the list then names.
            ASSERT_TRUE(speak(QStringLiteral("The next reading starts here."), QStringLiteral("af_heart")));
            EXPECT_EQ(lastSpeaker().toStdString(), "festival/cmu_us_slt_arctic_hts");
        }
        const EngineReply langs = http(home().port, "GET", "/languages");
        ASSERT_EQ(langs.status, 200);
        std::string spokenBy;
        const auto list = nlohmann::json::parse(langs.body);
        for (const auto& entry : list["languages"])
            for (const auto& v : entry["voices"])
                if (v.value("id", "") == "af_heart") spokenBy = v.value("spoken_by", "");
        EXPECT_EQ(spokenBy, c.shown);
        const QString text = QStringLiteral("Please read the next chapter before Monday.");
        const auto spoken = speak(text, QStringLiteral("af_heart"));
        ASSERT_TRUE(spoken);
        EXPECT_EQ(lastSpeaker().toStdString(), "festival/cmu_us_slt_arctic_hts");
        expectWordsCoverTheText(text, *spoken);
    }
}
