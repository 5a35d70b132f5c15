// quorline-fixture-editor: a plain text editor window for the live typing
// simulation to type into, with the keyboard focus in its one text field.
// An argument replaces the window title (a second editor to switch to).
#include <QApplication>
#include <QPlainTextEdit>

int main(int argc, char** argv) {
    // Its field must be readable over the accessibility bus.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QPlainTextEdit editor;
    editor.setObjectName(QStringLiteral("field"));
    editor.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Quorline live typing test"));
    editor.setFont(QFont(editor.font().family(), 16));
    editor.resize(640, 360);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    return app.exec();
}
