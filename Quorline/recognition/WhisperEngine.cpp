#include "recognition/WhisperEngine.h"

#include <QFile>
#include <QFileInfo>
#include <samplerate.h>
#include <sndfile.h>

#include "core/L10n.h"
#include "core/Log.h"
#include "recognition/WhisperModel.h"

namespace {

// The whole file as 16 kHz mono floats; none when it cannot be read as audio.
std::optional<std::vector<float>> readMono16k(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) return std::nullopt;
    std::vector<float> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    if (got <= 0 || info.channels <= 0) return std::nullopt;
    std::vector<float> mono(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += frames[static_cast<size_t>(i * info.channels + c)];
        mono[static_cast<size_t>(i)] = sum / static_cast<float>(info.channels);
    }
    if (info.samplerate == 16000) return mono;
    const double ratio = 16000.0 / info.samplerate;
    std::vector<float> out(static_cast<size_t>(static_cast<double>(mono.size()) * ratio) + 16);
    SRC_DATA data{};
    data.data_in = mono.data();
    data.input_frames = static_cast<long>(mono.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(data.output_frames_gen));
    return out;
}

}  // namespace

QString WhisperEngine::Failure::errorDescription() const {
    switch (kind_) {
    case Kind::modelMissing: return L(QStringLiteral("Speech model not found at %@"), path_);
    case Kind::loadFailed: return L(QStringLiteral("Could not load the speech model at %@"), path_);
    case Kind::decodeFailed: return L(QStringLiteral("Transcription failed"));
    case Kind::tooShort: return L(QStringLiteral("Recording too short"));
    }
    return {};
}

WhisperEngine::WhisperEngine(NotificationCenter& sleepCenter, std::unique_ptr<SpeechModelBackend> backend)
    : backend_(std::move(backend)), sleepCenter_(sleepCenter) {}

bool WhisperEngine::isWarm() const {
    std::lock_guard<std::mutex> g(warmLock_);
    return resident_;
}

std::optional<WhisperEngine::Failure> WhisperEngine::loadLocked() {
    if (isWarm()) return std::nullopt;
    const QString path = WhisperModel::path();
    if (!QFileInfo::exists(path)) return Failure(Failure::Kind::modelMissing, path);
    if (!backend_->load(path)) return Failure(Failure::Kind::loadFailed, path);
    std::lock_guard<std::mutex> g(warmLock_);
    resident_ = true;
    return std::nullopt;
}

std::optional<WhisperEngine::Failure> WhisperEngine::warm() {
    std::optional<Failure> result;
    queue_.sync([&] { result = loadLocked(); });
    return result;
}

void WhisperEngine::unload(const QString& reason) {
    queue_.sync([&] {
        bool wasLoaded;
        {
            std::lock_guard<std::mutex> g(warmLock_);
            lastUnloadRequest_ = reason;
            wasLoaded = resident_;
            resident_ = false;
        }
        if (!wasLoaded) return;
        backend_->unload();
        Log::write("whisper: model unloaded (" + reason + ")");
    });
}

std::optional<QString> WhisperEngine::lastUnloadRequest() const {
    std::lock_guard<std::mutex> g(warmLock_);
    return lastUnloadRequest_;
}

std::vector<WhisperEngine::AlignedWord> WhisperEngine::align(const QString& file, const QString& language) {
    std::optional<Failure> failure;
    std::vector<AlignedWord> words;
    queue_.sync([&] {
        const auto samples = readMono16k(file);
        if (!samples) {
            failure = Failure(Failure::Kind::decodeFailed);
            return;
        }
        if ((failure = loadLocked())) return;
        const auto heard = backend_->align(*samples, language);
        if (!heard) {
            failure = Failure(Failure::Kind::decodeFailed);
            return;
        }
        for (const auto& w : *heard) words.push_back({w.text, w.start, w.end});
    });
    if (failure) throw *failure;
    return words;
}
