#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>

class QPushButton;
class QTimer;
class QVBoxLayout;

namespace qg {

class AppModel;
class InterfaceFlags;

// The first-run guide's content. While QuillGate is not the default browser it
// explains why it should be and makes it so with one button; once it is, it shows
// three tips and the way into the settings. Both states name the browsers whose
// profiles could not be read and offer the import of Velja's settings. While shown it reads the default-browser status
// a second after each read has ended, so it turns from one state to the other by itself.
class WelcomeView : public QDialog {
    Q_OBJECT
  public:
    using FolderOpener = std::function<void(const std::filesystem::path&)>;
    WelcomeView(AppModel& model, InterfaceFlags& defaults, FolderOpener openFolder, QWidget* parent = nullptr);

    bool showsReadyState() const { return ready_; }
    bool dontShowAgain() const { return dontShowAgain_; }
    void setPollInterval(int milliseconds);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuild();
    // The make-default button while the desktop's helpers run: disabled, saying so.
    void showMaking();
    void addBlockedBrowsers(QVBoxLayout* column);
    // The offer to import Velja's settings, when a copy of its preferences is there.
    void addVeljaRow(QVBoxLayout* column);

    AppModel& model_;
    InterfaceFlags& defaults_;
    FolderOpener openFolder_;
    QTimer* poll_;
    QWidget* content_ = nullptr;
    QPushButton* makeDefault_ = nullptr;  // in the set-up state
    bool ready_ = false;
    bool dontShowAgain_ = false;
};

// Owns the welcome window: made on the first show, hidden (not destroyed) when
// closed, shown again as it was on a later show.
class WelcomeWindowController : public QObject {
    Q_OBJECT
  public:
    WelcomeWindowController(AppModel& model, InterfaceFlags& defaults, WelcomeView::FolderOpener openFolder = {},
                            QObject* parent = nullptr);
    ~WelcomeWindowController() override;

    void show();
    WelcomeView* window() const { return window_; }

  private:
    AppModel& model_;
    InterfaceFlags& defaults_;
    WelcomeView::FolderOpener openFolder_;
    QPointer<WelcomeView> window_;
};

}  // namespace qg
