/*
 * Starts a model's two lookups as background jobs and brings each answer back to the model's
 * thread as a finished phase. Both go through `run`, which asks the memo first, then the lookup,
 * and turns the value or the failure into a phase before handing it over. The jobs work on copies
 * of what they need, share the cancel flag with the model and reach the model itself through a
 * weak pointer.
 */
#include "SiteInfo/SiteInfoModel.hpp"

#include "SiteInfo/SiteInfoError.hpp"

namespace qg {

std::shared_ptr<SiteInfoMemo<DomainRegistration>> SiteInfoModel::sharedRegistrations() {
    // Never destroyed: lookups still running at exit may store into it.
    static auto* memo =
        new std::shared_ptr<SiteInfoMemo<DomainRegistration>>(std::make_shared<SiteInfoMemo<DomainRegistration>>());
    return *memo;
}

std::shared_ptr<SiteInfoMemo<CertificateReport>> SiteInfoModel::sharedCertificates() {
    static auto* memo =
        new std::shared_ptr<SiteInfoMemo<CertificateReport>>(std::make_shared<SiteInfoMemo<CertificateReport>>());
    return *memo;
}

SiteInfoModel::SiteInfoModel(Services services) : services_(std::move(services)) {}

// A model dropped without being cancelled lets its lookups finish: they still fill the
// memos, and their answers find no model.
SiteInfoModel::~SiteInfoModel() = default;

std::shared_ptr<SiteInfoModel> SiteInfoModel::start(const std::optional<std::string>& host, Services services) {
    // The private constructor rules out `make_shared`. The model must have its owner before `run`
    // calls `weak_from_this`, or the weak pointer would be empty.
    std::shared_ptr<SiteInfoModel> model(new SiteInfoModel(std::move(services)));
    if (host && !host->empty()) model->forms_ = DomainSafety::forms(*host);
    if (!model->forms_ || model->forms_->ascii.empty()) {
        model->forms_.reset();
        std::string text = SiteInfoError::noHost().message();
        model->registration_ = Failed{text};
        model->certificate_ = Failed{text};
        return model;
    }
    auto& s = model->services_;
    if (s.popularity) model->popularity_ = s.popularity(model->forms_->ascii);
    // The describing function runs in the background job, so it holds its own copies of the clock
    // and the locale; the model may be gone by then.
    model->run(
        s.registrations, s.registration,
        [clock = s.clock, locale = s.locale](const DomainRegistration& record) {
            return SiteInfoText::registration(record, clock(), locale);
        },
        &SiteInfoModel::registration_);
    model->run(
        s.certificates, s.certificate,
        [clock = s.clock, locale = s.locale](const CertificateReport& report) {
            return SiteInfoText::certificate(report, clock(), locale);
        },
        &SiteInfoModel::certificate_);
    return model;
}

template <class Value, class Lookup, class Describe>
void SiteInfoModel::run(std::shared_ptr<SiteInfoMemo<Value>> memo, Lookup lookup, Describe describe,
                        Phase SiteInfoModel::*phase) {
    std::weak_ptr<SiteInfoModel> weak = weak_from_this();
    Cancel cancel = cancel_;
    auto deliver = services_.deliver;
    services_.background([weak, cancel, memo, lookup, describe, deliver, phase, host = forms_->ascii] {
        std::optional<Value> value = memo ? memo->value(host) : std::nullopt;
        std::exception_ptr failure;
        // A remembered value skips the lookup. With neither a value nor a failure the job was
        // cancelled, and it ends at the check after this block.
        if (!value && !cancel->load()) {
            try {
                if (!lookup) throw SiteInfoError::invalidResponse();
                value = lookup(host, cancel);
                if (memo && !cancel->load()) memo->store(*value, host);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (cancel->load()) return;
        Phase result = value ? Phase{describe(*value)} : Phase{Failed{SiteInfoText::message(failure)}};
        deliver([weak, cancel, phase, result = std::move(result)] {
            auto model = weak.lock();
            // Asked again on the model's thread, since a cancel may arrive after this job was
            // queued but before it runs.
            if (!model || cancel->load()) return;
            model.get()->*phase = result;
            if (model->onChange) model->onChange();
        });
    });
}

// Only raises the flag the jobs share and waits for nothing; a lookup already running goes on
// until it reads the flag or ends.
void SiteInfoModel::cancel() { cancel_->store(true); }

}  // namespace qg
