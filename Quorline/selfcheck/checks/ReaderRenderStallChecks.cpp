// A reading whose audio output hangs: the player's start fails, and the
// reader goes on with the next sentence and finishes instead of staying on
// the dead player.
#include <QFile>
#include <QUuid>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/files/Folders.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/SpeechPlayer.h"
#include "selfcheck/UnitTests.h"

namespace UnitTests {

// 0.4 s (or any length) of mono silence at 24000 Hz in a fresh temporary file.
std::optional<QString> silentWAV(double seconds) {
    // The product is cut to whole frames: 0.4 s gives 9600. A length shorter than one frame
    // becomes 0 and is refused like a negative one.
    const auto frames = static_cast<int64_t>(seconds * 24000);
    if (frames <= 0) return std::nullopt;
    // The unique name keeps runs from sharing a file. The caller owns the file and has to delete
    // it.
    const QString path = Folders::temporary() + "/quorline-unit-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".wav";
    const PCMBuffer silence(AudioFormat{24000, 1}, frames);
    if (!AudioFile::writeWAV(path, silence)) return std::nullopt;
    return path;
}

// A source node whose first render after `pending` is set blocks the render
// thread for that long.
class RenderStall : public std::enable_shared_from_this<RenderStall> {
public:
    // Guards `pending`, which the check sets on its own thread and the render thread reads and
    // clears.
    std::mutex lock;
    // Seconds to block; 0 means render normally.
    double pending = 0;

    // Built on first use and not in a constructor, since weak_from_this() gives a usable pointer
    // only once a shared_ptr owns the object. The callback holds it weakly because this object
    // owns the node; a strong pointer would form a cycle and neither would be freed.
    std::shared_ptr<AudioSourceNode> node() {
        if (!node_) {
            node_ = std::make_shared<AudioSourceNode>(
                [weak = weak_from_this()](float* out, int frames, const AudioFormat& format) {
                    double stall = 0;
                    if (auto self = weak.lock()) {
                        std::lock_guard<std::mutex> guard(self->lock);
                        stall = self->pending;
                        // Cleared as it is taken, so one render blocks and the following ones go
                        // straight through.
                        self->pending = 0;
                    }
                    // Sleeps after the lock is released, so a thread setting `pending` does not
                    // wait out the stall as well.
                    if (stall > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(stall * 1e6)));
                    // The buffer holds frames times channels floats, and all of them are cleared
                    // so that the node adds only silence.
                    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * static_cast<size_t>(format.channels));
                });
        }
        return node_;
    }

private:
    std::shared_ptr<AudioSourceNode> node_;
};

}  // namespace UnitTests

QL_CHECK_GROUP(readerRenderStall) {
    using namespace UnitTests;
    if (!audioOutputRuns()) {
        note(QStringLiteral("reader stall: skipped, the audio output does no IO here (lid closed?), so no sentence can play"));
        return;
    }
    const auto wav = silentWAV(0.4);
    if (!wav) {
        setupFailure(QStringLiteral("reader stall: silent wav fixture"));
        return;
    }
    const bool savedMute = Reader::testMute();
    Reader::setTestMute(true);
    // Runs as a lambda so that its early returns still reach the lines below that restore the mute
    // setting and delete the file.
    [&] {
        auto reader = Reader::make(QStringLiteral("One. Two."), "af_heart", 1.0,
                                   {LanguagePref{"en-US", Provider::kokoro, "af_heart"}}, std::nullopt, std::nullopt);
        if (reader->sentences().size() != 2) {
            setupFailure(QStringLiteral("reader stall: two sentences \u2014 ") + QString::number(reader->sentences().size()));
            return;
        }
        int finished = 0;
        // Both sentences get the same silent file up front, so the check is about playing and not
        // about making speech.
        for (const SentencePtr& s : reader->sentences()) s->audioPath = *wav;
        reader->onFinish = [&finished] { ++finished; };

        reader->togglePause();
        if (!reader->player() || !reader->isPlaying()) {
            setupFailure(QStringLiteral("reader stall: the first sentence plays"));
            return;
        }
        // Keeps the first player alive past its replacement. A new player therefore can't reuse
        // its address, and comparing the two pointers is reliable.
        auto stalled = reader->player();
        reader->togglePause();
        // Well inside the stall, whenever the wait begins.
        stalled->engine().setStartTimeoutForTests(1.0);
        auto stall = std::make_shared<RenderStall>();
        stalled->engine().attach(stall->node());
        stalled->engine().connect(stall->node(), stalled->engine().mainMixerNode(), AudioFormat{24000, 1});
        {
            std::lock_guard<std::mutex> guard(stall->lock);
            stall->pending = 6.0;
        }
        // Even if the stall begins during this wait, about 5.9 of its 6 s remain, far beyond the 1
        // s start timeout.
        RunLoop::spin(0.1);

        reader->togglePause();
        check(QStringLiteral("reader stall: a play the render never answers fails that sentence, not the app"),
              reader->player() != stalled,
              [&] { return QStringLiteral("still on the stalled player, playing=") + (reader->isPlaying() ? "true" : "false"); });

        // Returns as soon as the reader finishes; the 30 s are only the upper limit, polled every
        // 0.02 s.
        RunLoop::spinUntil([&] { return finished != 0; }, 30.0, 0.02);
        check(QStringLiteral("reader stall: reading goes on to the next sentence and finishes"),
              finished == 1 && !reader->isPlaying(), [&] {
                  return QStringLiteral("finished=") + QString::number(finished) + " playing=" +
                         (reader->isPlaying() ? "true" : "false");
              });

        // The reader is stopped before the last references to the old player and the stall are
        // dropped, and the file is deleted only after all of them.
        reader->stop();
        stalled.reset();
        reader.reset();
        stall.reset();
    }();
    Reader::setTestMute(savedMute);
    QFile::remove(*wav);
}
