// Renders the picker for a few requests to PNG files when QG_PICKER_RENDERS names a
// folder (tests/scripts/picker/render.sh sets it); skipped otherwise.

#include "app/Picker/PickerView.hpp"

#include "support/PickerFixtures.hpp"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qg;
using namespace qg::pickerfixtures;

namespace {

using F = LinkSafety::Finding;

QString renderFolder() {
    const char* folder = std::getenv("QG_PICKER_RENDERS");
    return folder ? QString::fromUtf8(folder) : QString();
}

// The view on a plain desktop backdrop, at twice the pixel density.
QImage render(PickerState& state, bool large, double maxListHeight = 700) {
    PickerView view(state, large, maxListHeight, [](int, bool, bool) {});
    view.show();
    QApplication::processEvents();
    view.refresh();
    QApplication::processEvents();
    int margin = 28;
    QSize size = view.size() + QSize(2 * margin, 2 * margin);
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter p(&image);
    QLinearGradient backdrop(0, 0, size.width(), size.height());
    backdrop.setColorAt(0, QColor(0x5b, 0x6f, 0x8c));
    backdrop.setColorAt(1, QColor(0x3a, 0x4a, 0x63));
    p.fillRect(QRect(QPoint(0, 0), size), backdrop);
    view.render(&p, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    p.end();
    return image;
}

void save(const QImage& image, const QString& name) {
    QString path = QDir(renderFolder()).filePath(name + ".png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

PickerRequest safetyRequest() {
    auto r = request("https://xn--pypal-4ve.com/signin?next=%3Cscript%3Ealert(1)%3C/script%3E", 3);
    r.sourceApp = "org.example.Chat";
    r.sourceWindow = "Ana Lopez — Project Falcon";
    r.safety = {F{"script-tag", "Script tag in the link", "<script>alert(1)</script>", F::Kind::xss},
                F{"mixed-script", "Letters from several scripts", "pаypal.com", F::Kind::domain},
                F{"idn", "International domain name", "xn--pypal-4ve.com", F::Kind::domain}};
    return r;
}

class PickerRender : public ::testing::Test {
  protected:
    void SetUp() override {
        if (renderFolder().isEmpty()) GTEST_SKIP() << "QG_PICKER_RENDERS not set";
        QDir().mkpath(renderFolder());
    }
};

}  // namespace

TEST_F(PickerRender, SafetyFindingsLargeAndCompact) {
    for (bool large : {true, false}) {
        PickerState state(safetyRequest(), environment());
        save(render(state, large), large ? "safety-large" : "safety-compact");
    }
    auto idnOnly = request("https://xn--mnchen-3ya.de/rathaus", 3);
    idnOnly.safety = {F{"idn", "International domain name", "münchen.de", F::Kind::domain}};
    PickerState state(idnOnly, environment());
    save(render(state, true), "idn-large");
}

TEST_F(PickerRender, NineRowsInTwoColumns) {
    AppSettings settings;
    settings.pickerVisibleCount = 10;
    auto r = request("https://docs.example.org/guide/start", 9);
    r.sourceApp = "org.example.Chat";
    PickerState state(r, environment(settings));
    state.setSelected(2);
    state.setScopeIndex(static_cast<int>(PickerState::RememberChoice::domain));
    state.setDurationIndex(2);
    save(render(state, true), "nine-rows-large");
    PickerState compact(r, environment(settings));
    compact.setShiftHeld(true);
    save(render(compact, false), "nine-rows-compact-shift");
}

TEST_F(PickerRender, HelpShown) {
    for (bool large : {true, false}) {
        PickerState state(request("https://example.com/", 4), environment());
        state.toggleHelp();
        save(render(state, large), large ? "help-large" : "help-compact");
    }
}

TEST_F(PickerRender, ExpandedShortLinkWithTrackersRemoved) {
    auto r = request("https://shop.example.com/products/lamp?id=42", 7);
    r.expandedFrom = *URL::parse("https://sho.rt/x7Yq2");
    r.trackersRemovedFrom =
        *URL::parse("https://shop.example.com/products/lamp?id=42&utm_source=news&utm_medium=email&fbclid=abc");
    r.note = "Firefox could not be opened: the program was not found.";
    AppSettings settings;
    settings.pickerVisibleCount = 4;
    settings.openIn = OpenIn::currentTab;
    auto mac = environment(settings);  // where a current tab can be replaced: the rows say when not
    mac.platform = LaunchPlatform::macOS;
    for (bool large : {true, false}) {
        PickerState state(r, mac);
        state.setScopeIndex(static_cast<int>(PickerState::RememberChoice::pattern));
        save(render(state, large), large ? "short-link-large" : "short-link-compact");
    }
    PickerState filtered(r, environment(settings));
    filtered.setFilter("zz");
    save(render(filtered, true), "filter-no-match-large");
}
