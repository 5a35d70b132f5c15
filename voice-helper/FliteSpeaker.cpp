// flite's English voices, linked in and registered once.
#include "Speaker.h"

extern "C" {
#include <flite/flite.h>
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
}

#include <map>

namespace {

using Register = cst_voice* (*)(const char*);

// Maps each name a caller may ask for to the function that registers its voice; voice() refuses
// names that have no entry here.
const std::map<std::string, Register>& registry() {
    static const std::map<std::string, Register> r = {
        {"cmu_us_slt", register_cmu_us_slt},
        {"cmu_us_rms", register_cmu_us_rms},
        {"cmu_us_kal16", register_cmu_us_kal16},
    };
    return r;
}

// Walks word, syllable, segment through SylStructure and fails if the word has no segments. With
// segment ends 0.20, 0.31 and 0.45, a word made of the last two spans 0.20 to 0.45.
bool wordSpan(cst_item* word, double& start, double& end) {
    cst_item* syl = item_as(word, "SylStructure");
    cst_item* firstSyl = syl ? item_daughter(syl) : nullptr;
    cst_item* lastSyl = syl ? item_last_daughter(syl) : nullptr;
    cst_item* firstSeg = firstSyl ? item_daughter(firstSyl) : nullptr;
    cst_item* lastSeg = lastSyl ? item_last_daughter(lastSyl) : nullptr;
    if (!firstSeg || !lastSeg) return false;
    // The Segment relation runs across word borders, so this finds the previous word's last
    // segment; the utterance's first segment has none and starts at 0.
    cst_item* before = item_prev(item_as(firstSeg, "Segment"));
    start = before ? item_feat_float(before, "end") : 0.0;
    end = item_feat_float(item_as(lastSeg, "Segment"), "end");
    return end > start;
}

class FliteSpeaker : public Speaker {
public:
    FliteSpeaker() { flite_init(); }

    bool load(const std::string& name, std::string& error) override { return voice(name, error) != nullptr; }

    std::optional<Rendering> speak(const std::string& name, const std::string& text, double stretch,
                                   std::string& error) override {
        Loaded* v = voice(name, error);
        if (!v) return std::nullopt;
        // The setting stays on the voice between calls, so it is computed from the stored base:
        // with base 1.1, stretch 2 sets 2.2 and a later stretch 1 sets 1.1 again.
        flite_feat_set_float(v->voice->features, "duration_stretch", static_cast<float>(v->baseStretch * stretch));
        cst_utterance* utt = flite_synth_text(text.c_str(), v->voice);
        cst_wave* wav = utt ? utt_wave(utt) : nullptr;
        if (!wav) {
            if (utt) delete_utterance(utt);
            error = "flite could not speak the text";
            return std::nullopt;
        }
        Rendering r;
        r.rate = wav->sample_rate;
        // The utterance owns the wave, so the samples are copied out before delete_utterance.
        r.samples.assign(wav->samples, wav->samples + wav->num_samples);
        cst_item* lastToken = nullptr;
        int tokenOrdinal = -1;
        for (cst_item* w = relation_head(utt_relation(utt, "Word")); w; w = item_next(w)) {
            double start = 0, end = 0;
            if (!wordSpan(w, start, end)) continue;
            cst_item* token = item_parent(item_as(w, "Token"));
            if (!token) continue;
            // Words read from one token, such as a number spoken as several words, are neighbours
            // and share an ordinal. A token with no sounding word takes none.
            if (token != lastToken) {
                lastToken = token;
                ++tokenOrdinal;
            }
            r.words.push_back({tokenOrdinal, item_name(token), start, end});
        }
        delete_utterance(utt);
        return r;
    }

private:
    struct Loaded {
        cst_voice* voice;
        double baseStretch;
    };

    // Registers a voice on first use and then answers from loaded_. A failure is not stored, so
    // the next request tries again. The returned pointer survives later loads because map nodes do
    // not move.
    Loaded* voice(const std::string& name, std::string& error) {
        if (auto it = loaded_.find(name); it != loaded_.end()) return &it->second;
        const auto reg = registry().find(name);
        if (reg == registry().end()) {
            error = "flite has no voice " + name;
            return nullptr;
        }
        cst_voice* v = reg->second(nullptr);
        if (!v) {
            error = "flite could not load the voice " + name;
            return nullptr;
        }
        // Must be read before speak() first overwrites the feature.
        const double base = flite_get_param_float(v->features, "duration_stretch", 1.0f);
        return &loaded_.emplace(name, Loaded{v, base}).first->second;
    }

    std::map<std::string, Loaded> loaded_;
};

}  // namespace

std::unique_ptr<Speaker> makeSpeaker() { return std::make_unique<FliteSpeaker>(); }
