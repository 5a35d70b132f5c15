// Vocabulary terms the speech did not say leave the text; those it said, as
// written or in their spoken form, stay.
#include "dictation/UnsaidTerms.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

QL_CHECK_GROUP(unsaidTerms) {
    const std::vector<VocabEntry> entries{{"Nguyen", "Win", ""}, {"Kubernetes", "", ""}};
    const QStringList terms{"Nguyen", "Kubernetes"};
    struct Case {
        const char* name;
        QString text, plain, want;
    };
    const std::vector<Case> cases{
        {"a term as a sentence of its own goes with its end mark",
         "Unless to be rather selfish is to be ill-disposed. Nguyen.",
         "Unless to be rather selfish is to be ill-disposed.", "Unless to be rather selfish is to be ill-disposed."},
        {"a term inside a sentence goes with one blank", "Ask Nguyen about it.", "Ask about it.", "Ask about it."},
        {"a term at the end of a sentence leaves its end mark", "I met Nguyen.", "I met him.", "I met."},
        {"a term said in its spoken form stays", "Ask Nguyen about it.", "Ask Win about it.", "Ask Nguyen about it."},
        {"a term the plain decode also wrote stays", "We run Kubernetes.", "We run kubernetes.", "We run Kubernetes."},
        {"a term only inside another word is no term", "Nguyenville is far.", "Nguyenville is far.",
         "Nguyenville is far."},
        {"every occurrence goes", "Nguyen, Nguyen.", "", ""},
    };
    for (const Case& c : cases) {
        const QString got = UnsaidTerms::drop(c.text, terms, c.plain, entries);
        UnitTests::check(QStringLiteral("unsaid terms: ") + c.name, got == c.want,
                         [&] { return Describe::debugQuoted(got); });
    }
    UnitTests::check("unsaid terms: the terms a text holds, ignoring case",
                     UnsaidTerms::within("ask nguyen", terms) == QStringList{"Nguyen"});
}
