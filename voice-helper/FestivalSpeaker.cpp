// festival through its C++ library, one voice per process: a voice leaves
// settings behind that the next one does not reset. The text reaches the
// interpreter as a string value, never as program text; only voice names from
// a fixed list are spliced into commands.
#include "Speaker.h"

#include <festival.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

// festival's own default heap (ten million cells) costs over 300 MB per
// process; a voice and a long text need far fewer.
constexpr int kHeapCells = 1000000;

struct VoiceInfo {
    const char* name;
    bool latin1;  // its lexicon and letter rules read ISO 8859-1, not UTF-8
};
constexpr std::array kVoices = {VoiceInfo{"cmu_us_slt_arctic_hts", false}, VoiceInfo{"kal_diphone", false},
                                VoiceInfo{"lp_diphone", true},
                                VoiceInfo{"pc_diphone", true}, VoiceInfo{"hindi_NSK_diphone", false}};

// Code points above U+00FF become a space (the engine sends none).
std::string toLatin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (len == 2 && i + 1 < utf8.size()) {
            const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            out += cp <= 0xFF ? static_cast<char>(cp) : ' ';
        } else {
            out += len == 1 && c < 0x80 ? static_cast<char>(c) : ' ';
        }
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string fromLatin1(const std::string& latin1) {
    std::string out;
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool eval(const std::string& command) { return festival_eval_command(EST_String(command.c_str())) != 0; }

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

// Where a word's sound begins and ends: its first segment's start (the end of
// the segment before it) and its last segment's end.
bool wordSpan(EST_Item* word, double& start, double& end) {
    EST_Item* firstSyl = daughter1(word, "SylStructure");
    EST_Item* lastSyl = daughtern(word, "SylStructure");
    EST_Item* firstSeg = firstSyl ? daughter1(firstSyl) : nullptr;
    EST_Item* lastSeg = lastSyl ? daughtern(lastSyl) : nullptr;
    if (!firstSeg || !lastSeg) return false;
    EST_Item* before = iprev(as(firstSeg, "Segment"));
    start = before ? before->F("end", 0.0f) : 0.0;
    end = as(lastSeg, "Segment") ? as(lastSeg, "Segment")->F("end", 0.0f) : 0.0;
    return end > start;
}

class FestivalSpeaker : public Speaker {
public:
    FestivalSpeaker() {
        festival_initialize(1, kHeapCells);
        eval("(defvar quorline_text \"\")");
        eval("(defvar quorline_utt nil)");
        eval("(defvar quorline_wave nil)");
        eval("(defvar quorline_hts_params nil)");
    }

    bool load(const std::string& voice, std::string& error) override {
        if (voice == current_) return true;
        const auto info = std::find_if(kVoices.begin(), kVoices.end(), [&](const VoiceInfo& v) { return voice == v.name; });
        if (info == kVoices.end()) {
            error = "festival has no voice " + voice;
            return false;
        }
        if (!current_.empty()) {
            error = "this helper speaks " + current_ + " only";
            return false;
        }
        if (!eval("(voice_" + voice + ")")) {
            error = "festival could not load the voice " + voice;
            return false;
        }
        // A voice that names no intonation method gets festival's simple one.
        if (ft_get_param("Int_Method") == NIL) {
            eval("(set! int_simple_params '((f0_mean 110) (f0_std 20)))");
            eval("(Parameter.set 'Int_Method 'Simple)");
        }
        LISP stretch = ft_get_param("Duration_Stretch");
        baseStretch_ = (stretch != NIL && FLONUMP(stretch)) ? FLONM(stretch) : 1.0;
        // HTS voices ignore the duration stretch; their engine takes a speed rate.
        LISP method = ft_get_param("Synth_Method");
        hts_ = method != NIL && EST_String(get_c_string(method)) == "HTS";
        if (hts_) eval("(set! quorline_hts_params hts_engine_params)");
        current_ = voice;
        latin1_ = info->latin1;
        return true;
    }

    std::optional<Rendering> speak(const std::string& voice, const std::string& text, double stretch,
                                   std::string& error) override {
        if (!load(voice, error)) return std::nullopt;
        if (hts_)
            eval("(set! hts_engine_params (append quorline_hts_params (list (list \"-r\" " + number(1.0 / stretch) + "))))");
        else
            eval("(Parameter.set 'Duration_Stretch " + number(baseStretch_ * stretch) + ")");
        const std::string bytes = latin1_ ? toLatin1(text) : text;
        siod_set_lval("quorline_text", strcons(static_cast<long>(bytes.size()), bytes.data()));
        if (!eval("(set! quorline_utt (SynthText quorline_text))") || !eval("(set! quorline_wave (utt.wave quorline_utt))")) {
            error = "festival could not speak the text";
            return std::nullopt;
        }
        EST_Utterance* utt = utterance(siod_get_lval("quorline_utt", nullptr));
        EST_Wave* wav = wave(siod_get_lval("quorline_wave", nullptr));
        if (!utt || !wav) {
            error = "festival produced no utterance";
            return std::nullopt;
        }
        Rendering r;
        r.rate = wav->sample_rate();
        r.samples.resize(static_cast<size_t>(wav->num_samples()));
        for (int i = 0; i < wav->num_samples(); ++i) r.samples[static_cast<size_t>(i)] = wav->a(i, 0);

        EST_Item* lastToken = nullptr;
        int tokenOrdinal = -1;
        for (EST_Item* w = utt->relation("Word")->head(); w; w = inext(w)) {
            double start = 0, end = 0;
            if (!wordSpan(w, start, end)) continue;
            EST_Item* token = parent(w, "Token");
            if (!token) continue;
            if (token != lastToken) {
                lastToken = token;
                ++tokenOrdinal;
            }
            const std::string name = token->name().str();
            r.words.push_back({tokenOrdinal, latin1_ ? fromLatin1(name) : name, start, end});
        }
        siod_set_lval("quorline_utt", NIL);
        siod_set_lval("quorline_wave", NIL);
        return r;
    }

private:
    std::string current_;
    double baseStretch_ = 1.0;
    bool hts_ = false;
    bool latin1_ = false;
};

}  // namespace

std::unique_ptr<Speaker> makeSpeaker() { return std::make_unique<FestivalSpeaker>(); }
