#pragma once
// A known voice catalogue for the picker's tests, put in place as a
// discovery would, and a sample renderer that writes a real WAV of a tone
// (optionally held until the test lets it go).
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "reading/picker/VoiceSample.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/VoiceCatalog.h"

namespace picker_fixture {

// Samples play through SDL's disk driver, faster than real time, unless the
// environment already names an audio output.
inline const bool diskAudio = [] {
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    setenv("SDL_DISKAUDIODELAY", "0", 0);
    return true;
}();

inline VoiceOption voice(const char* id, const char* name, Provider provider, const char* gender,
                         const char* spokenBy = "") {
    VoiceOption v;
    v.spokenBy = QString::fromUtf8(spokenBy);
    v.id = QString::fromUtf8(id);
    v.name = QString::fromUtf8(name);
    v.provider = provider;
    v.gender = QString::fromUtf8(gender);
    v.quality = provider == Provider::apple ? 1 : 0;
    return v;
}

inline LanguageCapability language(const char* code, const char* name, std::vector<VoiceOption> voices) {
    LanguageCapability c;
    c.code = QString::fromUtf8(code);
    c.name = QString::fromUtf8(name);
    c.voices = std::move(voices);
    c.preferred = c.voices.empty() ? Provider::apple : c.voices.front().provider;
    c.kokoroTimed = ProviderRegistry::kokoroTimedLanguages();
    return c;
}

// American and British English, Japanese, Spanish, French, and Dutch with
// no usable voice.
inline void seedCatalogue() {
    using P = Provider;
    std::vector<LanguageCapability> caps = {
        language("en-US", "English (US)",
                 {voice("af_quorla", "Quorla", P::kokoro, "Female", "festival slt"),
                  voice("am_tobin", "Tobin", P::kokoro, "Male", "flite kal16"),
                  voice("st_en_F3", "Mira", P::supertonic, "Female", "festival slt"),
                  voice("gmw/en-US", "English (America)", P::apple, "")}),
        language("en-GB", "English (UK)",
                 {voice("bf_ellery", "Ellery", P::kokoro, "Female"), voice("bm_hollis", "Hollis", P::kokoro, "Male")}),
        language("ja-JP", "Japanese", {voice("jf_sakura", "Sakura", P::kokoro, "Female")}),
        language("es-ES", "Spanish",
                 {voice("ef_lucia", "Lucía", P::kokoro, "Female"), voice("em_bruno", "Bruno", P::kokoro, "Male")}),
        language("fr-FR", "French", {voice("ff_camille", "Camille", P::kokoro, "Female")}),
        language("nl-NL", "Dutch", {}),
    };
    VoiceCatalog::shared().adopt(std::move(caps), false);
}

// Renders a tone of `seconds` into a real WAV file; while `hold` is set the
// render waits (a sample "still being made"), so tests can stop or supersede it.
struct HeldRender {
    double seconds = 0.4;
    std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::vector<QString>> paths = std::make_shared<std::vector<QString>>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();

    VoiceSample::Render renderer() const {
        auto hold = this->hold;
        auto renders = this->renders;
        auto paths = this->paths;
        auto lock = this->lock;
        const auto length = static_cast<size_t>(seconds * 24000);
        return [hold, renders, paths, lock, length](const QString&, const LanguagePref&) -> std::optional<QString> {
            while (hold->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::vector<float> samples(length);
            for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(double(i) * 0.05));
            auto path = RunSynthesizer::writeWAV(PCMBuffer::mono(std::move(samples), 24000));
            ++*renders;
            if (path) {
                std::lock_guard<std::mutex> g(*lock);
                paths->push_back(*path);
            }
            return path;
        };
    }
    std::vector<QString> written() const {
        std::lock_guard<std::mutex> g(*lock);
        return *paths;
    }
};

}  // namespace picker_fixture
