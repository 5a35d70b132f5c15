/*
 * Supplies a fixed set of three made-up history entries in Korean, Japanese or English, with times
 * counted back from the moment of the call.
 */
#include "windows/settings/SampleHistory.h"

namespace SampleHistory {

std::vector<HistoryItem> items(AppLanguage language) {
    static const char* english[] = {"Meeting notes: we agreed to share the draft by next Tuesday.",
                                    "The new option is off by default and can be turned on in Settings.",
                                    "Deploy starts at three this afternoon."};
    static const char* japanese[] = {"議事録：来週の火曜日までに草案を共有することになりました。",
                                     "新しいオプションは初期状態でオフになっていて、設定でオンにできます。",
                                     "今日の午後3時にデプロイを始めます。"};
    static const char* korean[] = {"회의록 요약: 다음 주 화요일까지 초안을 공유하기로 했어요.",
                                   "새 기능은 기본적으로 꺼져 있고 설정에서 켤 수 있어요.",
                                   "오늘 오후 세 시에 배포를 시작합니다."};
    // Any language other than Korean and Japanese gets the English texts.
    const char** texts = language == AppLanguage::korean     ? korean
                         : language == AppLanguage::japanese ? japanese
                                                             : english;
    // Ages in seconds, newest first: 90 is a minute and a half, 10800 is 3 hours and 93600 is 26
    // hours, so the last item always falls on an earlier day.
    static const qint64 ages[] = {90, 10800, 93600};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<HistoryItem> list;
    // Identifiers are new on every call, so two lists never share an item's id.
    for (int i = 0; i < 3; ++i)
        list.push_back({QUuid::createUuid(), QString::fromUtf8(texts[i]), now.addSecs(-ages[i])});
    return list;
}

}  // namespace SampleHistory
