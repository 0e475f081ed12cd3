// Shows an empty top-level widget of the given size and exits once it is mapped:
// the floor a Qt window start costs on this machine.
// Usage: qg-bare-window WIDTH HEIGHT
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 400;
    const int height = argc > 2 ? std::atoi(argv[2]) : 300;
    QApplication app(argc, argv);
    QWidget window;
    window.resize(width, height);
    window.show();
    QTimer::singleShot(200, &app, &QApplication::quit);
    return QApplication::exec();
}
