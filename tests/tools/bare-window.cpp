// Shows a top-level widget of the given size and exits once it is mapped: the floor a
// Qt window start costs on this machine. Empty, or with --content the least a panel
// of text shows: a title, a text field holding a link and an application icon with
// its name (the first text and icon lookups of a process take a while).
// Usage: qg-bare-window WIDTH HEIGHT [--content]
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::atoi(argv[1]) : 400;
    const int height = argc > 2 ? std::atoi(argv[2]) : 300;
    const bool content = argc > 3 && std::strcmp(argv[3], "--content") == 0;
    QApplication app(argc, argv);
    QWidget window;
    if (content) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Open with…")));
        layout->addWidget(new QLineEdit(QStringLiteral("https://example.org/")));
        auto* icon = new QLabel;
        icon->setPixmap(QIcon::fromTheme(QStringLiteral("web-browser")).pixmap(24, 24));
        layout->addWidget(icon);
        layout->addWidget(new QLabel(QStringLiteral("Browser")));
    }
    window.resize(width, height);
    window.show();
    QTimer::singleShot(200, &app, &QApplication::quit);
    return QApplication::exec();
}
