// A window with the given app id (on Wayland; the class on X11) and title that stays
// until it is ended: the window another program's link is clicked in.
// Usage: qg-named-window APP-ID TITLE
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[2]));
    window.resize(320, 200);
    window.show();
    return app.exec();
}
