/*
 * Collects one take of audio from the microphone or from a file fed at the pace of speech. Both
 * sources end in deliver(), which appends the chunk, updates the peak and calls the listener under
 * lock_, then sends the level to the main queue. engineMutex_ covers starting, stopping and
 * restarting the engine; where both locks are held, it is taken before lock_. If the input device
 * changes during a take, the engine is rebuilt and recording goes on into the same buffer.
 */
#include "recognition/AudioRecorder.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/L10n.h"
#include "core/Log.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioInputEngine.h"
#include "platform/audio/PlatformError.h"
#include "platform/audio/SampleRateConverter.h"
#include "platform/queues/MainQueue.h"

namespace {
constexpr int kTapFrames = 2048;
// At 16000 samples a second this is 100 ms of sound, equal to the pause feed() makes after each
// chunk. Change the two together.
constexpr size_t kSimulatedChunk = 1600;

// Marks a recorder that has not been started; elapsed() tests for it.
QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }
}  // namespace

AudioRecorder::AudioRecorder() : startedAt_(distantPast()) {}

// The constructor is private, which rules out std::make_shared. Shared ownership is required
// because the tap, the feeder and the notifications rely on weak_from_this().
std::shared_ptr<AudioRecorder> AudioRecorder::make() { return std::shared_ptr<AudioRecorder>(new AudioRecorder()); }

AudioRecorder::~AudioRecorder() {
    // The feeder thread is detached and cannot be joined, so it is told to quit through the flag
    // it shares.
    if (simulation_) simulation_->store(true);
    std::lock_guard<std::recursive_mutex> guard(engineMutex_);
    stopEngine();
}

// Samples at a steady 0.05 have an RMS of 0.05 and give 0.6; any RMS from 1/12 upwards gives 1.
// The sum is kept in double so that long buffers lose little precision.
float AudioRecorder::level(const float* samples, size_t count) {
    if (count == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::min(12.0f * static_cast<float>(std::sqrt(sum / static_cast<double>(count))), 1.0f);
}

void AudioRecorder::start() {
    std::lock_guard<std::recursive_mutex> guard(engineMutex_);
    if (isRecording_.load()) return;
    if (!simulatedFile) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            samples_.clear();
            peak_ = 0;
        }
        restarts_ = 0;
        // May throw. isRecording_ is set after it, so a failed start leaves the recorder idle and
        // ready for another try.
        startEngine();
        startedAt_ = QDateTime::currentDateTimeUtc();
        isRecording_.store(true);
        return;
    }
    // The file is read whole before any state changes, so an unreadable one leaves the last take's
    // peak and start time alone.
    auto samples = AudioFile::readMono(*simulatedFile, outFormat.sampleRate);
    if (!samples) throw PlatformError(QStringLiteral("Quorline"), 1, "Cannot read " + *simulatedFile);
    {
        std::lock_guard<std::mutex> lock(lock_);
        samples_.clear();
        peak_ = 0;
        simulationDelivered_ = false;
    }
    // A take from a file is timed as one from the microphone.
    startedAt_ = QDateTime::currentDateTimeUtc();
    // Must be set before the thread starts, since feed() quits as soon as it sees that no take is
    // running.
    isRecording_.store(true);
    // A new flag for each take: a feeder left from the last take keeps its own cancelled flag and
    // is not revived by this start.
    simulation_ = std::make_shared<std::atomic<bool>>(false);
    std::thread(&AudioRecorder::feed, weak_from_this(), std::move(*samples), simulation_).detach();
}

// Delivers the file in chunks, 4000 samples going out as 1600, 1600 and 800. The recorder is
// locked again for each chunk and let go before the pause, so the sleeping thread does not keep it
// alive.
void AudioRecorder::feed(std::weak_ptr<AudioRecorder> weak, std::vector<float> samples,
                         std::shared_ptr<std::atomic<bool>> cancelled) {
    for (size_t at = 0; at < samples.size(); at += kSimulatedChunk) {
        {
            auto self = weak.lock();
            if (!self || cancelled->load() || !self->isRecording_.load()) return;
            std::vector<float> chunk(
                samples.begin() + static_cast<std::ptrdiff_t>(at),
                samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + kSimulatedChunk)));
            const float lvl = level(chunk.data(), chunk.size());
            self->deliver(std::move(chunk), lvl);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (auto self = weak.lock()) {
        // A take stopped after the last chunk but before this point does not count as delivered
        // whole.
        if (cancelled->load()) return;
        std::lock_guard<std::mutex> lock(self->lock_);
        self->simulationDelivered_ = true;
    }
}

// Call with engineMutex_ held. Each start builds a new engine, and each failure leaves engine_
// empty before throwing. The first two have no tap, converter or observer to undo yet; the last
// one goes through stopEngine().
void AudioRecorder::startEngine() {
    auto engine = std::make_shared<AudioInputEngine>();
    engine_ = engine;
    const auto noInput = [] {
        return PlatformError(QStringLiteral("Quorline"), 1,
                             L(QStringLiteral("The microphone could not be opened. Check that one is connected and no "
                                              "other program holds it, or choose another in the sound settings.")));
    };
    if (!engine->open(kTapFrames)) {
        engine_.reset();
        throw noInput();
    }
    const AudioFormat in = engine->inputFormat();
    if (in.sampleRate <= 0 || in.channels <= 0) {
        engine_.reset();
        throw noInput();
    }
    Log::write(QStringLiteral("mic: %1Hz %2ch").arg(static_cast<qint64>(in.sampleRate)).arg(in.channels));
    // Made before the tap is installed, because tap() drops its data when there is no converter.
    // It takes one channel, as tap() passes on the first channel alone.
    converter_ = std::make_unique<SampleRateConverter>(in.sampleRate, outFormat.sampleRate, 1);
    // The engine stops calling the tap before this recorder goes away.
    engine->installTap([this](const float* data, int frames, const AudioFormat& format) { tap(data, frames, format); });
    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    // The handler holds this engine, so inputChanged() can tell whether the news concerns the
    // engine still in use. The recorder is held weakly, so the observer does not keep it alive.
    configObserver_ = NotificationCenter::shared().addObserver(
        audioEngineConfigurationChange(),
        [weak, engine](const Notification&) {
            if (auto self = weak.lock()) self->inputChanged(engine);
        },
        engine.get());
    if (!engine->start()) {
        stopEngine();
        throw PlatformError(QStringLiteral("Quorline"), 1, QStringLiteral("The audio input could not start."));
    }
}

// Takes down whatever exists, so it also serves a half-built engine or none at all. The converter
// goes last because tap() uses it without a lock.
void AudioRecorder::stopEngine() {
    if (configObserver_) NotificationCenter::shared().removeObserver(configObserver_);
    configObserver_.reset();
    if (engine_) {
        engine_->removeTap();
        engine_->stop();
        engine_.reset();
    }
    converter_.reset();
}

// Keeps the first channel of interleaved data: with two channels it reads positions 0, 2, 4 and so
// on. The level is measured before resampling, and when the converter yields no output yet,
// neither samples nor level go out.
void AudioRecorder::tap(const float* interleaved, int frames, const AudioFormat& format) {
    if (frames <= 0 || !converter_) return;
    const int n = format.channels;
    firstChannel_.resize(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) firstChannel_[static_cast<size_t>(f)] = interleaved[f * n];
    const float lvl = level(firstChannel_.data(), firstChannel_.size());
    std::vector<float> out = converter_->process(firstChannel_.data(), frames);
    if (out.empty()) return;
    deliver(std::move(out), lvl);
}

void AudioRecorder::deliver(std::vector<float> chunk, std::optional<float> lvl) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (lvl) peak_ = std::max(peak_, *lvl);
        samples_.insert(samples_.end(), chunk.begin(), chunk.end());
        // Called with lock_ held, which keeps chunks in order. The mutex is not recursive, so a
        // listener that calls peek(), peakLevel(), stream() or stop() on this thread would
        // deadlock.
        if (listener_) listener_(chunk);
    }
    if (lvl) {
        std::weak_ptr<AudioRecorder> weak = weak_from_this();
        const float value = *lvl;
        MainQueue::async([weak, value] {
            auto self = weak.lock();
            if (self && self->onLevel) self->onLevel(value);
        });
    }
}

std::vector<float> AudioRecorder::stop() {
    std::lock_guard<std::recursive_mutex> guard(engineMutex_);
    if (!isRecording_.load()) return {};
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Removed first, so audio arriving while the engine winds down does not reach a listener
        // whose take is over. lock_ is released again before stopEngine(), so a tap call still
        // running can finish its delivery.
        listener_ = nullptr;
    }
    if (simulation_) simulation_->store(true);
    simulation_.reset();
    stopEngine();
    isRecording_.store(false);
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<float> taken;
    taken.swap(samples_);
    return taken;
}

void AudioRecorder::cancel() { (void)stop(); }

std::vector<float> AudioRecorder::peek() {
    std::lock_guard<std::mutex> lock(lock_);
    return samples_;
}

void AudioRecorder::stream(Listener listener) {
    std::lock_guard<std::mutex> lock(lock_);
    listener_ = std::move(listener);
    // The replay and the installation share one lock with deliver(), so no chunk is missed or sent
    // twice between them.
    if (listener_ && !samples_.empty()) listener_(samples_);
}

void AudioRecorder::simulateInputChange() {
    std::lock_guard<std::recursive_mutex> guard(engineMutex_);
    // Posted with engineMutex_ held. If the observer runs at once on this thread, inputChanged()
    // locks it again, which the recursive mutex permits.
    if (engine_) NotificationCenter::shared().post(audioEngineConfigurationChange(), engine_.get());
}

void AudioRecorder::inputChanged(const std::shared_ptr<AudioInputEngine>& engine) {
    std::lock_guard<std::recursive_mutex> guard(engineMutex_);
    // News about an engine that has been replaced, or that comes after the take ended, is ignored.
    if (!isRecording_.load() || engine_ != engine) return;
    stopEngine();
    // Three restarts are allowed per take; a fourth change leaves the engine off. The take still
    // counts as recording, and stop() returns what was captured until then.
    if (restarts_ >= 3) {
        Log::write(QStringLiteral("mic: input changed again, gave up after %1 restarts").arg(restarts_));
        return;
    }
    ++restarts_;
    try {
        startEngine();
        Log::write(QStringLiteral("mic: input changed mid-take, restarted (%1)").arg(restarts_));
    } catch (const PlatformError& e) {
        stopEngine();
        Log::write("mic: input changed mid-take, restart failed — " + e.localizedDescription());
    }
}

float AudioRecorder::peakLevel() {
    std::lock_guard<std::mutex> lock(lock_);
    return peak_;
}

double AudioRecorder::elapsed() const {
    // Without this test a recorder that was never started would report the time since the year 1.
    if (startedAt_ == distantPast()) return 0;
    return static_cast<double>(startedAt_.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

bool AudioRecorder::simulationDelivered() {
    std::lock_guard<std::mutex> lock(lock_);
    return simulationDelivered_;
}

void AudioRecorder::forgetSimulation() {
    std::lock_guard<std::mutex> lock(lock_);
    simulationDelivered_ = false;
}
