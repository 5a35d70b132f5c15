/*
 * Brings a typing target to the front and reports whether it is still there. The constructor
 * resolves the desktop entry once, and open() then starts the fixture editor, launches a browser
 * on a test page or raises a window that already exists, before it polls inFront(). The editor is
 * recognised by its process id, a named application by its window class, so the two paths share
 * only the final wait. Destruction ends the editor but leaves a named application running.
 */
#include "devtools/LiveSimTarget.h"

#include <QCoreApplication>
#include <QUrl>
#include <map>
#include <unistd.h>

#include "platform/queues/RunLoop.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/ClientWindows.h"

namespace {

const QString kEditor = QStringLiteral("quorline-fixture-editor");

// The browsers the check opens its page in, each by the desktop entries
// that install it here, in order of preference.
const std::map<QString, QStringList>& browsers() {
    static const std::map<QString, QStringList> table = {
        {QStringLiteral("com.google.Chrome"),
         {QStringLiteral("google-chrome.desktop"), QStringLiteral("chromium.desktop")}},
        {QStringLiteral("com.apple.Safari"), {}},
        {QStringLiteral("com.vivaldi.Vivaldi"), {QStringLiteral("vivaldi-stable.desktop")}},
    };
    return table;
}

// A listed browser is looked up by its table ids alone, so an empty list gives nothing and no
// lookup by the identifier follows. Any other name gets the suffix when it lacks it: "foo" and
// "foo.desktop" both look up "foo.desktop".
std::optional<DesktopEntry> entryFor(const QString& app) {
    if (const auto it = browsers().find(app); it != browsers().end()) {
        for (const QString& id : it->second)
            if (auto entry = DesktopEntry::find(id)) return entry;
        return std::nullopt;
    }
    return DesktopEntry::find(app.endsWith(QLatin1String(".desktop")) ? app : app + QStringLiteral(".desktop"));
}

// Gives nothing when no window is active, and also when the active one is not among the stacked
// client windows.
std::optional<ClientWindow> activeClient() {
    const auto active = ActiveWindow::window();
    if (!active) return std::nullopt;
    for (const ClientWindow& w : ClientWindows::stacked())
        if (w.window == *active) return w;
    return std::nullopt;
}

}  // namespace

LiveSimTarget::LiveSimTarget(std::optional<QString> app) : app_(std::move(app)) {
    if (app_) entry_ = entryFor(*app_);
}

LiveSimTarget::~LiveSimTarget() { close(); }

QString LiveSimTarget::name() const { return app_.value_or(kEditor); }

void LiveSimTarget::open() {
    if (!app_) {
        editor_ = std::make_unique<QProcess>();
        startEditor(*editor_, {});
        return;
    }
    if (browsers().count(*app_)) {
        // Chromium builds the page's accessibility tree for the bus only when
        // asked; as root it starts only without its sandbox.
        qputenv("ACCESSIBILITY_ENABLED", "1");
        QStringList extra{QStringLiteral("--force-renderer-accessibility")};
        if (geteuid() == 0) extra << QStringLiteral("--no-sandbox");
        if (entry_) entry_->launch(browserPage(), extra);
    } else {
        for (const ClientWindow& w : ClientWindows::stacked()) {
            if (owns(w)) {
                // One window is enough: the first match in stacked() order is raised and the loop
                // stops.
                ClientWindows::activate(w.window);
                break;
            }
        }
    }
    // 40 rounds of 0.25 s make up the 10 s. Running out of rounds is not reported, so a caller has
    // to ask inFront() afterwards.
    for (int n = 0; n < 40 && !inFront(); ++n) RunLoop::spin(0.25);
}

std::optional<pid_t> LiveSimTarget::inFront() const {
    if (!app_) {
        const auto pid = ActiveWindow::pid();
        // editor_ is null before open() and after close(), and then nothing counts as in front.
        if (editor_ && pid && *pid == pid_t(editor_->processId())) return pid;
        return std::nullopt;
    }
    const auto w = activeClient();
    // The pid is the answer, so a window that gives none cannot be reported even if its class
    // matches.
    if (!w || !w->pid) return std::nullopt;
    return owns(*w) ? w->pid : std::nullopt;
}

// Without a desktop entry, a window whose WM_CLASS is the identifier itself.
bool LiveSimTarget::owns(const ClientWindow& w) const { return w.hasClass(entry_ ? entry_->windowClass() : *app_); }

pid_t LiveSimTarget::startEditor(QProcess& process, const QStringList& arguments) {
    process.start(QCoreApplication::applicationDirPath() + '/' + kEditor, arguments);
    // A start that fails within the 5 s gives 0, which also skips the wait below. A started
    // editor's pid is returned even if its window never came to the front.
    const pid_t pid = process.waitForStarted(5000) ? pid_t(process.processId()) : 0;
    for (int n = 0; pid && n < 40 && ActiveWindow::pid() != pid; ++n) RunLoop::spin(0.25);
    return pid;
}

void LiveSimTarget::close() {
    // A second call finds no editor and returns, so the destructor can follow an explicit close().
    if (!editor_) return;
    editor_->kill();
    // kill() does not wait, so the process gets up to 3 s to end before its QProcess is destroyed.
    editor_->waitForFinished(3000);
    editor_.reset();
}

QString LiveSimTarget::frontName() {
    const auto w = activeClient();
    if (!w) return QStringLiteral("?");
    // The class name comes first, then the pid as digits, then "?".
    if (!w->className.isEmpty()) return w->className;
    return w->pid ? QString::number(*w->pid) : QStringLiteral("?");
}

QString LiveSimTarget::browserPage() {
    const QString page = QStringLiteral(
        "<title>Quorline live typing test</title><textarea autofocus "
        "style='width:95vw;height:85vh;font-size:22px'></textarea>");
    // Encoded as a URL query would be: everything but letters, digits and !$&'()*+,-./:;=?@_~
    return QStringLiteral("data:text/html,") +
           QString::fromLatin1(QUrl::toPercentEncoding(page, QByteArrayLiteral("!$&'()*+,-./:;=?@_~")));
}
