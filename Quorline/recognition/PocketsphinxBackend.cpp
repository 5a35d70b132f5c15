/*
 * Decodes English speech with pocketsphinx, either a whole take at once or as a stream fed in
 * pieces. Both ways open the utterance through the same call, which first selects the search: the
 * general language model alone, or that model mixed with a small one made from the prompt. Closing
 * the utterance makes the final scores available, and the words are then turned into written text
 * with the glossary stored at the start. A model has to be loaded before any utterance can begin,
 * and one decoder holds at most one open utterance.
 */
#include "recognition/PocketsphinxBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/ngram_model.h>

#include "recognition/PromptLanguageModel.h"
#include "recognition/WrittenText.h"

namespace {

// pocketsphinx reports through one process-wide callback.
void forwardMessage(void*, err_lvl_t level, const char* format, ...) {
    // A longer message is cut to 1023 characters and the closing zero.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    using L = SpeechModelBackend::LogLevel;
    L ranked = L::debug;
    switch (level) {
    case ERR_DEBUG: ranked = L::debug; break;
    case ERR_INFO:
    case ERR_INFOCONT: ranked = L::info; break;
    case ERR_WARN: ranked = L::warning; break;
    default: ranked = L::error; break;
    }
    SpeechModelBackend::log(ranked, text);
}

const char* const kSearchPlain = "general";
const char* const kSearchPrompt = "prompt";

// Clamping comes before scaling so that loud input cannot overflow 16 bits: 1.5 becomes 32767 and
// -1.5 becomes -32767.
std::vector<int16_t> toPcm16(const float* samples, int count) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return out;
}

}  // namespace

// Owns the three pocketsphinx handles. Each may still be null when a load gives up halfway, hence
// the checks in the destructor.
struct PocketsphinxBackend::Impl {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    ngram_model_t* general = nullptr;
    // Compared with the next prompt to decide whether the mixed model has to be built again; empty
    // until one has been built.
    std::optional<QString> promptInSearch;  // the prompt the "prompt" search was built for
    QStringList vocabulary;                 // the utterance's terms, for the written text
    bool inUtterance = false;

    ~Impl() {
        if (decoder) ps_free(decoder);
        if (general) ngram_model_free(general);
        if (config) cmd_ln_free_r(config);
    }
};

QString PocketsphinxBackend::defaultModelFolder() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }

PocketsphinxBackend::PocketsphinxBackend(QString modelFolder, float promptWeight)
    : folder_(std::move(modelFolder)), promptWeight_(std::clamp(promptWeight, 0.01f, 0.99f)) {
    // The log settings belong to the process, not to one decoder, so the first instance sets them
    // for all.
    static std::once_flag once;
    std::call_once(once, [] {
        err_set_logfp(nullptr);  // the configuration dump goes straight to this stream
        err_set_callback(&forwardMessage, nullptr);
    });
}

PocketsphinxBackend::~PocketsphinxBackend() = default;

bool PocketsphinxBackend::modelPresentAt(const QString& folder) {
    return QFileInfo(folder + "/en-us/mdef").isFile() && QFileInfo(folder + "/en-us.lm.bin").isFile() &&
           QFileInfo(folder + "/cmudict-en-us.dict").isFile();
}

bool PocketsphinxBackend::modelPresent() const { return modelPresentAt(folder_); }

bool PocketsphinxBackend::load() {
    if (!modelPresent()) return false;
    // Everything is built in a local object and moved in at the end. A load that fails frees what
    // it had made and leaves an earlier loaded model in place.
    auto impl = std::make_unique<Impl>();
    const QByteArray hmm = QFile::encodeName(folder_ + "/en-us");
    const QByteArray lm = QFile::encodeName(folder_ + "/en-us.lm.bin");
    const QByteArray dict = QFile::encodeName(folder_ + "/cmudict-en-us.dict");
    impl->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), nullptr);
    if (!impl->config) return false;
    impl->decoder = ps_init(impl->config);
    if (!impl->decoder) return false;
    // Read separately rather than named in the configuration, because the handle is needed again
    // for mixing with a prompt's model. It shares the decoder's log table so that their scores are
    // on one scale.
    impl->general = ngram_model_read(impl->config, lm.constData(), NGRAM_AUTO, ps_get_logmath(impl->decoder));
    if (!impl->general) return false;
    if (ps_set_lm(impl->decoder, kSearchPlain, impl->general) < 0 || ps_set_search(impl->decoder, kSearchPlain) < 0)
        return false;
    impl_ = std::move(impl);
    return true;
}

void PocketsphinxBackend::unload() { impl_.reset(); }

// The search of this decode: the general model alone, or mixed with the
// prompt's own small model (built once per prompt text).
bool PocketsphinxBackend::useSearchFor(const Params& params) {
    ps_decoder_t* ps = impl_->decoder;
    std::vector<QStringList> words;
    // Only words the decoder's dictionary can pronounce count as known. The lookup returns an
    // allocated string, which has to be freed here.
    if (params.prompt)
        words = PromptLanguageModel::phrases(*params.prompt, [ps](const QString& w) {
            char* phones = ps_lookup_word(ps, w.toUtf8().constData());
            const bool known = phones != nullptr;
            ckd_free(phones);
            return known;
        });
    // Without a prompt, or with no usable phrase in it, the plain search runs. A prompt search
    // built earlier stays registered, so prompts A, none, A build the mix once, while A, B, A
    // build it three times.
    if (words.empty()) return ps_set_search(ps, kSearchPlain) >= 0;
    if (impl_->promptInSearch == params.prompt) return ps_set_search(ps, kSearchPrompt) >= 0;

    // The model reader takes a path, so the text goes through a temporary file. It must be flushed
    // before reading, and it is deleted when this function returns.
    QTemporaryFile file(QDir::tempPath() + "/quorline-prompt-XXXXXX.lm");
    if (!file.open() || file.write(PromptLanguageModel::arpa(words)) < 0 || !file.flush()) return false;
    const QByteArray path = QFile::encodeName(file.fileName());
    ngram_model_t* domain = ngram_model_read(impl_->config, path.constData(), NGRAM_ARPA, ps_get_logmath(ps));
    if (!domain) return false;
    // The set takes over the references it is given. The extra one on the general model keeps it
    // alive for the plain search and later mixes when this set is freed; if making the set fails,
    // both references are released here.
    ngram_model_t* models[2] = {ngram_model_retain(impl_->general), domain};
    char general[] = "general", prompt[] = "prompt";
    char* names[2] = {general, prompt};
    // The weights add up to one: a prompt weight of 0.3 leaves 0.7 to the general model.
    const float32 weights[2] = {1.0f - promptWeight_, promptWeight_};
    ngram_model_t* mixed = ngram_model_set_init(impl_->config, models, names, weights, 2);
    if (!mixed) {
        ngram_model_free(models[0]);
        ngram_model_free(domain);
        return false;
    }
    const bool ok = ps_set_lm(ps, kSearchPrompt, mixed) >= 0;
    ngram_model_free(mixed);  // the search holds its own reference
    if (!ok) return false;
    // Noted only once the search is registered, so a failed build is not taken for a finished one.
    impl_->promptInSearch = params.prompt;
    return ps_set_search(ps, kSearchPrompt) >= 0;
}

// Reads the result of the utterance just ended, so callers end it first.
std::optional<std::vector<SpeechModelBackend::Segment>> PocketsphinxBackend::segments(bool wordTimes) {
    ps_decoder_t* ps = impl_->decoder;
    logmath_t* lmath = ps_get_logmath(ps);
    ps_get_prob(ps);  // computes the posteriors the segments report
    std::vector<Segment> words;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        QString word = QString::fromUtf8(ps_seg_word(seg));
        if (word.startsWith(u'<') || word.startsWith(u'[')) continue;  // silence and noise
        // The dictionary marks further pronunciations with a number, as in "read(2)"; the text
        // keeps "read".
        const int alternative = static_cast<int>(word.indexOf(u'('));
        if (alternative > 0) word.truncate(alternative);
        int sf = 0, ef = 0;
        ps_seg_frames(seg, &sf, &ef);
        int32 ascr = 0, lscr = 0, lback = 0;
        const int32 posterior = ps_seg_prob(seg, &ascr, &lscr, &lback);
        // Converts the decoder's own log base to the natural logarithm and caps it at 0, a
        // probability of one.
        const float ln = std::min(0.0f, static_cast<float>(logmath_log_to_ln(lmath, posterior)));
        // Frames are a hundredth of a second and the last one is included: frames 0 to 49 give
        // 0.00 to 0.50.
        words.push_back({word, sf / 100.0, (ef + 1) / 100.0, 0.0f, {ln}});
    }
    // The model gives bare lower-case words; what leaves here is written text.
    QStringList spoken;
    for (const Segment& w : words) spoken << w.text;
    // The result is read by index below, so it must hold an entry for each spoken word, in the
    // same order.
    const QStringList written = WrittenText::words(spoken, {true, impl_->vocabulary});
    for (size_t i = 0; i < words.size(); ++i) words[i].text = written[static_cast<qsizetype>(i)];
    if (wordTimes) return words;
    // A whole decode is one segment: the words joined, with every token's score.
    Segment all;
    // A decode without words still returns one segment, with empty text and certain to be no
    // speech; with word times the list is simply empty.
    all.noSpeechProb = words.empty() ? 1.0f : 0.0f;
    QStringList text;
    for (const Segment& w : words) {
        text << w.text;
        all.tokenLogprobs.push_back(w.tokenLogprobs.front());
    }
    if (!words.empty()) {
        all.start = words.front().start;
        all.end = words.back().end;
    }
    all.text = text.join(u' ');
    return std::vector<Segment>{all};
}

std::optional<std::vector<SpeechModelBackend::Segment>> PocketsphinxBackend::decode(const float* samples, int count,
                                                                                    const Params& params) {
    // The abort callback is asked once, before the work starts.
    if (params.abort && params.abort()) return std::nullopt;
    if (!beginStream(params)) return std::nullopt;
    // The whole take at once: the decoder then normalises the take's own
    // spectrum over all of it, which a cold stream cannot.
    const auto pcm = toPcm16(samples, count);
    if (ps_process_raw(impl_->decoder, pcm.data(), pcm.size(), FALSE, TRUE) < 0) {
        // Called to close the utterance; its result is dropped.
        endStream();
        return std::nullopt;
    }
    if (ps_end_utt(impl_->decoder) < 0) return std::nullopt;
    impl_->inUtterance = false;
    return segments(params.wordTimes);
}

// Only English is known here: every utterance is English to this model.
std::optional<std::map<QString, float>> PocketsphinxBackend::languageProbabilities(const float*, int, bool) {
    if (!impl_) return std::nullopt;
    return std::map<QString, float>{{QStringLiteral("en"), 1.0f}};
}

int PocketsphinxBackend::countTokens(const QString& text) {
    return static_cast<int>(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

bool PocketsphinxBackend::beginStream(const Params& params) {
    if (!impl_ || !languages().contains(params.language)) return false;
    // An utterance left open is ended and its result dropped, since the search is about to be
    // chosen anew and a second start would fail.
    if (impl_->inUtterance) {
        ps_end_utt(impl_->decoder);
        impl_->inUtterance = false;
    }
    if (!useSearchFor(params) || ps_start_utt(impl_->decoder) < 0) return false;
    impl_->vocabulary = params.vocabulary;
    impl_->inUtterance = true;
    return true;
}

bool PocketsphinxBackend::feedStream(const float* samples, int count) {
    if (!impl_ || !impl_->inUtterance) return false;
    const auto pcm = toPcm16(samples, count);
    return ps_process_raw(impl_->decoder, pcm.data(), pcm.size(), FALSE, FALSE) >= 0;
}

// The best guess so far, without closing the utterance; later audio may change words already
// given.
QString PocketsphinxBackend::streamText() {
    if (!impl_ || !impl_->inUtterance) return {};
    int32 score = 0;
    const char* hyp = ps_get_hyp(impl_->decoder, &score);
    return hyp ? WrittenText::text(QString::fromUtf8(hyp), {false, impl_->vocabulary}) : QString();
}

std::optional<std::vector<SpeechModelBackend::Segment>> PocketsphinxBackend::endStream() {
    if (!impl_ || !impl_->inUtterance) return std::nullopt;
    // Cleared before the call that can fail, so the stream counts as closed either way and a
    // second call returns nothing.
    impl_->inUtterance = false;
    if (ps_end_utt(impl_->decoder) < 0) return std::nullopt;
    return segments(false);
}
