// The engine's files as the client sees them: removing one it wrote and the
// voice-ready mark.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Constants.h"
#include "platform/files/Folders.h"
#include "synthesis/TTSClient.h"

namespace TTSClient {

bool removeEngineFile(const QString& path) {
    const QFileInfo file(path);
    if (path.isEmpty() || file.isDir()) return false;
    // The folder is resolved (symbolic links included); the file itself is
    // unlinked, never followed.
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return false;
    bool inside = false;
    for (const QString& root : {kSupportDir(), Folders::temporary()}) {
        const QString r = QFileInfo(root).canonicalFilePath();
        if (!r.isEmpty() && (folder == r || folder.startsWith(r + "/"))) inside = true;
    }
    if (!inside) return false;
    return ::unlink(QFile::encodeName(folder + "/" + file.fileName()).constData()) == 0;
}

bool isVoiceReady() {
    return QFileInfo::exists(kSupportDir() + "/.voice-ready") || QFileInfo::exists(kSupportDir() + "/.engine-ready");
}

}  // namespace TTSClient
