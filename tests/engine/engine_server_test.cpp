// The engine program itself, run straight from the resources with Debian's
// Python: bad requests get error replies and never stop it; the HTTP routes
// answer in the forms the application reads; one engine per folder; the idle
// time-out stops it and it tidies up.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "EngineTestSupport.h"
#include "core/Constants.h"
#include "support/KokoroModel.h"

using namespace enginetest;
using nlohmann::json;

namespace {

json ask(const std::string& line, long seconds = 180) {
    const std::string reply = askSocket(RunningEngine::socket(), line, false, seconds);
    EXPECT_TRUE(!reply.empty() && reply.back() == '\n') << reply;
    // No reply or a broken one fails the test's checks, not the program.
    const json parsed = json::parse(reply, nullptr, false);
    return parsed.is_discarded() ? json::object() : parsed;
}

}  // namespace

TEST(EngineServer, AnswersBadRequestsWithErrorsAndKeepsServing) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    const std::string huge = R"({"text":")" + std::string(2 << 20, 'a') + "\"}\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "not json at all\n"},
        {"not an object", "[1,2,3]\n"},
        {"invalid UTF-8", "\xff\xfe\n"},
        {"empty text", R"({"text":"   ","voice":"af_heart","speed":"1.00","lang_code":"a"})"
                       "\n"},
        {"text not a string", R"({"text":5,"voice":"af_heart"})"
                              "\n"},
        {"unknown voice", R"({"text":"Hello","voice":"xx_nobody","speed":"1.00","lang_code":"x"})"
                          "\n"},
        {"voice missing", R"({"text":"Hello"})"
                          "\n"},
        {"bad speed", R"({"text":"Hello","voice":"af_heart","speed":"fast"})"
                      "\n"},
        {"speed out of range", R"({"text":"Hello","voice":"af_heart","speed":"99"})"
                               "\n"},
        {"romanize not a string", R"({"text":"Hello","voice":"af_heart","romanize":7})"
                                  "\n"},
        {"text too long", json{{"text", std::string(20001, 'b')}, {"voice", "af_heart"}}.dump() + "\n"},
        {"oversized line", huge},
    };
    for (const auto& [name, line] : cases) {
        const json r = ask(line);
        ASSERT_TRUE(r.is_object()) << name;
        EXPECT_EQ(r.value("status", ""), "error") << name;
        EXPECT_FALSE(r.value("message", "").empty()) << name;
        EXPECT_FALSE(r.contains("audio_file")) << name;
    }
    // A probe (connect, nothing sent) gets nothing; half a line, then the
    // end of the stream, is a bad request.
    EXPECT_EQ(askSocket(RunningEngine::socket(), "", true), "");
    const json half = json::parse(askSocket(RunningEngine::socket(), R"({"text":"Hal)", true), nullptr, false);
    EXPECT_EQ(half.value("status", ""), "error");

    // Keys in any order, the Supertonic letter, a hint: still served.
    const json ok = ask(R"({"lang_code":"s","romanize":"ja","speed":"1.00","voice":"st_de_M2","text":"Guten Morgen."})"
                        "\n");
    ASSERT_EQ(ok.value("status", ""), "ok") << ok.dump();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(ok.value("audio_file", ""))).size() > 44);
    EXPECT_EQ(engine.proc.state(), QProcess::Running);
}

TEST(EngineServer, HttpRoutesAnswerInTheApplicationsForms) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    const int port = home().port;

    const EngineReply langs = http(port, "GET", "/languages");
    ASSERT_EQ(langs.status, 200);
    const json list = json::parse(langs.body, nullptr, false);
    ASSERT_TRUE(list.is_object() && list["languages"].is_array());
    std::map<std::string, json> voices;  // id -> voice, with its entry's provider and code
    for (const json& entry : list["languages"]) {
        ASSERT_TRUE(entry["code"].is_string() && entry["voices"].is_array()) << entry.dump();
        for (json v : entry["voices"]) {
            v["provider"] = entry["provider"];
            v["code"] = entry["code"];
            voices[v["id"].get<std::string>()] = v;
        }
    }
    // Voices the application's tables name, with the family, language and gender their ids say.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> expected = {
        {"af_heart", "kokoro", "en-US", "Female", "Heart"},
        {"bm_george", "kokoro", "en-GB", "Male", "George"},
        {"ef_dora", "kokoro", "es-ES", "Female", "Dora"},
        {"ff_siwis", "kokoro", "fr-FR", "Female", "Siwis"},
        {"hm_psi", "kokoro", "hi-IN", "Male", "Psi"},
        {"im_nicola", "kokoro", "it-IT", "Male", "Nicola"},
        {"jf_alpha", "kokoro", "ja-JP", "Female", "Alpha"},
        {"pm_santa", "kokoro", "pt-BR", "Male", "Santa"},
        {"zf_xiaobei", "kokoro", "zh-CN", "Female", "Xiaobei"},
        {"st_ko_F3", "supertonic", "ko-KR", "Female", "Mira"},
        {"st_en_M1", "supertonic", "en-US", "Male", "Kai"},
        {"st_ja_F2", "supertonic", "ja-JP", "Female", "Luna"},
        {"st_de_M5", "supertonic", "de-DE", "Male", "Bram"},
        // The backup voices, under names of their own.
        {"af_slt", "kokoro", "en-US", "Female", "SLT"},
        {"am_rms", "kokoro", "en-US", "Male", "RMS"},
        {"am_kal", "kokoro", "en-US", "Male", "KAL"},
        {"am_kal16", "kokoro", "en-US", "Male", "KAL16"},
        {"if_lp", "kokoro", "it-IT", "Female", "LP"},
        {"im_pc", "kokoro", "it-IT", "Male", "PC"},
        {"hm_nsk", "kokoro", "hi-IN", "Male", "NSK"},
    };
    for (const auto& [id, provider, code, gender, name] : expected) {
        ASSERT_TRUE(voices.count(id)) << id;
        const json& v = voices[id];
        EXPECT_EQ(v["provider"], provider) << id;
        EXPECT_EQ(v["code"], code) << id;
        EXPECT_EQ(v["gender"], gender) << id;
        EXPECT_EQ(v["name"], name) << id;
        if (provider == "kokoro") {
            EXPECT_TRUE(v["fetched"].is_boolean()) << id;
        }
    }
    // The neural voice is one more English id where scripts/setup installed it.
    const bool neural = QFileInfo::exists(QStringLiteral("/opt/quorline/piper/voices/en_US-joe-medium.onnx"));
    EXPECT_EQ(std::count_if(voices.begin(), voices.end(), [](auto& p) { return p.second["provider"] == "kokoro"; }),
              neural ? 62 : 61);
    if (neural) {
        ASSERT_TRUE(voices.count("am_joe"));
        EXPECT_EQ(voices["am_joe"]["code"], "en-US");
        EXPECT_EQ(voices["am_joe"]["gender"], "Male");
        EXPECT_EQ(voices["am_joe"]["name"], "Joe (neural)");
    }

    const EngineReply first = http(port, "GET", "/settings");
    ASSERT_EQ(first.status, 200);
    const json before = json::parse(first.body, nullptr, false);
    EXPECT_TRUE(before["settings"]["voice"].is_string() && before["settings"]["speed"].is_number()) << first.body;
    const json put = {{"voice", "bf_emma"},
                      {"speed", 1.25},
                      {"pronunciations", json::array({{{"term", "Qt"}, {"say", "cute"}, {"lang", ""}}})}};
    EXPECT_EQ(http(port, "PUT", "/settings", put.dump()).status, 200);
    const json after = json::parse(http(port, "GET", "/settings").body, nullptr, false);
    EXPECT_EQ(after["settings"]["voice"], "bf_emma");
    EXPECT_EQ(after["settings"]["speed"], 1.25);
    EXPECT_EQ(after["settings"]["pronunciations"], put["pronunciations"]);
    for (const std::string bad : {"{", "[1]", R"({"speed":"fast"})", R"({"pronunciations":[{"term":1}]})"}) {
        const EngineReply r = http(port, "PUT", "/settings", bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_TRUE(json::parse(r.body, nullptr, false).contains("message")) << bad;
    }
    EXPECT_EQ(json::parse(http(port, "GET", "/settings").body, nullptr, false)["settings"]["voice"], "bf_emma");

    // Japanese needs a phonemiser this installation does not carry: its install says why.
    const EngineReply japanese = http(port, "POST", "/languages/ja-JP/install");
    EXPECT_EQ(japanese.status, 501);
    EXPECT_NE(json::parse(japanese.body, nullptr, false).value("message", ""), "");
    const EngineReply unknown = http(port, "POST", "/languages/xx-XX/install");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(json::parse(unknown.body, nullptr, false)["message"], "Unknown language: xx-XX");

    const EngineReply fetch = http(port, "POST", "/models/kokoro/voices/prefetch",
                                   json{{"voices", {"af_heart", "jf_gongitsune", "st_ko_F1", "nobody"}}}.dump());
    EXPECT_EQ(fetch.status, 200);
    EXPECT_EQ(json::parse(fetch.body, nullptr, false)["fetched"], json({"af_heart", "jf_gongitsune"}));
    const EngineReply st = http(port, "POST", "/models/supertonic/prefetch");
    EXPECT_EQ(st.status, 200);
    EXPECT_FALSE(st.body.empty());
    EXPECT_EQ(http(port, "GET", "/nothing-here").status, 404);
    EXPECT_EQ(engine.proc.state(), QProcess::Running);
}

TEST(EngineServer, AShortRequestIsServedWhileALongOneIsSpoken) {
    // The Kokoro model serves however busy the machine is today, and a text
    // of many pieces waits after its first until the gate file is there.
    const QString gate = home().root + "/piece-gate";
    qputenv("QUORLINE_KOKORO_SLOW_RTF", "1000");
    qputenv("QUORLINE_TEST_PIECE_GATE", gate.toLocal8Bit());
    RunningEngine engine;
    qunsetenv("QUORLINE_KOKORO_SLOW_RTF");
    qunsetenv("QUORLINE_TEST_PIECE_GATE");
    ASSERT_TRUE(engine.started);
    struct Case {
        const char* voice;
        QString sentence;
        int length;
    };
    // espeak-ng in the engine's own process, festival through its helper,
    // and the Kokoro model (where installed) through its own.
    std::vector<Case> cases = {
        {"st_de_F1", QString::fromUtf8("Der schnelle braune Fuchs springt über den faulen Hund. "), 20000},
        {"st_en_F1", QStringLiteral("The quick brown fox jumps over the lazy dog. "), 4000},
    };
    if (kokoroInstalled())
        cases.push_back({"af_heart", QStringLiteral("The quick brown fox jumps over the lazy dog. "), 360});
    auto logHas = [](const QByteArray& line) {
        QFile log(RunningEngine::dir() + "/tts.log");
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(line);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        QFile::remove(gate);
        ASSERT_EQ(ask(json{{"text", "Warm up."}, {"voice", c.voice}}.dump() + "\n").value("status", ""), "ok");
        const std::string longText = c.sentence.repeated(c.length / c.sentence.size() + 1).left(c.length).toStdString();
        std::atomic<bool> longDone{false};
        std::thread longOne([&] {
            // Answered once it is all spoken: minutes for festival on a busy machine.
            const json r = ask(json{{"text", longText}, {"voice", c.voice}}.dump() + "\n", 800);
            EXPECT_EQ(r.value("status", ""), "ok");
            longDone = true;
        });
        auto release = [&] {
            QFile open(gate);
            open.open(QIODevice::WriteOnly);
            open.close();
            longOne.join();
        };
        // Once the long text's first piece is spoken (and the rest held), a
        // short one in the same voice.
        if (!RunningEngine::waitUntil(
                [&] {
                    return logHas(QStringLiteral("holding %1 characters after the first piece").arg(c.length).toUtf8());
                },
                120)) {
            release();
            FAIL() << "the long request was never begun";
        }
        const json r = ask(json{{"text", "Short one."}, {"voice", c.voice}}.dump() + "\n");
        EXPECT_EQ(r.value("status", ""), "ok") << "the short request was not served beside the long one";
        EXPECT_FALSE(longDone.load());
        EXPECT_FALSE(logHas(QStringLiteral("spoke %1 characters with %2").arg(c.length).arg(c.voice).toUtf8()));
        release();
        EXPECT_TRUE(logHas(QStringLiteral("spoke %1 characters with %2").arg(c.length).arg(c.voice).toUtf8()));
    }
}

TEST(EngineServer, ARequestSpokenForLongerThanTheIdleTimeOutIsAnsweredAndTheTimeOutRunsFromItsEnd) {
    // A long text held after its first piece, as a busy machine holds it,
    // well past an idle time-out of 2 s.
    const QString gate = home().root + "/idle-gate";
    QFile::remove(gate);
    qputenv("QUORLINE_TEST_PIECE_GATE", gate.toLocal8Bit());
    RunningEngine engine(QStringLiteral("2"));
    qunsetenv("QUORLINE_TEST_PIECE_GATE");
    ASSERT_TRUE(engine.started);
    auto logHas = [](const QByteArray& line) {
        QFile log(RunningEngine::dir() + "/tts.log");
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(line);
    };
    const std::string longText =
        QStringLiteral("Der schnelle braune Fuchs springt über den faulen Hund. ").repeated(40).toStdString();
    json reply;
    std::thread longOne([&] { reply = ask(json{{"text", longText}, {"voice", "st_de_F1"}}.dump() + "\n"); });
    const bool held = RunningEngine::waitUntil([&] { return logHas("holding"); }, 120);
    // Three idle time-outs while it is spoken: the engine stays for it.
    const bool stopped = RunningEngine::waitUntil([&] { return logHas("; stopping"); }, 6);
    QFile open(gate);
    open.open(QIODevice::WriteOnly);
    open.close();
    longOne.join();
    ASSERT_TRUE(held) << "the long request was never begun";
    EXPECT_FALSE(stopped) << "the engine stopped under a request it was speaking";
    EXPECT_EQ(reply.value("status", ""), "ok");
    // Idle from the answer on, it stops.
    ASSERT_TRUE(engine.proc.waitForFinished(120000)) << "the idle time-out did not stop the engine";
    EXPECT_TRUE(logHas("idle for 2 s; stopping"));
}

TEST(EngineServer, TheOutputFolderKeepsWithinItsAgeAndSize) {
    // The engine's own routine on a folder of files of known ages and sizes.
    const QString dir = home().root + "/output-cap";
    QDir().mkpath(dir);
    const char* script = R"(
import os, sys, time
sys.path.insert(0, sys.argv[1])
import tts_server
engine = tts_server.Engine(sys.argv[2], None)
now = time.time()
for name, age, size in (("tts-old.wav", 2000, 10), ("tts-a.wav", 300, 400), ("tts-b.wav", 200, 400),
                        ("tts-c.wav", 100, 400), ("other.txt", 5000, 10)):
    path = os.path.join(engine.out_dir, name)
    with open(path, "wb") as f:
        f.write(b"x" * size)
    os.utime(path, (now - age, now - age))
engine.remove_old_output(max_age=1000, max_bytes=900)
print(" ".join(sorted(os.listdir(engine.out_dir))))
)";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, QFileInfo(bundledResource("tts_server.py")).path(), dir});
    ASSERT_TRUE(p.waitForFinished(30000));
    // The file past the age goes, then the oldest until the rest fit.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), "other.txt tts-b.wav tts-c.wav")
        << p.readAllStandardError().toStdString();
}

TEST(EngineServer, SpokenFormsAreSaidWhileTheWordsFileKeepsTheWrittenWords) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    const int port = home().port;
    auto words = [](const json& reply) {
        QFile f(QString::fromStdString(reply.value("words_file", "")));
        std::vector<std::string> out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const json& w : json::parse(f.readAll().toStdString(), nullptr, false)) out.push_back(w.value("t", ""));
        return out;
    };
    auto audioBytes = [](const json& reply) {
        return QFileInfo(QString::fromStdString(reply.value("audio_file", ""))).size();
    };
    struct Case {
        const char* voice;
        QString text;
        std::vector<std::string> written;
    };
    const std::vector<Case> cases = {
        {"st_de_F1", "Hallo Minji, wie geht es dir?", {"Hallo", "Minji", "wie", "geht", "es", "dir"}},
        {"af_heart", "Hello Minji, how are you?", {"Hello", "Minji", "how", "are", "you"}},
        {"am_adam", "Hello Minji, how are you?", {"Hello", "Minji", "how", "are", "you"}},
        // espeak-ng gives some Korean words no mark of its own: each still gets its time.
        {"st_ko_F1",
         QString::fromUtf8("안녕하세요 민지 씨. 오늘 날씨가 좋네요."),
         {"안녕하세요", "민지", "씨", "오늘", "날씨가", "좋네요"}},
    };
    // Who read a reply ("Kokoro", or a backup's name before why it read).
    auto reader = [](const json& reply) {
        const std::string named = reply.value("spoken_by", "");
        return named.substr(0, named.find(" ("));
    };
    const json form = {{"term", "minji"}, {"say", "Minji Kim from Seoul"}, {"lang", ""}};
    auto say = [&](const Case& c, bool withForm) {
        // A long spoken form for the name, in every language, or none.
        const json put = {{"pronunciations", withForm ? json::array({form}) : json::array()}};
        EXPECT_EQ(http(port, "PUT", "/settings", put.dump()).status, 200);
        return ask(json{{"text", c.text.toStdString()}, {"voice", c.voice}}.dump() + "\n");
    };
    for (const Case& c : cases) {
        const json plain = say(c, false);
        ASSERT_EQ(plain.value("status", ""), "ok") << c.voice;
        EXPECT_EQ(words(plain), c.written) << c.voice;
        if (!c.text.contains("Minji")) continue;
        // The spoken form's length is weighed against the plain text read by
        // the same reader: on a busy machine a backup may read in the model's
        // place from one request to the next, at another pace.
        json before = plain, spoken;
        for (int pair = 0; pair < 3; ++pair) {
            if (pair > 0) before = say(c, false);
            spoken = say(c, true);
            ASSERT_EQ(spoken.value("status", ""), "ok") << c.voice;
            if (reader(spoken) == reader(before)) break;
        }
        ASSERT_EQ(reader(spoken), reader(before)) << c.voice << ": another reader read the plain text each time";
        EXPECT_EQ(words(spoken), c.written) << c.voice;
        EXPECT_GT(audioBytes(spoken), audioBytes(before) * 5 / 4)
            << c.voice << " read by " << reader(spoken) << ": the spoken form was not said";
    }
}

TEST(EngineServer, OneEnginePerFolderAndTheIdleTimeOutTidiesUp) {
    const QString pidFile = RunningEngine::dir() + "/tts_server.pid";
    {
        // A long idle time-out: the second start cannot find the folder free
        // however slowly it comes up.
        RunningEngine engine;
        ASSERT_TRUE(engine.started);
        ASSERT_TRUE(RunningEngine::waitUntil([&] { return QFileInfo::exists(pidFile); }, 60));
        QProcess second;
        QProcessEnvironment env = engine.proc.processEnvironment();
        env.insert("QUORLINE_HTTP_PORT", QString::number(freePort()));
        second.setProcessEnvironment(env);
        second.start("/usr/bin/python3", {bundledResource("tts_server.py")});
        ASSERT_TRUE(second.waitForFinished(120000));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(engine.proc.state(), QProcess::Running);
    }

    // The limit only bounds a hang: the engine stops once idle for 2 s.
    RunningEngine engine(QStringLiteral("2"));
    ASSERT_TRUE(engine.started);
    ASSERT_TRUE(engine.proc.waitForFinished(120000)) << "the idle time-out did not stop the engine";
    EXPECT_EQ(engine.proc.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(RunningEngine::socket()));
    EXPECT_FALSE(QFileInfo::exists(pidFile));
    QFile log(RunningEngine::dir() + "/tts.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray said = log.readAll();
    EXPECT_TRUE(said.contains("another engine holds the lock"));
    EXPECT_TRUE(said.contains("idle for 2 s"));
}

TEST(EngineScripts, ModelFetchFailsCleanlyOffline) {
    const QString support = home().support;
    QProcess fetch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No proxy and no name service: the download cannot reach anything.
    env.insert("https_proxy", "http://127.0.0.1:9");
    env.insert("HTTPS_PROXY", "http://127.0.0.1:9");
    env.insert("QUORLINE_MODEL_URL", "https://models.invalid/ggml-large-v3-turbo-q5_0.bin");
    fetch.setProcessEnvironment(env);
    fetch.start("/bin/bash", {kFetchWhisperScript(), support});
    ASSERT_TRUE(fetch.waitForFinished(60000));
    EXPECT_NE(fetch.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(fetch.readAllStandardOutput() + fetch.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[0].startsWith("fetch-whisper: download failed")) << lines[0].toStdString();
    const QStringList left = QDir(support + "/models").entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : left) EXPECT_EQ(f, ".ggml-large-v3-turbo-q5_0.bin.part");
    EXPECT_FALSE(QFileInfo::exists(support + "/models/ggml-large-v3-turbo-q5_0.bin"));

    // Without an address nothing is fetched and no file is made.
    env.remove("QUORLINE_MODEL_URL");
    fetch.setProcessEnvironment(env);
    fetch.start("/bin/bash", {kFetchWhisperScript(), support + "/other"});
    ASSERT_TRUE(fetch.waitForFinished(60000));
    EXPECT_NE(fetch.exitCode(), 0);
    EXPECT_TRUE(fetch.readAllStandardOutput().startsWith("fetch-whisper: no download address is set"));
    EXPECT_FALSE(QFileInfo::exists(support + "/other/models"));
}
