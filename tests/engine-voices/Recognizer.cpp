/*
 * Turns speech samples into text with pocketsphinx and counts how many words differ from the
 * sentence that was read. A caller checks that the decoder loaded, decodes 16 kHz samples, then
 * passes the result with the written sentence to the word comparison. The espeak-ng rendering is
 * resampled to the same rate, so it can be decoded and scored like any other voice.
 */
#include "engine-voices/Recognizer.h"

#include <pocketsphinx.h>

#include <QRegularExpression>
#include <algorithm>

#include "platform/audio/PCMBuffer.h"
#include "platform/audio/SampleRateConverter.h"
#include "platform/audio/SystemSynthesizer.h"

Recognizer::Recognizer() {
    const std::string model = POCKETSPHINX_MODEL_DIR "/en-us";
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (model + "/en-us").c_str(), "-lm",
                          (model + "/en-us.lm.bin").c_str(), "-dict", (model + "/cmudict-en-us.dict").c_str(),
                          "-cmn", "batch", "-logfn", "/dev/null", nullptr);
    if (config_) decoder_ = ps_init(config_);
}

Recognizer::~Recognizer() {
    if (decoder_) ps_free(decoder_);
    if (config_) cmd_ln_free_r(config_);
}

QString Recognizer::decode(const std::vector<float>& samples) {
    std::vector<int16_t> pcm;
    pcm.reserve(samples.size());
    // Full scale is clamped because 1.0 * 32768 does not fit in 16 bits: 1.0 becomes 32767, 0.5
    // becomes 16384.
    for (const float f : samples) pcm.push_back(static_cast<int16_t>(std::clamp(f * 32768.0f, -32768.0f, 32767.0f)));
    ps_start_utt(decoder_);
    // The last two flags ask for the search to run now and mark the data as the whole utterance.
    ps_process_raw(decoder_, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(decoder_);
    int32 score = 0;
    const char* hyp = ps_get_hyp(decoder_, &score);
    return hyp ? QString::fromUtf8(hyp) : QString();
}

namespace {

// Anything but ASCII letters, digits and apostrophes separates words: "well-known" gives two,
// "don't" stays one, and "10" never equals "ten".
QStringList normalised(const QString& text) {
    QString t = text.toLower();
    t.replace(QRegularExpression(QStringLiteral("[^a-z0-9' ]+")), QStringLiteral(" "));
    return t.split(' ', Qt::SkipEmptyParts);
}

}  // namespace

int wordErrors(const QString& reference, const QString& heard) {
    const QStringList a = normalised(reference), b = normalised(heard);
    std::vector<int> row(static_cast<size_t>(b.size() + 1));
    for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<int>(j);
    // After pass i, row[j] is the distance between the first i reference words and the first j
    // heard. "buy bread milk" against "buy milk" goes 0 1 2, 1 0 1, 2 1 1, 3 2 1: one error.
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[static_cast<size_t>(j)];
            row[static_cast<size_t>(j)] =
                std::min({up + 1, row[static_cast<size_t>(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row.back();
}

std::optional<std::vector<float>> espeakEnglish(const QString& text) {
    std::vector<float> samples;
    int rate = 0;
    SystemSynthesizer::Callbacks cb;
    cb.onAudio = [&](const int16_t* pcm, int frames, int sampleRate) {
        rate = sampleRate;
        for (int i = 0; i < frames; ++i) samples.push_back(pcm[i] / 32768.0f);
    };
    // A rate still 0 means no audio arrived, which counts as a failure too.
    if (!SystemSynthesizer::render(text, "gmw/en-US", SystemSynthesizer::kDefaultRate, cb) || rate <= 0)
        return std::nullopt;
    const auto converted = SampleRateConverter::convert(PCMBuffer::mono(std::move(samples), rate), AudioFormat{16000, 1});
    if (!converted) return std::nullopt;
    return converted->channelSamples(0);
}
