#pragma once

#include "Popularity/PopularityStore.hpp"
#include "Safety/DomainSafety.hpp"
#include "SiteInfo/CertificateReport.hpp"
#include "SiteInfo/DomainRegistration.hpp"
#include "SiteInfo/SiteInfoMemo.hpp"
#include "SiteInfo/SiteInfoText.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qg {

// The site information of one shown link: the popularity line at once, then the
// registration and the certificate, looked up side by side through the process-wide
// memos. Lives on one thread (the picker's); lookups run through `Services::background`
// and their answers come back through `Services::deliver`. Once cancelled, or once the
// model is gone, answers are dropped and nothing more is remembered.
class SiteInfoModel : public std::enable_shared_from_this<SiteInfoModel> {
  public:
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    using Lines = std::vector<SiteInfoLine>;
    using Phase = std::variant<Loading, Lines, Failed>;

    using Cancel = std::shared_ptr<const std::atomic<bool>>;
    using Job = std::function<void()>;

    struct Services {
        // The lookups, by the host's ASCII form; they throw SiteInfoError.
        std::function<DomainRegistration(const std::string& host, const Cancel&)> registration;
        std::function<CertificateReport(const std::string& host, const Cancel&)> certificate;
        // The popularity line of the host's ASCII form; none shows no popularity row.
        std::function<std::optional<SiteInfoLine>(const std::string& host)> popularity;
        std::shared_ptr<SiteInfoMemo<DomainRegistration>> registrations = sharedRegistrations();
        std::shared_ptr<SiteInfoMemo<CertificateReport>> certificates = sharedCertificates();
        // Runs a job away from the model's thread, and a job back on it.
        std::function<void(Job)> background;
        std::function<void(Job)> deliver;
        Clock clock = systemClock();
        std::string locale = "en";
    };

    // The memos every model shares (600 s, 200 entries each).
    static std::shared_ptr<SiteInfoMemo<DomainRegistration>> sharedRegistrations();
    static std::shared_ptr<SiteInfoMemo<CertificateReport>> sharedCertificates();

    // Makes the model and starts its lookups. A missing or unusable host fails both
    // blocks at once with the no-host text and looks nothing up.
    static std::shared_ptr<SiteInfoModel> start(const std::optional<std::string>& host, Services services);

    SiteInfoModel(const SiteInfoModel&) = delete;
    SiteInfoModel& operator=(const SiteInfoModel&) = delete;
    ~SiteInfoModel();

    const std::optional<DomainSafety::HostForms>& forms() const { return forms_; }
    const std::optional<SiteInfoLine>& popularity() const { return popularity_; }
    const Phase& registration() const { return registration_; }
    const Phase& certificate() const { return certificate_; }
    bool cancelled() const { return cancel_->load(); }

    // Called after an answer has been put into the model.
    std::function<void()> onChange;

    // Gives the running lookups up; their answers are dropped. The phases stay as they are.
    void cancel();

  private:
    explicit SiteInfoModel(Services services);
    template <class Value, class Lookup, class Describe>
    void run(std::shared_ptr<SiteInfoMemo<Value>> memo, Lookup lookup, Describe describe, Phase SiteInfoModel::*phase);

    Services services_;
    std::optional<DomainSafety::HostForms> forms_;
    std::optional<SiteInfoLine> popularity_;
    Phase registration_;
    Phase certificate_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qg
