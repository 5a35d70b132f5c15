// Which declared language a take is in: detection passes while the key is
// held, the switch watch over the last two seconds, and the settling of a
// released take's language on the work queue.
#include <algorithm>
#include <chrono>

#include "core/Log.h"
#include "dictation/DictationController.h"
#include "dictation/HearableLanguages.h"
#include "dictation/LiveSession.h"
#include "recognition/AudioRecorder.h"

namespace {

using Reading = LanguageSwitch::Reading;
using SteadyClock = std::chrono::steady_clock;

double seconds(int samples) { return static_cast<double>(samples) / 16000.0; }
QByteArray utf8(const QString& s) { return s.toUtf8(); }

// "2.00 en .97": a reading as the watch line prints it.
QString readingText(const Reading& r) {
    const QString share = QString::asprintf("%.2f", static_cast<double>(r.share)).replace(QStringLiteral("0."), ".");
    return QString::asprintf("%.2f ", r.end) + r.code + ' ' + share;
}

}  // namespace

void DictationController::cancelLanguageTimers() {
    std::lock_guard guard(lock_);
    if (detectTimer_) detectTimer_.cancel();
    if (switchTimer_) switchTimer_.cancel();
    detectTimer_ = WorkItem();
    switchTimer_ = WorkItem();
}

QString DictationController::languageForTake(const Prefs& p) const {
    std::optional<WhisperEngine::LanguageGuess> guess;
    int heard = 0;
    std::optional<QString> sticky;
    {
        std::lock_guard guard(lock_);
        if (detection_ && detection_->serial == takeSerial_) {
            guess = detection_->guess;
            heard = detection_->samples;
        }
        sticky = stickyLanguage_;
    }
    return chooseLanguage(guess, heard, sticky, languagesOfTake(takeSerial_, p));
}

QStringList DictationController::languagesOfTake(int serial, const Prefs& p) const {
    {
        std::lock_guard guard(lock_);
        if (takeLanguages_.serial == serial) return takeLanguages_.list;
    }
    return hearableLanguages(p);
}

QStringList DictationController::hearableLanguages(const Prefs& p) const {
    const QStringList declared = p.dictationLanguages();
    const QStringList hearable = HearableLanguages::among(declared, whisper_.decodableLanguages());
    return hearable.isEmpty() ? declared : hearable;
}

// Detection passes

void DictationController::scheduleDetectionPass(int index, const Prefs& p, int serial, std::optional<double> after) {
    if (index > 5) return;
    const double delay = after.value_or(detectionSchedule[index] - (index > 0 ? detectionSchedule[index - 1] : 0.0));
    std::weak_ptr<DictationController*> weak = self_;
    const QStringList declared = languagesOfTake(serial, p);
    WorkItem timer = detectQueue_->after(delay, [weak, index, declared, p, serial] {
        if (auto self = weak.lock()) (*self)->runDetectionPass(index, declared, p, serial);
    });
    std::lock_guard guard(lock_);
    detectTimer_ = timer;
}

void DictationController::runDetectionPass(int index, const QStringList& declared, const Prefs& p, int serial) {
    if (!isTakeActive_ || takeSerial_ != serial) return;
    const std::vector<float> samples = recorder_->peek();
    const int heard = static_cast<int>(samples.size());
    // A pass due while the speech has paused would read the take the last
    // one read and the words since, which the watch is reading: it waits for
    // the speech to go on, so a take let go in the pause waits for no pass
    // (and the recogniser is left to the draft made there).
    if (index > 0 && LanguageSwitch::endsInPause(samples)) {
        scheduleDetectionPass(index, p, serial, LanguageSwitch::hop / 2);
        return;
    }
    const auto guess = whisper_.detectLanguage(samples, declared, false);
    if (guess) {
        if (takeSerial_ != serial) return;
        {
            std::lock_guard guard(lock_);
            detection_ = Detection{serial, *guess, heard};
        }
        if (index == 0) record(Reading{seconds(heard), guess->code, guess->share}, serial);
    }
    std::optional<QString> code;
    if (guess) code = guess->code;
    const bool confident = guess && guess->isConfident();
    onMain([serial, code, confident, covered = seconds(heard)](DictationController& c) {
        if (c.live_ && c.takeSerial_ == serial) c.live_->languageChecked(code, confident, covered);
    });
    scheduleDetectionPass(index + 1, p, serial);
}

// The switch watch

void DictationController::watchForSwitch(const QStringList& among, int serial) {
    std::weak_ptr<DictationController*> weak = self_;
    // Ticks keep to the recording's own grid of 0.5 s from the first at
    // 1.5 s, each just after its half second is heard (timed from the
    // watch's start, they read audio up to half a second old, and the pass
    // over the speech's end came after the draft made in its pause); a long
    // detection delays the next tick, which then skips what it missed. After
    // a pass the recogniser rests as long as it took: the watch shares it
    // with the take's stream, and a pass still running at the release holds
    // the take's end back. A tick is due a tenth of a second after the
    // recording reaches its point: the recorder hands its audio over in
    // pieces a few hundredths of a second apart.
    const double heard = static_cast<double>(recorder_->peek().size()) / 16000.0;
    const auto start = SteadyClock::now() -
                       std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(heard - 0.1));
    auto tick = std::make_shared<std::function<void(int)>>();
    *tick = [weak, among, serial, start, next = std::weak_ptr<std::function<void(int)>>(tick)](int k) {
        auto self = weak.lock();
        if (!self) return;
        DictationController& c = **self;
        if (!c.isTakeActive_ || c.takeSerial_ != serial) return;
        const double took = c.watchTick(among, serial);
        auto again = next.lock();
        if (!again || !c.isTakeActive_ || c.takeSerial_ != serial) return;
        const auto due =
            start + std::chrono::duration<double>(LanguageSwitch::firstWatch + LanguageSwitch::hop * (k + 1));
        const double delay = std::max(took, std::chrono::duration<double>(due - SteadyClock::now()).count());
        WorkItem timer = c.detectQueue_->after(delay, [again, k] { (*again)(k + 1); });
        std::lock_guard guard(c.lock_);
        c.switchTimer_ = timer;
    };
    // The timer items own the tick; the tick only refers to itself weakly.
    const double first = std::chrono::duration<double>(start - SteadyClock::now()).count() + LanguageSwitch::firstWatch;
    WorkItem timer = detectQueue_->after(std::max(0.0, first), [tick] { (*tick)(0); });
    std::lock_guard guard(lock_);
    switchTimer_ = timer;
}

double DictationController::watchTick(const QStringList& among, int serial) {
    const std::vector<float> samples = recorder_->peek();
    const int n = static_cast<int>(samples.size());
    const double after = lastGridEnd_.serial == serial ? lastGridEnd_.end : 0.0;
    const auto grid = LanguageSwitch::gridEnd(n, after);
    if (!grid) return 0;
    const double g = *grid;
    lastGridEnd_ = {serial, g};
    const int end = std::min(n, static_cast<int>(g * 16000));
    // Quiet since the last pass, or the end of a word it heard, tells no
    // language: the pass is skipped, and the recogniser the stream shares is
    // free for the draft made in the pause.
    if (!LanguageSwitch::hasNewSpeech(std::min(static_cast<int>(after * 16000), end), end, samples)) return 0;
    const int begin = std::max(end - 32000, 0);
    const std::vector<float> window(samples.begin() + begin, samples.begin() + end);

    const auto started = SteadyClock::now();
    const auto guess = whisper_.detectLanguage(window, among, true, true);
    const double took = std::chrono::duration<double>(SteadyClock::now() - started).count();
    if (watchPasses_.serial != serial) watchPasses_ = {serial, 0, 0, 0};
    ++watchPasses_.count;
    watchPasses_.seconds += took;
    watchPasses_.longest = std::max(watchPasses_.longest, took);

    if (guess && takeSerial_ == serial) record(Reading{g, guess->code, guess->share}, serial);
    return took;
}

void DictationController::record(const Reading& reading, int serial) {
    if (readings_.serial != serial) readings_ = {serial, {}};
    readings_.list.push_back(reading);
}

// Settling a released take (work queue)

DictationController::Settled DictationController::settleLanguage(const std::vector<float>& samples, const Prefs& p,
                                                                 int serial) {
    // Only this take's detection counts: a delayed settling may find the
    // slot already holding a newer take's.
    std::optional<WhisperEngine::LanguageGuess> latest;
    int seen = 0;
    std::optional<QString> sticky;
    std::vector<Reading> readings;
    detectQueue_->sync([&] {
        std::lock_guard guard(lock_);
        if (detection_ && detection_->serial == serial) {
            latest = detection_->guess;
            seen = detection_->samples;
        }
        sticky = stickyLanguage_;
        if (readings_.serial == serial) readings = readings_.list;
    });
    const QStringList declared = languagesOfTake(serial, p);
    const int total = static_cast<int>(samples.size());
    const bool watched = LanguageSwitch::applies(declared);

    QString language;
    if (declared.size() < 2) {
        language = chooseLanguage(latest, seen, sticky, declared);
    } else {
        auto reason = redetectReason(latest, seen, total, readings, watched);
        // The watch missed the take's end (a pass was still running at the
        // release), but the take was decoded while held in the language the
        // passes heard: that decode stands, and no detection holds it back.
        if (reason && !redetectReason(latest, seen, total, readings, false)) {
            const QString heard = chooseLanguage(latest, seen, sticky, declared);
            if (latest && latest->code == heard && whisper_.heldIn(samples, heard)) {
                Log::write(QStringLiteral("dictation: not detected again at commit — the take was decoded while held "
                                          "in ") +
                           heard + *reason);
                reason.reset();
            }
        }
        if (reason) {
            if (const auto guess = whisper_.detectLanguage(samples, declared, false)) {
                Log::write(QStringLiteral("dictation: re-detected at commit — ") + guess->code + *reason);
                latest = guess;
                seen = total;
                // Into the slot only while it is still this take's: a newer
                // take keeps the language its own passes heard.
                detectQueue_->sync([&] {
                    std::lock_guard guard(lock_);
                    if (takeSerial_ == serial) detection_ = Detection{serial, *guess, total};
                });
            }
        }
        language = chooseLanguage(latest, seen, sticky, declared);
        if (const auto o = watchOverrules(language, latest, readings)) {
            int sure = 0;
            for (const Reading& r : readings)
                if (r.share >= LanguageSwitch::sure) ++sure;
            Log::write(QString::asprintf(
                "dictation: the watch overrules the pass at commit — %s (pass %s share %.2f over %.2f s; %d "
                "readings all %s, %d sure)",
                utf8(*o).constData(), utf8(latest->code).constData(), static_cast<double>(latest->share), seconds(seen),
                static_cast<int>(readings.size()), utf8(*o).constData(), sure));
            language = *o;
        }
    }

    // A language heard clearly but not declared is tried first when its
    // script can confirm it; the decode keeps it only in that script.
    Settled settled{language, readings, std::nullopt, std::nullopt};
    if (latest && latest->undeclared && !declared.contains(*latest->undeclared)) {
        const QString u = *latest->undeclared;
        if (LanguageSwitch::hasOwnScript(u)) {
            Log::write(QString::asprintf(
                "dictation: heard %s p=%.2f, not declared (%s together p=%.2f over %.2f s) — trying it before %s",
                utf8(u).constData(), static_cast<double>(latest->undeclaredP),
                utf8(declared.join(QStringLiteral(","))).constData(), static_cast<double>(latest->declaredP),
                seconds(seen), utf8(language).constData()));
            settled.outside = u;
        } else {
            Log::write(QString::asprintf(
                "dictation: heard %s p=%.2f, not declared, over %.2f s — no script to confirm it by, kept %s",
                utf8(u).constData(), static_cast<double>(latest->undeclaredP), seconds(seen),
                utf8(language).constData()));
        }
    }

    int passes = 0;
    double total_s = 0, longest = 0;
    detectQueue_->sync([&] {
        if (watchPasses_.serial != serial) return;
        passes = watchPasses_.count;
        total_s = watchPasses_.seconds;
        longest = watchPasses_.longest;
    });
    const LanguageSwitch::Decision decision = LanguageSwitch::explain(samples, readings, std::nullopt);
    if (watched) {
        QStringList texts;
        for (const Reading& r : readings) texts << readingText(r);
        Log::write(QString::asprintf("dictation: watch n=%d passes=%d avg=%.2fs max=%.2fs readings=[%s] → %s",
                                     static_cast<int>(readings.size()), passes, passes ? total_s / passes : 0.0,
                                     longest, utf8(texts.join(QStringLiteral(", "))).constData(),
                                     utf8(decision.summary()).constData()));
    }
    settled.parts = decision.parts;
    return settled;
}

void DictationController::settle(std::vector<float> samples, Prefs p, int serial, QDateTime released,
                                 std::optional<QDateTime> keyUp, std::optional<int> settleSerial,
                                 std::shared_ptr<ContextPrompt::Pending> context, std::shared_ptr<LiveSession> live) {
    // Noise lands nothing whatever its language: the recogniser is not
    // asked to hear it again.
    const Settled s = heardAsNoise(whisper_, samples) ? Settled{languageForTake(p), {}, std::nullopt, std::nullopt}
                                                      : settleLanguage(samples, p, serial);
    transcribeAndInsert(samples, s.language, p, languagesOfTake(serial, p), std::nullopt, std::nullopt, released, keyUp,
                        s.parts, s.outside, settleSerial, std::move(context), std::move(live));
}
