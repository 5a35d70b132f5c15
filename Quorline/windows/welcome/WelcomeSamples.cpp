// The read page's sample paragraph, one per language: a welcome, that each
// word lights up as it is heard, and that nothing leaves the computer.
#include <QHash>

#include "windows/welcome/WelcomeWindow.h"

// The codes are tried in order and the first one with a paragraph wins, so the order of the list
// is a ranking. For {"nl", "pt-BR"} the first has no entry and the second gives the Portuguese
// text.
QString WelcomeWindow::sample(const QStringList& codes) {
    // Built once, on the first call, and shared by later ones. The keys must be two lower-case
    // letters, since the lookup below cuts each code to that length and compares case.
    static const QHash<QString, QString> paragraphs = {
        {QStringLiteral("en"),
         QStringLiteral("Welcome to Quorline. Every word you hear lights up as it is spoken, so your eyes and ears "
                        "stay in the same place. All of it happens on this computer: nothing you read or say ever "
                        "leaves it.")},
        {QStringLiteral("ko"),
         QStringLiteral(
             "반가워요. Quorline에 오신 것을 환영합니다. 들리는 단어마다 읽히는 순간 강조되어, 눈과 귀가 늘 같은 곳에 "
             "머뭅니다. 이 모든 일은 이 컴퓨터 안에서 일어나며, 읽거나 말한 내용은 절대 밖으로 나가지 "
             "않습니다.")},
        {QStringLiteral("ja"),
         QStringLiteral("Quorlineへようこそ。聞こえる言葉は、読み上げられるそばから一語ずつ光るので、目と耳がいつも"
                        "同じ場所にいられます。すべてはこのコンピューターの中で行われ、読んだ内容も話した内容も外へ"
                        "出ることはありません。")},
        {QStringLiteral("zh"),
         QStringLiteral("欢迎使用 Quorline。你听到的每个词都会在读出时亮起，让眼睛和耳朵始终停在同一处。"
                        "这一切都在这台电脑上完成，你读的和说的内容都不会离开它。")},
        {QStringLiteral("es"),
         QStringLiteral("Te damos la bienvenida a Quorline. Cada palabra que oyes se ilumina al pronunciarse, así "
                        "que tus ojos y tus oídos van al mismo sitio. Todo ocurre en este ordenador: nada de lo que "
                        "lees o dices sale de él.")},
        {QStringLiteral("fr"),
         QStringLiteral("Bienvenue dans Quorline. Chaque mot que vous entendez s'illumine au moment où il est "
                        "prononcé : vos yeux et vos oreilles restent au même endroit. Tout se passe sur cet "
                        "ordinateur, et rien de ce que vous lisez ou dites ne le quitte.")},
        {QStringLiteral("de"),
         QStringLiteral("Willkommen bei Quorline. Jedes Wort, das du hörst, leuchtet auf, während es gesprochen "
                        "wird, damit Augen und Ohren an derselben Stelle bleiben. Alles geschieht auf diesem "
                        "Computer: Nichts, was du liest oder sagst, verlässt ihn.")},
        {QStringLiteral("it"),
         QStringLiteral("Benvenuto in Quorline. Ogni parola che senti si illumina mentre viene pronunciata, così "
                        "occhi e orecchie restano nello stesso punto. Tutto avviene su questo computer: niente di "
                        "ciò che leggi o dici lo lascia.")},
        {QStringLiteral("pt"),
         QStringLiteral("Bem-vindo ao Quorline. Cada palavra que você ouve se acende enquanto é falada, para que "
                        "olhos e ouvidos fiquem no mesmo lugar. Tudo acontece neste computador: nada do que você "
                        "lê ou diz sai dele.")},
    };
    for (const QString& code : codes) {
        // The first two characters drop region and script, so "zh-Hant" and "zh" both give the one
        // Chinese text. A code shorter than two characters is looked up as it is and finds
        // nothing.
        const auto it = paragraphs.find(code.left(2));
        if (it != paragraphs.end()) return *it;
    }
    // Reached for an empty list or when no code matched. The English entry has to stay in the
    // table: without it value() would return an empty string and the page would have no sample.
    return paragraphs.value(QStringLiteral("en"));
}
