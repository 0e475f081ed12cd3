// A window with the given app id (on Wayland; the class on X11) and title that stays
// until it is ended: the window another program's link is clicked in. With a third
// argument, a line "active" is added to that file each time the window takes the focus.
// Usage: qg-named-window APP-ID TITLE [FOCUS-FILE]
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>

namespace {

class Window : public QWidget {
  public:
    explicit Window(QString focusFile) : focusFile_(std::move(focusFile)) {}

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && !focusFile_.isEmpty()) {
            QFile file(focusFile_);
            if (file.open(QIODevice::Append)) file.write("active\n");
        }
        return QWidget::event(event);
    }

  private:
    QString focusFile_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    Window window(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    window.setWindowTitle(QString::fromLocal8Bit(argv[2]));
    window.resize(320, 200);
    window.show();
    return app.exec();
}
