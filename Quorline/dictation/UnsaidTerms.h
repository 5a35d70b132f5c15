#pragma once
// Vocabulary terms guide how the speech is spelled; they never add words.
// A term the model wrote although a decode of the same audio without the
// prompt heard it neither as written nor as said is taken out of the text.
// That decode costs the user a wait, so it is made only for terms the first
// decode leaves in doubt. Pure; any thread.
#include <QString>
#include <QStringList>
#include <vector>

#include "core/VocabEntry.h"
#include "recognition/WhisperEngine.h"

namespace UnsaidTerms {

// A segment the model was sure of: its tokens' mean log-probability at least
// this, and its speech not in doubt.
inline constexpr float sureLogprob = -0.5f;
inline constexpr float doubtfulNoSpeech = 0.3f;

// The terms the text holds as whole words, ignoring case, in list order.
QStringList within(const QString& text, const QStringList& terms);

// Those of `held` (terms `text` holds) that the decode's `segments` leave in
// doubt: a term that stands as a sentence of its own (the prompt's echo,
// "… ill-disposed. Nguyen."), that no segment holds whole, or that a segment
// the model was unsure of holds.
QStringList suspect(const QString& text, const QStringList& held,
                    const std::vector<WhisperEngine::Decode::Heard>& segments);

struct Kept {
    QString text;
    QStringList dropped;  // the terms taken out, in list order
};
// The text without those of `terms` that `plain` (the take decoded without
// a prompt) holds neither as written nor in their spoken form (`entries`'
// `say`): a term that stood as a sentence of its own goes with its end mark.
Kept drop(const QString& text, const QStringList& terms, const QString& plain, const std::vector<VocabEntry>& entries);

}  // namespace UnsaidTerms
