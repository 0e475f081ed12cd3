#include "app/Picker/PickerIcons.hpp"

#include "Catalog/INI.hpp"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace qg::PickerIcons {
namespace {

// The one table of the symbol names the windows use: the freedesktop icon standing for each
// (its symbolic form is "<name>-symbolic"), and for some a character that stands in for it
// where the icon theme has neither.
struct Symbol {
    QString icon;
    QString character;
};

const QHash<QString, Symbol>& symbols() {
    static const QHash<QString, Symbol> table{
        {"xmark", {"window-close"}},
        {"pencil", {"document-edit"}},
        {"doc.on.doc", {"edit-copy"}},
        {"info.circle", {"dialog-information", QStringLiteral("\u2139")}},
        {"info.circle.fill", {"dialog-information"}},
        {"scissors", {"edit-cut"}},
        {"exclamationmark.shield.fill", {"security-low"}},
        {"eye.trianglebadge.exclamationmark.fill", {"dialog-warning"}},
        {"globe", {"web-browser"}},
        {"line.3.horizontal.decrease.circle", {"view-filter"}},
        {"chevron.down", {"pan-down"}},
        {"chevron.up", {"pan-up"}},
        {"plus.square.on.square", {"tab-new"}},
        {"private.window", {"view-private"}},
        {"private.window.fill", {"view-private"}},
        {"eye.slash", {"view-conceal"}},
        {"eye.slash.fill", {"view-conceal"}},
        {"macwindow.on.rectangle", {"focus-windows"}},
        {"keyboard", {"input-keyboard"}},
        {"arrow.up.left.and.arrow.down.right", {"view-fullscreen"}},
        {"arrow.clockwise", {"view-refresh"}},
        {"questionmark.circle", {"dialog-question"}},
        {"exclamationmark.triangle.fill", {"dialog-warning", QStringLiteral("\u26A0")}},
        {"checkmark.circle.fill", {"emblem-ok", QStringLiteral("\u2714")}},
        {"lock.fill", {"changes-prevent", QStringLiteral("\u26BF")}},
        {"moon.fill", {"weather-clear-night", QStringLiteral("\u263E")}},
        {"filemenu.and.selection", {"edit-select-all"}},
        {"square.and.arrow.up", {"document-send"}},
        {"link", {"insert-link"}},
        {"square.2.layers.3d", {"utilities-terminal"}},
        // The settings window's tabs: names of the freedesktop icon naming specification,
        // which every icon theme has.
        {"gearshape", {"preferences-system"}},
        {"dot.radiowaves.left.and.right", {"network-wireless"}},
        {"list.bullet.rectangle", {"format-justify-fill"}},
        {"puzzlepiece.extension", {"preferences-other"}},
        {"link.badge.plus", {"list-add"}},
        {"clock", {"document-open-recent"}},
    };
    return table;
}

// Our own drawings for symbols that icon themes commonly lack, and for those every panel
// shows, so that a desktop without a symbolic icon theme still draws them (16 × 16, one colour).
const QHash<QString, QByteArray>& drawings() {
    static const QHash<QString, QByteArray>
        svgs{
            {"line.3.horizontal.decrease.circle",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="7" fill="none" stroke="#000" stroke-width="1.3"/><path d="M4.5 5.5h7M5.8 8h4.4M7 10.5h2" stroke="#000" stroke-width="1.3" stroke-linecap="round"/></svg>)"},
            {"globe",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><g fill="none" stroke="#000" stroke-width="1.2"><circle cx="8" cy="8" r="6.6"/><ellipse cx="8" cy="8" rx="2.8" ry="6.6"/><path d="M1.6 8h12.8M2.6 4.6h10.8M2.6 11.4h10.8"/></g></svg>)"},
            {"xmark",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><path d="M4 4l8 8M12 4l-8 8" stroke="#000" stroke-width="2.2" stroke-linecap="round"/></svg>)"},
            // A hat and glasses: the private window's own sign.
            {"private.window",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><g fill="none" stroke="#000" stroke-width="1.3"><path d="M1.5 7.2h13" stroke-linecap="round"/><path d="M4.2 7.2l1.2-4.6h5.2l1.2 4.6"/><circle cx="4.9" cy="11.4" r="2.1"/><circle cx="11.1" cy="11.4" r="2.1"/><path d="M7 11.2c.7-.5 1.3-.5 2 0"/></g></svg>)"},
            {"private.window.fill",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><path d="M1.5 7.2h13" stroke="#000" stroke-width="1.3" stroke-linecap="round"/><path d="M4.2 7.2l1.2-4.6h5.2l1.2 4.6z" fill="#000"/><circle cx="4.9" cy="11.4" r="2.1" fill="#000"/><circle cx="11.1" cy="11.4" r="2.1" fill="#000"/><path d="M7 11.2c.7-.5 1.3-.5 2 0" fill="none" stroke="#000" stroke-width="1.3"/></svg>)"},
            {"eye.slash",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><g fill="none" stroke="#000" stroke-width="1.3"><path d="M1.5 8s2.4-4.5 6.5-4.5S14.5 8 14.5 8s-2.4 4.5-6.5 4.5S1.5 8 1.5 8z"/><circle cx="8" cy="8" r="2"/><path d="M2.5 2.5l11 11" stroke-linecap="round"/></g></svg>)"},
            {"eye.slash.fill",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><path d="M1.5 8s2.4-4.5 6.5-4.5S14.5 8 14.5 8s-2.4 4.5-6.5 4.5S1.5 8 1.5 8z" fill="#000"/><circle cx="8" cy="8" r="2" fill="#fff"/><path d="M2.5 2.5l11 11" stroke="#fff" stroke-width="2.6" stroke-linecap="round"/><path d="M2.5 2.5l11 11" stroke="#000" stroke-width="1.3" stroke-linecap="round"/></svg>)"},
            {"info.circle.fill",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="7" fill="#000"/><circle cx="8" cy="4.8" r="1.1" fill="#fff"/><path d="M8 7.2v4.6" stroke="#fff" stroke-width="1.8" stroke-linecap="round"/></svg>)"},
            {"macwindow.on.rectangle",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><g fill="none" stroke="#000" stroke-width="1.2"><rect x="4.5" y="1.6" width="10" height="8" rx="1.4"/><path d="M4.5 4h10"/><path d="M2.6 5.2v7.4c0 .8.6 1.4 1.4 1.4h8"/></g></svg>)"},
            {"arrow.clockwise",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><path d="M13.2 8.4A5.2 5.2 0 1 1 11.6 4.3" fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round"/><path d="M9.4 2.2l3.6.6-.9 3.5z" fill="#000"/></svg>)"},
            {"questionmark.circle",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="6.5" fill="none" stroke="#000" stroke-width="1.3"/><path d="M6 6.3a2 2 0 1 1 2.9 1.8c-.6.3-.9.7-.9 1.3v.5" fill="none" stroke="#000" stroke-width="1.4" stroke-linecap="round"/><circle cx="8" cy="11.7" r=".9" fill="#000"/></svg>)"},
            {"exclamationmark.triangle.fill",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><path d="M8 1.5l7 12.6H1z" fill="#000" stroke="#000" stroke-width="1" stroke-linejoin="round"/><path d="M8 6v4" stroke="#fff" stroke-width="1.6" stroke-linecap="round"/><circle cx="8" cy="12" r=".9" fill="#fff"/></svg>)"},
            {"pencil",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><g fill="none" stroke="#000" stroke-width="1.3" stroke-linejoin="round"><path d="M2.8 13.2l.7-3.1 7.2-7.2a1.3 1.3 0 0 1 1.8 0l.6.6a1.3 1.3 0 0 1 0 1.8l-7.2 7.2z"/><path d="M9.6 4l2.4 2.4"/></g></svg>)"},
            {"doc.on.doc",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect x="1.9" y="1.7" width="8" height="9.6" rx="1.5" fill="none" stroke="#000" stroke-width="1.3"/><rect x="6.1" y="4.7" width="8" height="9.6" rx="1.5" fill="#fff" stroke="#000" stroke-width="1.3"/></svg>)"},
            {"keyboard",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect x="1.2" y="3.4" width="13.6" height="9.2" rx="1.6" fill="none" stroke="#000" stroke-width="1.2"/><path d="M3.6 6.1h.9M5.9 6.1h.9M8.2 6.1h.9M10.5 6.1h1.9M3.6 8.2h.9M5.9 8.2h.9M8.2 8.2h.9M10.5 8.2h1.9M5 10.3h6" stroke="#000" stroke-width="1.1" stroke-linecap="round"/></svg>)"},
            {"chevron.down",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><path d="M3.5 6l4.5 4.5L12.5 6" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
            {"chevron.up",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><path d="M3.5 10l4.5-4.5L12.5 10" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
            {"info.circle",
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="6.5" fill="none" stroke="#000" stroke-width="1.3"/><circle cx="8" cy="4.8" r="1" fill="#000"/><path d="M8 7.2v4.6" stroke="#000" stroke-width="1.6" stroke-linecap="round"/></svg>)"},
        };
    return svgs;
}

void ensureTheme() {
    static bool done = [] {
        // Without a desktop session (offscreen, minimal sessions) Qt knows no theme folders.
        QStringList searchPaths = QIcon::themeSearchPaths();
        QStringList folders{QDir::homePath() + "/.icons"};
        for (const auto& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            folders << base + "/icons";
        }
        for (const auto& folder : folders) {
            if (!searchPaths.contains(folder) && QFileInfo(folder).isDir()) searchPaths << folder;
        }
        QIcon::setThemeSearchPaths(searchPaths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
            for (const auto& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
                if (QFileInfo::exists(base + "/icons/Adwaita/index.theme")) {
                    QIcon::setThemeName("Adwaita");
                    break;
                }
            }
        }
        if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName("hicolor");
        // Without a theme Qt looks in none, not even the fallback: programs' own icons are in hicolor.
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QIcon::fallbackThemeName());
        return true;
    }();
    (void)done;
}

// Our drawings are black shapes with white cut-outs. Tinting keeps only the alpha, so the
// cut-outs become transparent here: the darker a pixel, the more of it stays.
QImage cutOutsSeeThrough(const QImage& drawing) {
    QImage image = drawing.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb pixel = line[x];
            int alpha = qAlpha(pixel) * (255 - qGray(pixel)) / 255;
            line[x] = qRgba(0, 0, 0, alpha);
        }
    }
    return image;
}

QPixmap tinted(const QPixmap& source, const QColor& color) {
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, source);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

}  // namespace

QString themeName(const QString& symbol, bool symbolic) {
    const auto it = symbols().constFind(symbol);
    if (it == symbols().constEnd()) return {};
    return symbolic ? it->icon + QStringLiteral("-symbolic") : it->icon;
}

QIcon themeIcon(const QString& symbol, bool symbolic) {
    const QString name = themeName(symbol, symbolic);
    if (name.isEmpty()) return {};
    ensureTheme();
    return QIcon::fromTheme(name);
}

QString character(const QString& symbol) { return symbols().value(symbol).character; }

QPixmap symbol(const QString& name, int side, const QColor& color, qreal dpr) {
    // Each symbol is drawn once per side, colour and pixel ratio (Qt's pixmap cache).
    const QString key = QStringLiteral("qg-symbol:%1:%2:%3:%4").arg(name).arg(side).arg(color.rgba(), 0, 16).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    ensureTheme();
    QSize pixels(qRound(side * dpr), qRound(side * dpr));
    QPixmap raw;
    // Our drawings come first where we made one: the fill variants have no theme counterpart.
    if (auto it = drawings().find(name); it != drawings().end()) {
        QByteArray data = it.value();
        QBuffer buffer(&data);
        QImageReader reader(&buffer, "svg");
        reader.setScaledSize(pixels);
        QImage image = reader.read();
        if (!image.isNull()) raw = QPixmap::fromImage(cutOutsSeeThrough(image));
    }
    if (raw.isNull()) {
        QIcon icon = themeIcon(name);
        if (!icon.isNull()) raw = icon.pixmap(pixels);
    }
    if (raw.isNull()) {  // nothing at all: a small dot keeps the layout
        raw = QPixmap(pixels);
        raw.fill(Qt::transparent);
        QPainter p(&raw);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(pixels.width() * 0.3, pixels.height() * 0.3, pixels.width() * 0.4, pixels.height() * 0.4));
    }
    if (raw.size() != pixels) raw = raw.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    raw.setDevicePixelRatio(dpr);
    QPixmap drawn = tinted(raw, color);
    QPixmapCache::insert(key, drawn);
    return drawn;
}

namespace {

// The Icon value of the desktop entry `id` in the XDG data folders; empty when there is none.
QString entryIcon(const QString& id) {
    static QHash<QString, QString> known;
    if (auto it = known.constFind(id); it != known.constEnd()) return it.value();
    QString icon;
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + ".desktop");
    QFile entry(file);
    if (!file.isEmpty() && entry.size() < (1 << 20) && entry.open(QIODevice::ReadOnly)) {
        for (const auto& section : INI::parse(entry.readAll().toStdString()))
            if (section.name == "Desktop Entry") {
                if (auto value = section.values.find("Icon"); value != section.values.end())
                    icon = QString::fromStdString(value->second).trimmed();
                break;
            }
    }
    known.insert(id, icon);
    return icon;
}

// An icon name's picture in the data folders' pixmaps folders, where programs without
// icons in a theme put theirs; the name may carry its file's extension.
std::optional<QIcon> pixmapsIcon(const QString& name) {
    if (name.isEmpty() || name.contains('/')) return std::nullopt;
    static const QStringList extensions{".png", ".svg", ".xpm"};
    const bool hasExtension = std::any_of(extensions.begin(), extensions.end(),
                                          [&](const QString& e) { return name.endsWith(e, Qt::CaseInsensitive); });
    for (const auto& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString stem = base + "/pixmaps/" + name;
        if (hasExtension && QFileInfo::exists(stem)) return QIcon(stem);
        for (const auto& extension : extensions)
            if (QFileInfo::exists(stem + extension)) return QIcon(stem + extension);
    }
    return std::nullopt;
}

// The icon found for a desktop id (the icon its desktop entry names), theme name or file path.
std::optional<QIcon> found(const std::string& key) {
    ensureTheme();
    QString text = QString::fromStdString(key);
    if (text.isEmpty()) return std::nullopt;
    if (QFileInfo(text).isAbsolute() && QFileInfo::exists(text)) return QIcon(text);
    QString id = text.endsWith(".desktop") ? text.chopped(8) : text;
    // The icon the application's desktop entry names comes first.
    const QString named = entryIcon(id);
    if (QFileInfo(named).isAbsolute() && QFileInfo::exists(named)) return QIcon(named);
    if (!named.isEmpty() && QIcon::hasThemeIcon(named)) return QIcon::fromTheme(named);
    if (auto icon = pixmapsIcon(named)) return icon;
    for (const QString& candidate : {id, id.toLower(), id.section('.', -1).toLower()}) {
        if (QIcon::hasThemeIcon(candidate)) return QIcon::fromTheme(candidate);
    }
    return std::nullopt;
}

// Icons handed out again for the same key. Qt keeps each size an icon is painted at in
// the process-wide pixmap cache under the identity of the icon's own pixmap, so an icon
// made anew for every picker would leave another copy there each time (up to the cache's
// 10 MB). There are a few dozen applications at most: the memory starts over should keys
// keep coming.
class KeptIcons {
  public:
    const QIcon* find(const QString& key) const {
        auto it = icons_.constFind(key);
        return it == icons_.constEnd() ? nullptr : &it.value();
    }
    QIcon keep(const QString& key, QIcon icon) {
        if (icons_.size() >= 256) icons_.clear();
        icons_.insert(key, icon);
        return icon;
    }

  private:
    QHash<QString, QIcon> icons_;
};

QIcon drawnGeneric(const QString& name);

}  // namespace

QIcon application(const std::string& key, const std::string& name) {
    // Never destroyed: its pixmaps would outlive the application object.
    static auto& icons = *new KeptIcons;
    const QString id = QString::fromStdString(key);
    if (const QIcon* icon = icons.find(id)) return *icon;
    // A key without an icon is looked up again next time: its application may be installed meanwhile.
    if (auto icon = found(key)) return icons.keep(id, *icon);
    return generic(QString::fromStdString(name.empty() ? key : name));
}

void prepare(const std::vector<std::string>& keys) {
    for (const auto& key : keys) (void)found(key);
}

QIcon generic(const QString& name) {
    static auto& icons = *new KeptIcons;
    if (const QIcon* icon = icons.find(name)) return *icon;
    return icons.keep(name, drawnGeneric(name));
}

namespace {

QIcon drawnGeneric(const QString& name) {
    // A tile in a colour of the name with its first letter, like an application icon.
    QString letter = name.isEmpty() ? QString("?") : name.left(1).toUpper();
    size_t hash = qHash(name);
    QColor top = QColor::fromHsv(static_cast<int>(hash % 360), 150, 235);
    QColor bottom = QColor::fromHsv(static_cast<int>(hash % 360), 190, 185);
    QPixmap pixmap(128, 128);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 128);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(8, 8, 112, 112), 26, 26);
    QFont font;
    font.setPixelSize(64);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(8, 8, 112, 112), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

}  // namespace

}  // namespace qg::PickerIcons
