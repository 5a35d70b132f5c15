#pragma once
// What the model wrote again, back to back, over audio that cannot hold a
// second saying: far shorter than the first saying took, or quiet. Such a
// repeat is cut, from one segment to the next and within one segment; a
// sentence the speaker said twice keeps both. Text written without blanks
// (Chinese, Japanese, Thai) is taken a character at a time.
#include <QString>
#include <vector>

#include "recognition/SpeechModelBackend.h"

namespace ModelRepeats {

struct Cut {
    QString text;                   // as the model wrote it
    int words = 0;                  // of scripts written with blanks between them
    int characters = 0;             // of scripts written without (Chinese, Japanese, Thai)
    double start = 0, seconds = 0;  // the audio it was written over
};

struct Kept {
    std::vector<SpeechModelBackend::Segment> segments;  // what stands, without the repeats
    std::vector<Cut> cuts;                              // in the order of the text
};

// How much was cut, for the log: "22 words", "18 characters", "2 words and
// 14 characters".
QString amount(const Cut& cut);

// `levels`: the take's frame levels (SoundLevels::frames); without them all
// audio is taken to hold speech and nothing is cut.
Kept cut(const std::vector<SpeechModelBackend::Segment>& segments, const std::vector<float>& levels);

}  // namespace ModelRepeats
