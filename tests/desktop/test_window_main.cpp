// quorline-test-window: a small window of another process for desktop tests.
//
//   --title T             window title (default "Quorline Test Window")
//   --line-edit TEXT      a line edit named "field" holding TEXT (the default)
//   --password            the line edit is a password field
//   --text-edit TEXT      a multi-line text edit named "field" instead
//   --select START LEN    select that range of the field's text
//   --grab KEYSYM         hold a grab of Control+Shift+KEYSYM on the root window
//                         (prints "grabbed" once the server has it)
//   --grab-with-alt       the grab is of Alt+Shift+KEYSYM instead
//   --class NAME          the class half of the window's WM_CLASS (as a
//                         desktop entry's StartupWMClass names it)
//
// It prints, one per line on standard output:
//   ready <window id>     once the window is shown and has the keyboard focus
//   key <name> <text>     each key press that reaches the field (name is Qt's key name)
//   text <value>          each change of the field's text
//   focus in|out          focus changes of the window
// and obeys commands on standard input: "text?" (prints "text <value>"),
// "select START LEN", "set TEXT", "quit",
//   "clip-set TEXT"       put TEXT and a small picture on the clipboard
//   "clip?"               prints "clip <text> <picture>": the clipboard's text
//                         ("-" for none) and "<w>x<h>:<md5 of its pixels>"
//                         ("none" without a picture).
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

// Defined at the end of the file, after the X11 headers (whose macros clash with Qt).
bool grabRootKey(const char* keysym, bool withAlt);

namespace {

void say(const QString& line) {
    std::fputs((line + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString oneLine(QString s) { return s.replace('\n', "\\n"); }

// A picture with content, so a changed or lost one shows in its digest.
QImage samplePicture() {
    QImage image(24, 16, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(2, 2, 10, 6, Qt::red);
    p.fillRect(12, 8, 9, 6, Qt::blue);
    return image;
}

QString clipboardReport() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QString text = data && data->hasText() ? oneLine(data->text()) : QStringLiteral("-");
    QString picture = QStringLiteral("none");
    if (data && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_ARGB32);
        const QByteArray bits(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        picture = QStringLiteral("%1x%2:%3")
                      .arg(image.width())
                      .arg(image.height())
                      .arg(QString::fromLatin1(QCryptographicHash::hash(bits, QCryptographicHash::Md5).toHex()));
    }
    return QStringLiteral("clip %1 %2").arg(text, picture);
}

class KeyReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            QString name = QKeySequence(key->key()).toString();
            if (name.isEmpty()) name = QString::number(key->key());
            say(QStringLiteral("key %1 %2").arg(name, oneLine(key->text())));
        }
        return QObject::eventFilter(watched, event);
    }
};

// Each press of a mouse button on the window, once: the window manager, which
// focuses on click, hands the press on only once it has acted on it.
class ClickReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) say(QStringLiteral("click"));
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString title = QStringLiteral("Quorline Test Window");
    QString text;
    bool password = false, multiline = false;
    int selStart = -1, selLength = 0;
    QString grabKey;
    bool grabWithAlt = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == "--title") title = next();
        else if (a == "--line-edit") text = next();
        else if (a == "--password") password = true;
        else if (a == "--text-edit") {
            multiline = true;
            text = next();
        } else if (a == "--select") {
            selStart = next().toInt();
            selLength = next().toInt();
        } else if (a == "--grab") grabKey = next();
        else if (a == "--grab-with-alt") grabWithAlt = true;
        else if (a == "--class") QCoreApplication::setApplicationName(next());  // read when the first window is made
    }

    QWidget window;
    window.setWindowTitle(title);
    window.setObjectName("testWindow");
    auto* layout = new QVBoxLayout(&window);
    QWidget* field;
    std::function<QString()> value;
    std::function<void(int, int)> select;
    std::function<void(const QString&)> set;
    if (multiline) {
        auto* edit = new QPlainTextEdit(text);
        field = edit;
        value = [edit] { return edit->toPlainText(); };
        select = [edit](int start, int length) {
            QTextCursor c = edit->textCursor();
            c.setPosition(start);
            c.setPosition(start + length, QTextCursor::KeepAnchor);
            edit->setTextCursor(c);
        };
        set = [edit](const QString& t) { edit->setPlainText(t); };
        QObject::connect(edit, &QPlainTextEdit::textChanged, [value] { say("text " + oneLine(value())); });
    } else {
        auto* edit = new QLineEdit(text);
        if (password) edit->setEchoMode(QLineEdit::Password);
        field = edit;
        value = [edit] { return edit->text(); };
        select = [edit](int start, int length) { edit->setSelection(start, length); };
        set = [edit](const QString& t) { edit->setText(t); };
        QObject::connect(edit, &QLineEdit::textChanged, [](const QString& t) { say("text " + t); });
    }
    field->setObjectName("field");
    field->setAccessibleName("field");
    layout->addWidget(field);
    KeyReporter reporter;
    field->installEventFilter(&reporter);
    ClickReporter clicks;
    app.installEventFilter(&clicks);
    window.resize(420, multiline ? 240 : 80);
    window.show();
    field->setFocus();
    if (selStart >= 0) select(selStart, selLength);

    // Another client's grab, for tests of combinations already taken.
    if (!grabKey.isEmpty() && grabRootKey(grabKey.toLatin1().constData(), grabWithAlt)) say("grabbed");

    // Ready once the window manager has given us the focus.
    QTimer readyPoll;
    QObject::connect(&readyPoll, &QTimer::timeout, [&] {
        if (window.isActiveWindow() && field->hasFocus()) {
            readyPoll.stop();
            say(QStringLiteral("ready %1").arg(window.winId()));
        }
    });
    readyPoll.start(20);
    QObject::connect(&app, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
        if (!readyPoll.isActive()) say(now ? "focus in" : "focus out");
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            QString cmd = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            if (cmd == "quit") app.quit();
            else if (cmd == "text?") say("text " + oneLine(value()));
            else if (cmd.startsWith("select ")) select(cmd.section(' ', 1, 1).toInt(), cmd.section(' ', 2, 2).toInt());
            else if (cmd.startsWith("set ")) set(cmd.mid(4));
            else if (cmd.startsWith("clip-set ")) {
                auto* data = new QMimeData;
                data->setText(cmd.mid(9));
                data->setImageData(samplePicture());
                QGuiApplication::clipboard()->setMimeData(data);
                say("clip-set");
            } else if (cmd == "clip?") say(clipboardReport());
        }
    });
    return app.exec();
}

#include <X11/Xlib.h>

// A connection of its own, kept open for the process's life with its grab.
bool grabRootKey(const char* keysym, bool withAlt) {
    Display* dpy = XOpenDisplay(nullptr);
    const KeyCode code = dpy ? XKeysymToKeycode(dpy, XStringToKeysym(keysym)) : 0;
    if (!code) return false;
    XGrabKey(dpy, code, (withAlt ? Mod1Mask : ControlMask) | ShiftMask, DefaultRootWindow(dpy), False, GrabModeAsync,
             GrabModeAsync);
    XSync(dpy, False);
    return true;
}
