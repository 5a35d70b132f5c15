#pragma once
// The reader's generation passes, shared by the files that run them.
#include "reading/Reader.h"

// Everything one generation pass needs, taken on the main thread when the
// pass is queued, so that the pass never reads the reader's own fields.
struct Reader::Snapshot {
    std::weak_ptr<Reader> reader;
    std::shared_ptr<Shared> shared;
    int token = 0;
    int epoch = 0;
    int from = 0;
    std::vector<SentencePtr> sentences;
    std::vector<LanguagePref> spokenLanguages;
    std::optional<LanguagePref> sharedVoice;
    bool bySentence = false;
    std::optional<QString> readAs;
    bool builtIn = false;
};
