#pragma once

#include "SettingsPanes/LinkTypesTabModel.hpp"
#include "app/Settings/ModelSettingsHost.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qg {

// The Link Types tab: take link schemes over and give them back, the applications
// offered for each, the one always used, and the user's own link types. The desktop's
// registry is read on a worker each time the tab is shown and after each change.
class LinkTypesTab : public QWidget {
    Q_OBJECT
  public:
    explicit LinkTypesTab(ModelSettingsHost& host, QWidget* parent = nullptr);
    ~LinkTypesTab() override;

    LinkTypesTabModel& model() { return model_; }
    // Reads the file and the registry on a worker and shows them.
    void refresh();
    // Takes the scheme over or gives it back, then refreshes (0.8 s after the change).
    void take(bool on, const std::string& scheme);

  Q_SIGNALS:
    // A refresh has been shown.
    void refreshed();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();
    void showAddStatus();
    QWidget* row(const LinkScheme& scheme);
    QWidget* appsEditor(const std::string& scheme);

    ModelSettingsHost& host_;
    DesktopHost& desktop_;
    LinkTypesTabModel model_;
    QLineEdit* name_ = nullptr;
    QLineEdit* scheme_ = nullptr;
    QWidget* addStatus_ = nullptr;
    QPushButton* add_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    uint64_t reads_ = 0;
};

}  // namespace qg
