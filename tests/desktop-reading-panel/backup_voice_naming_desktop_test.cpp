// The voice that reads is the voice the window names: with the Kokoro
// voices removed, and on a machine the engine finds too slow for them, a
// reading in Heart is read by its backup, and the panel's voice button, the
// voice picker's row for Heart and the tray's Voice menu name that backup
// and why, as the engine's log says who read. Each test on a desktop of its
// own, with the real engine (the real model for the slow one).
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <optional>

#include "PanelReading.h"
#include "core/Constants.h"
#include "desktop/Desktop.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/picker/PickerRowView.h"
#include "reading/picker/VoicePickerButton.h"
#include "reading/picker/VoicePickerController.h"
#include "shell/StatusMenuModel.h"
#include "support/KokoroModel.h"
#include "support/ReadingEngineHome.h"
#include "synthesis/VoiceCatalog.h"
#include "widgets/PaperLabel.h"

namespace {

const QString kText = QStringLiteral("The first sentence of this reading is a short one. The second one follows it.");
const QString kRemoved = QStringLiteral("festival slt (the Kokoro voices are not installed)");
const QString kTooSlow = QStringLiteral("festival slt (this computer is too slow for the Kokoro voices)");
const QString kTooBusy = QStringLiteral("festival slt (this computer is too busy for the Kokoro voices just now)");

QString engineLog() {
    QFile log(kSupportDir() + "/tts.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Who spoke each request in Heart, from the engine's log, in order.
QStringList speakers() {
    static const QRegularExpression spoke(QStringLiteral("spoke \\d+ characters with af_heart \\(([^)]*)\\)"));
    QStringList out;
    for (auto it = spoke.globalMatch(engineLog()); it.hasNext();) out << it.next().captured(1);
    return out;
}

class BackupNaming : public ::testing::Test {
protected:
    void startEngine(const char* variable, const QByteArray& value) {
        readingtest::homeRoot(QStringLiteral("ql-backup-"));
        qputenv(variable, value);
        ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
        bool listed = false;
        VoiceCatalog::shared().refresh([&] { listed = true; });
        ASSERT_TRUE(RunLoop::spinUntil([&] { return listed; }, 30));
    }
    void TearDown() override {
        if (reader_) reader_->stop();
        RunLoop::spin(0.1);
        readingtest::stopEngine();
    }

    // One reading of kText in Heart, in `panel`, to its end.
    void read(OverlayPanel& panel) {
        bool finished = false;
        reader_ = Reader::make(kText, QStringLiteral("af_heart"), 1.0, {{"en-US", Provider::kokoro, "af_heart"}},
                               std::nullopt, false);
        reader_->onFinish = [&] { finished = true; };
        panel.setVoices(QStringLiteral("af_heart"), QStringLiteral("English"));
        panelreading::showAndStart(panel, *reader_, kText, {80, 160, 760, 300});
        ASSERT_TRUE(desktop::waitUntil([&] { return finished; }, 120)) << "the reading did not end";
        reader_->onFinish = nullptr;
    }

    // The bar's voice button, Heart's row in the open picker, and Heart in
    // the tray's Voice menu as the application fills it, all name `backup`.
    static void expectNamed(OverlayPanel& panel, const QString& backup) {
        VoicePickerButton* button = panel.voicePicker();
        EXPECT_TRUE(desktop::waitUntil([&] { return button->text() == "Heart \u2014 " + backup; }, 30))
            << "the bar says \"" << button->text().toStdString() << "\"";

        // The picker as the panel's: English the reading language, Heart its voice.
        button->declared = [] { return QStringList{QStringLiteral("en-US")}; };
        button->currentVoices = [] { return QStringList{QStringLiteral("af_heart")}; };
        button->open();
        ASSERT_TRUE(desktop::waitUntil([&] { return button->isOpen() && button->picker(); }, 10));
        const VoicePickerController& picker = *button->picker();
        QString heart;
        QStringList shown;
        for (int i = 0; i < int(picker.rows().size()); ++i) {
            const PickerRowView* view = picker.rowView(i);
            const PaperLabel* label = view ? view->findChild<PaperLabel*>(QStringLiteral("spokenBy")) : nullptr;
            if (!label) continue;
            shown << label->text();
            if (picker.rows()[size_t(i)].option.id == QLatin1String("af_heart")) heart = label->text();
        }
        EXPECT_EQ(heart.toStdString(), ("Voice: " + backup).toStdString()) << shown.join(" | ").toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Voice: Kokoro")))
            << "a voice offered as the model that does not read";
        button->open();  // closes it

        StatusMenuModel tray;
        tray.build(false, false);
        const LanguagePref english{"en-US", Provider::kokoro, "af_heart"};
        tray.setVoices(VoiceCatalog::shared().pickerOptions(english, true), QStringLiteral("af_heart"));
        QStringList titles;
        bool named = false;
        for (const MenuItemRecord& item : tray.row(QStringLiteral("voice"))->submenu) {
            titles << item.text();
            if (item.represented.toString() == QLatin1String("af_heart"))
                named = item.text().endsWith(" \u2014 " + backup);
        }
        EXPECT_TRUE(named) << titles.join(" | ").toStdString();
    }

    std::shared_ptr<Reader> reader_;
};

}  // namespace

TEST_F(BackupNaming, WithTheKokoroVoicesRemovedTheBackupAndWhyAreNamed) {
    ASSERT_NO_FATAL_FAILURE(
        startEngine("QUORLINE_KOKORO_HOME", (readingtest::homeRoot() + "/no-kokoro").toLocal8Bit()));
    OverlayPanel panel;
    ASSERT_NO_FATAL_FAILURE(read(panel));
    expectNamed(panel, kRemoved);
    const QStringList who = speakers();
    ASSERT_FALSE(who.isEmpty());
    for (const QString& w : who) EXPECT_EQ(w.toStdString(), "festival/cmu_us_slt_arctic_hts");
    panel.dismiss();
}

TEST_F(BackupNaming, OnAMachineFoundTooSlowTheNextReadingNamesTheBackupAndWhy) {
    if (!kokoroInstalled()) GTEST_SKIP() << "the Kokoro model is not installed (scripts/setup)";
    // Every piece is too slow for this limit, however quiet the machine.
    ASSERT_NO_FATAL_FAILURE(startEngine("QUORLINE_KOKORO_SLOW_RTF", "0.0001"));
    OverlayPanel panel;
    // The machine is judged on several pieces: the readings until then are the model's.
    // On a loaded machine read-ahead may fall behind first, and the verdict
    // is then that the machine is busy just now: either way the next reading
    // is the backup's, and the window says which and why.
    const auto verdict = [this]() -> std::optional<QString> {
        const QString log = engineLog();
        if (log.contains(QStringLiteral("too slow for the Kokoro voices"))) return kTooSlow;
        if (log.contains(QStringLiteral("too busy for the Kokoro voices"))) return kTooBusy;
        return std::nullopt;
    };
    int readings = 0;
    for (; readings < 8 && !verdict(); ++readings) {
        ASSERT_NO_FATAL_FAILURE(read(panel));
        EXPECT_EQ(panel.voicePicker()->text().toStdString(), "Heart");
    }
    const auto why = verdict();
    ASSERT_TRUE(why);
    EXPECT_GT(speakers().size(), 1) << "one piece is not the machine";
    for (const QString& w : speakers()) EXPECT_EQ(w.toStdString(), "kokoro/af_heart") << "a reading switched voice";
    const int before = int(speakers().size());
    // The next reading is the backup's, and the window says so.
    ASSERT_NO_FATAL_FAILURE(read(panel));
    expectNamed(panel, *why);
    const QStringList who = speakers().mid(before);
    ASSERT_FALSE(who.isEmpty());
    for (const QString& w : who) EXPECT_EQ(w.toStdString(), "festival/cmu_us_slt_arctic_hts");
    panel.dismiss();
}
