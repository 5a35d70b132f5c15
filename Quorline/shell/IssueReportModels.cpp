// The models an issue report names: the recogniser's and those of the voices
// in use, found where their packages put them, with their real sizes.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include "core/Constants.h"
#include "platform/audio/SystemVoices.h"
#include "reading/picker/VoicePickerButton.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperModel.h"
#include "shell/IssueReport.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceDiscovery.h"

namespace IssueReport {
namespace {

// Regular files under `path` (or the file itself), each resolved file once.
qint64 bytesAt(const QString& path) {
    // The canonical path follows symbolic links and is empty for a path that doesn't exist, which
    // then counts as 0 bytes.
    const QFileInfo top(QFileInfo(path).canonicalFilePath());
    if (top.filePath().isEmpty()) return 0;
    if (top.isFile()) return top.size();
    qint64 total = 0;
    QSet<QString> seen;
    // Hidden files count too. Linked folders are not entered, since FollowSymlinks isn't set, but
    // a link to a file is resolved below.
    QDirIterator it(top.filePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(QFileInfo(it.next()).canonicalFilePath());
        // Several links to one file, or a link beside its target, add its size once, because the
        // set holds resolved paths. Broken links resolve to an empty path and are skipped.
        if (info.filePath().isEmpty() || !info.isFile() || seen.contains(info.filePath())) continue;
        seen.insert(info.filePath());
        total += info.size();
    }
    return total;
}

// The first entry (in name order) of the folders whose name holds `part`.
QString firstEntry(const QStringList& folders, const QString& part, QDir::Filters filters) {
    // The order of the folders outranks the order of names: a match in the first folder wins over
    // any in the second. A folder that doesn't exist lists nothing.
    for (const QString& folder : folders) {
        QStringList names = QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names)
            if (name.contains(part, Qt::CaseInsensitive)) return folder + u'/' + name;
    }
    return {};
}

// The multiarch folders come before the plain one, and both espeakData() and the flite lookup take
// the first that matches.
QStringList libraryFolders() {
    return {QStringLiteral("/usr/lib/x86_64-linux-gnu"), QStringLiteral("/usr/lib/aarch64-linux-gnu"),
            QStringLiteral("/usr/lib")};
}

QString espeakData() {
    for (const QString& lib : libraryFolders())
        if (QFileInfo(lib + "/espeak-ng-data").isDir()) return lib + "/espeak-ng-data";
    // Returned without a check. If it is missing too, found() measures 0 bytes and reports no
    // model.
    return QStringLiteral("/usr/share/espeak-ng-data");
}

// Pairs a name with its size, or gives nullopt when there is no path or nothing on disk, so that
// no model is listed with a size of zero.
std::optional<VoiceModel> found(const QString& name, const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const qint64 bytes = bytesAt(path);
    if (bytes <= 0) return std::nullopt;
    return VoiceModel{name, bytes};
}

}  // namespace

// Doesn't check that the model is there; a missing file would give a size of 0. collect() asks
// isInstalled() first.
VoiceModel recogniserModel() {
    const QString path = WhisperModel::path();
    return {WhisperEngine::defaultRecogniser() + u' ' + QFileInfo(path).fileName(), bytesAt(path)};
}

// Finds the files behind a voice from its "family voice" description, split at the first space.
// "Kokoro" stands alone and is handled before the split. An empty description, an unknown family
// or missing files give nullopt.
std::optional<VoiceModel> spokenByModel(const QString& spokenBy, const QString& id) {
    if (spokenBy == QLatin1String("Kokoro")) {
        // The one model every Kokoro voice runs, with the voice's own style.
        const QString home = kSpeechPartDir(QStringLiteral("kokoro"));
        const qint64 model = bytesAt(home + "/model/kokoro-v1.0.int8.onnx");
        if (model <= 0) return std::nullopt;
        // Each Kokoro voice's size includes the shared model, so the sizes of two such voices
        // don't add up to the space they take. A missing style file adds 0.
        return VoiceModel{"Kokoro " + id, model + bytesAt(home + "/voices/" + id + ".bin")};
    }
    const QString family = spokenBy.section(u' ', 0, 0);
    const QString voice = spokenBy.section(u' ', 1);
    if (voice.isEmpty()) return std::nullopt;
    if (family == QLatin1String("festival")) {
        // Voices lie one level down, in a folder for each language, so those folders are gathered
        // first and then searched.
        QStringList languages;
        for (const QString& l :
             QDir(QStringLiteral("/usr/share/festival/voices")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            languages << QStringLiteral("/usr/share/festival/voices/") + l;
        return found(spokenBy, firstEntry(languages, voice, QDir::Dirs));
    }
    if (family == QLatin1String("flite"))
        return found(spokenBy, firstEntry(libraryFolders(), "libflite_cmu_us_" + voice + ".so", QDir::Files));
    if (family == QLatin1String("piper")) {
        const QString piperHome = kSpeechPartDir(QStringLiteral("piper"));
        // Serves only as a test that the voice exists; the size comes from the loop below, which
        // adds up all files whose names hold the voice.
        const QString model = firstEntry({piperHome + "/voices"}, voice, QDir::Files);
        if (model.isEmpty()) return std::nullopt;
        // The model and its settings file beside it.
        qint64 bytes = 0;
        for (const QString& name : QDir(piperHome + "/voices").entryList(QDir::Files))
            if (name.contains(voice, Qt::CaseInsensitive)) bytes += bytesAt(piperHome + "/voices/" + name);
        return VoiceModel{spokenBy, bytes};
    }
    if (family == QLatin1String("espeak-ng")) {
        // The language's dictionary is what the voice reads with.
        const QString language = voice.section(u'+', 0, 0).section(u'-', 0, 0).section(u'/', -1);
        return found(spokenBy, espeakData() + u'/' + language + "_dict");
    }
    return std::nullopt;
}

// Adds to both outputs, which must not be null. Models come out in the order of the ids that first
// need them, and ids already named are not looked up again.
void voicesInUse(const std::vector<QString>& ids, std::map<QString, QString>* names, std::vector<VoiceModel>* models) {
    // Before the first discovery (a developer mode), the engine's list or its cached copy.
    std::vector<LanguageCapability> list = VoiceCatalog::shared().capabilities();
    if (list.empty()) list = ProviderRegistry::discover(2);
    const auto spokenByOf = [&](const QString& id) -> QString {
        for (const LanguageCapability& c : list)
            for (const VoiceOption& v : c.voices)
                if (v.id == id) return v.spokenBy;
        return {};
    };
    for (const QString& id : ids) {
        if (id.isEmpty() || names->count(id)) continue;
        QString spokenBy = spokenByOf(id);
        // A voice the catalogue doesn't know may be a system voice. The description is built in
        // the same "family voice" form, so spokenByModel() can read it.
        if (spokenBy.isEmpty())
            if (const auto system = SystemVoices::installed(id)) spokenBy = "espeak-ng " + system->identifier;
        const QString name = VoicePickerButton::displayName(id);
        (*names)[id] = spokenBy.isEmpty() ? name : name + " (" + spokenBy + ')';
        // The name is stored before this lookup, so a voice with no model on disk still has a
        // readable name in the report.
        const auto model = spokenByModel(spokenBy, id);
        if (!model) continue;
        // Different ids can lead to one model, for instance two that share a description, and it
        // is listed once.
        const bool listed =
            std::any_of(models->begin(), models->end(), [&](const VoiceModel& m) { return m.name == model->name; });
        if (!listed) models->push_back(*model);
    }
}

}  // namespace IssueReport
