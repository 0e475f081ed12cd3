#pragma once

#include "Catalog/ProfileAvatar.hpp"

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

namespace qg {

// Profile pictures, read once per run: decoded pictures are kept in memory and paths that
// failed are not read again. Main thread only; files are read on a worker thread.
class AvatarImages {
  public:
    static AvatarImages& shared();

    std::optional<QPixmap> cached(const QString& path) const;
    bool hasFailed(const QString& path) const { return failed_.contains(path); }
    // Calls `done` on the main thread with the picture, or none; at once when the answer is known.
    void load(const QString& path, QObject* context, std::function<void(std::optional<QPixmap>)> done);
    // Reads and decodes without the worker thread (renders and tests).
    std::optional<QPixmap> loadNow(const QString& path);
    int reads() const { return reads_; }

  private:
    std::optional<QPixmap> store(const QString& path, const QByteArray& data);

    QHash<QString, QPixmap> cache_;
    QSet<QString> failed_;
    int reads_ = 0;
};

// A browser's application icon with the badge of its profile or container at the lower
// right corner: the profile's picture, else a coloured disc with the initial.
class BrowserIcon : public QWidget {
  public:
    BrowserIcon(QIcon icon, std::optional<ProfileAvatar> avatar, int size, QWidget* parent = nullptr);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QIcon icon_;
    std::optional<ProfileAvatar> avatar_;
    int size_;
    std::optional<QPixmap> photo_;
};

}  // namespace qg
