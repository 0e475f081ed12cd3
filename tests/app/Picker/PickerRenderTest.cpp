// Renders the picker for a few requests to PNG files: into the folder QG_PICKER_RENDERS
// names, to be kept and looked at (tests/scripts/picker/render.sh sets it), else into a
// temporary folder.

#include "app/Picker/PickerView.hpp"

#include "SiteInfo/RDAPClient.hpp"
#include "SiteInfo/TLSProbe.hpp"
#include "TestSupport.hpp"
#include "support/HTTPSServer.hpp"
#include "support/PickerFixtures.hpp"
#include "support/TLSServer.hpp"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace qg;
using namespace qg::pickerfixtures;

namespace {

using F = LinkSafety::Finding;

// The view on a plain desktop backdrop, at twice the pixel density.
QImage render(PickerState& state, bool large, double maxListHeight = 700) {
    PickerView view(state, large, maxListHeight, [](int, bool, bool) {});
    // The image is sized from view.size() below, so the events posted by show() and by refresh()
    // are each worked off before the size is read.
    view.show();
    QApplication::processEvents();
    view.refresh();
    QApplication::processEvents();
    int margin = 28;
    QSize size = view.size() + QSize(2 * margin, 2 * margin);
    // The image has twice the pixels, and the ratio of 2 lets the painter keep using logical
    // units: a 620 × 400 view with its margins is 676 × 456 logical units and 1352 × 912 pixels.
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter p(&image);
    QLinearGradient backdrop(0, 0, size.width(), size.height());
    backdrop.setColorAt(0, QColor(0x5b, 0x6f, 0x8c));
    backdrop.setColorAt(1, QColor(0x3a, 0x4a, 0x63));
    p.fillRect(QRect(QPoint(0, 0), size), backdrop);
    // Without the DrawWindowBackground flag the view's own background is not filled in, so the
    // backdrop stays visible wherever the view paints nothing.
    view.render(&p, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    p.end();
    return image;
}

PickerRequest safetyRequest() {
    auto r = request("https://xn--pypal-4ve.com/signin?next=%3Cscript%3Ealert(1)%3C/script%3E", 3);
    r.sourceApp = "org.example.Chat";
    r.sourceWindow = "Ana Lopez — Project Falcon";
    // The findings are written by hand and not derived from the link, so their texts, kinds and
    // order are fixed for the picture. The first one's text is the link's query value with its
    // percent-encoding undone.
    r.safety = {F{"script-tag", "Script tag in the link", "<script>alert(1)</script>", F::Kind::xss},
                F{"mixed-script", "Letters from several scripts", "pаypal.com", F::Kind::domain},
                F{"idn", "International domain name", "xn--pypal-4ve.com", F::Kind::domain}};
    return r;
}

// Chooses the output folder before each test and saves the images there. An unset or empty
// variable leads to the temporary folder.
class PickerRender : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* kept = std::getenv("QG_PICKER_RENDERS");
        if (kept && *kept) {
            folder_ = QString::fromUtf8(kept);
        } else {
            scratch_.emplace("qg-picker-renders");
            folder_ = QString::fromStdString(scratch_->path.string());
        }
        // A fatal failure in SetUp() keeps the test body from running, so nothing is rendered
        // without a folder to save into.
        ASSERT_TRUE(QDir().mkpath(folder_)) << folder_.toStdString();
    }

    // A failed assertion here returns only from save(): the test is marked as failed but goes on
    // to its remaining images.
    void save(const QImage& image, const QString& name) const {
        QString path = QDir(folder_).filePath(name + ".png");
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

  private:
    // Filled only when no folder was named. As a member it lasts as long as the test that writes
    // into it.
    std::optional<qgtest::TempDir> scratch_;
    QString folder_;
};

}  // namespace

TEST_F(PickerRender, SafetyFindingsLargeAndCompact) {
    for (bool large : {true, false}) {
        PickerState state(safetyRequest(), environment());
        save(render(state, large), large ? "safety-large" : "safety-compact");
    }
    // A single finding on an otherwise ordinary link; the host is the ASCII form of münchen.de.
    auto idnOnly = request("https://xn--mnchen-3ya.de/rathaus", 3);
    idnOnly.safety = {F{"idn", "International domain name", "münchen.de", F::Kind::domain}};
    PickerState state(idnOnly, environment());
    save(render(state, true), "idn-large");
}

TEST_F(PickerRender, NineRowsInTwoColumns) {
    AppSettings settings;
    // Ten is more than the nine entries requested, so the count does not limit the list.
    settings.pickerVisibleCount = 10;
    auto r = request("https://docs.example.org/guide/start", 9);
    r.sourceApp = "org.example.Chat";
    PickerState state(r, environment(settings));
    state.setSelected(2);
    // The scope is set by index, and the enumerator's value serves as that index, so the order of
    // RememberChoice matters here.
    state.setScopeIndex(static_cast<int>(PickerState::RememberChoice::domain));
    state.setDurationIndex(2);
    save(render(state, true), "nine-rows-large");
    // A second state starts afresh: the selection, scope and duration set above do not carry over
    // into this picture.
    PickerState compact(r, environment(settings));
    compact.setShiftHeld(true);
    save(render(compact, false), "nine-rows-compact-shift");
}

TEST_F(PickerRender, HelpShown) {
    for (bool large : {true, false}) {
        PickerState state(request("https://example.com/", 4), environment());
        // Help is switched on before render() creates the view, so the view is built with it
        // already showing.
        state.toggleHelp();
        save(render(state, large), large ? "help-large" : "help-compact");
    }
}

TEST_F(PickerRender, ExpandedShortLinkWithTrackersRemoved) {
    auto r = request("https://shop.example.com/products/lamp?id=42", 7);
    // Three stages of one link: the short address, the long one with utm_source, utm_medium and
    // fbclid, and the request's own, which keeps only id=42.
    r.expandedFrom = *URL::parse("https://sho.rt/x7Yq2");
    r.trackersRemovedFrom =
        *URL::parse("https://shop.example.com/products/lamp?id=42&utm_source=news&utm_medium=email&fbclid=abc");
    r.note = "Firefox could not be opened: the program was not found.";
    AppSettings settings;
    // Four visible out of seven entries, so the list holds more than it shows at once.
    settings.pickerVisibleCount = 4;
    settings.openIn = OpenIn::currentTab;
    for (bool large : {true, false}) {
        PickerState state(r, environment(settings));
        state.setScopeIndex(static_cast<int>(PickerState::RememberChoice::pattern));
        save(render(state, large), large ? "short-link-large" : "short-link-compact");
    }
    PickerState filtered(r, environment(settings));
    filtered.setFilter("zz");
    save(render(filtered, true), "filter-no-match-large");
}

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// as it would be found at every position and the loop would not end.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The section filled from loopback fixtures: a registry and registrar over RDAP, and the
// site's own TLS server with a certificate from a test authority.
TEST_F(PickerRender, SiteInfoFilledFromLoopbackFixtures) {
    using qgtest::TestCertificate;
    qgtest::TempDir data;
    // Only {registry} is filled in here. The {port} in the inserted address stays a placeholder,
    // since the server that will have a port is created further down.
    auto fixture = [](const std::string& name) {
        return replacedAll(qgtest::readFile(std::string(QG_FIXTURES) + "/SiteInfo/" + name), "{registry}",
                           "https://rdap.registry.test:{port}");
    };
    // {registrar} is replaced in the dumped JSON, which covers all bodies at once. That works on
    // the raw text because the inserted address has no quotes or backslashes to escape.
    auto routes = nlohmann::json::parse(
        replacedAll(nlohmann::json{{"iana.test/rdap/dns.json", {{"status", 200}, {"body", fixture("bootstrap.json")}}},
                                   {"rdap.registry.test/domain/shop-example.com",
                                    {{"status", 200}, {"body", fixture("registry-domain.json")}}},
                                   {"rdap.registrar.test/domain/shop-example.com",
                                    {{"status", 200}, {"body", fixture("registrar-domain.json")}}}}
                        .dump(),
                    "{registrar}", "https://rdap.registrar.test:{port}"));
    qgtest::HTTPSServer rdap(routes);
    TestCertificate root(
        {.commonName = "Example Trust Root", .organization = "Example Trust", .notAfterDays = 900, .authority = true});
    // Signed by the root above, and valid from 40 days ago until 200 days ahead. Its names include
    // the host requested below.
    TestCertificate leaf({.commonName = "www.shop-example.com",
                          .organization = "Shop Example GmbH",
                          .dnsNames = {"www.shop-example.com", "shop-example.com"},
                          .notBeforeDays = -40,
                          .notAfterDays = 200},
                         &root);
    qgtest::TLSServer site(leaf);
    auto ca = data.write("ca.pem", root.pem());
    // The lookups run on the shared thread pool and use the servers above: none may
    // outlive them, even when an assertion ends the test early.
    struct PoolDrain {
        // Locals are destroyed in reverse order, so this waits while the data folder and both
        // servers still exist. Declaring drain above them would undo that.
        ~PoolDrain() { QThreadPool::globalInstance()->waitForDone(); }
    } drain;

    auto env = environment();
    env.siteInfoLookups = true;
    env.siteInfo = [&](const URL& url, bool) {
        SiteInfoModel::Services services;
        // New memos on each call, so the compact pass does not get its answers from the large
        // pass's memos.
        services.registrations = std::make_shared<SiteInfoMemo<DomainRegistration>>();
        services.certificates = std::make_shared<SiteInfoMemo<CertificateReport>>();
        services.registration = [&](const std::string& host, const SiteInfoModel::Cancel&) {
            RDAPClient::Options options;
            options.bootstrapSource = rdap.base("iana.test") + "/rdap/dns.json";
            options.requestTimeout = options.deadline = qgtest::patience;
            return RDAPClient(SiteInfo::bootstrapCache(data.path), PublicSuffixList::shared(),
                              SiteInfo::networkFetch(rdap.configuration()), options)
                .lookup(host);
        };
        services.certificate = [&](const std::string& host, const SiteInfoModel::Cancel& cancel) {
            TLSProbe::Options options;
            // Ties the name and port to the loopback address, so the host is not looked up in DNS
            // while the probe still asks for it by name. The test authority has to be supplied and
            // local addresses allowed for this connection to be accepted.
            options.configuration.resolve = {host + ":" + std::to_string(site.port()) + ":127.0.0.1"};
            options.configuration.caFile = ca;
            options.configuration.allowLocalAddresses = true;
            options.cancel = cancel;
            return TLSProbe::fetch(host, site.port(), qgtest::patience, options);
        };
        services.popularity = [](const std::string&) {
            return std::optional(SiteInfoText::popularity(PopularityTier::top100k, true));
        };
        services.background = [](SiteInfoModel::Job job) { QThreadPool::globalInstance()->start(std::move(job)); };
        // Results are queued to the application object's thread, so they arrive only while that
        // thread processes events, not from inside the pool job.
        services.deliver = [](SiteInfoModel::Job job) {
            QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
        };
        return SiteInfoModel::start(url.host(), services);
    };
    for (bool large : {true, false}) {
        PickerState state(request("https://www.shop-example.com/cart", 3), env);
        state.toggleSiteInfo();
        ASSERT_TRUE(state.siteInfo() && state.siteInfo()->model);
        auto model = state.siteInfo()->model;
        // Any result other than Loading ends the wait, a failure too, so the assertions after it
        // check that both parts really hold lines.
        auto done = [&] {
            return !std::holds_alternative<SiteInfoModel::Loading>(model->registration()) &&
                   !std::holds_alternative<SiteInfoModel::Loading>(model->certificate());
        };
        ASSERT_TRUE(qgtest::waitFor(done));
        ASSERT_TRUE(std::holds_alternative<SiteInfoModel::Lines>(model->registration()));
        ASSERT_TRUE(std::holds_alternative<SiteInfoModel::Lines>(model->certificate()));
        save(render(state, large, 500), large ? "site-info-large" : "site-info-compact");
    }
    // The certificate comes from the TLS handshake alone: the probe must not send the site a page
    // request.
    EXPECT_EQ(site.output().find("GET"), std::string::npos);
}
