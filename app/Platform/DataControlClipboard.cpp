#include "app/Platform/DataControlClipboard.hpp"

#include "app/Platform/WaylandDisplay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

namespace qg {

namespace {

using namespace WaylandBindings;

// The text types, in the order a reader asks for them; a write with text offers all of them.
const std::vector<std::string_view> textTypes{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING",
                                              "TEXT"};
// How long the owner of a copy may take to hand it over.
constexpr std::chrono::milliseconds readLimit{1000};
// Longer content is no copied link: reading stops there.
constexpr std::size_t readCap = ClipboardCleaning::maxLength * 4 + 1;

// Writes all of `text` to the reader's pipe. A reader that has gone would raise SIGPIPE:
// it is held back for this thread and taken off again, so the program lives on.
void writeAll(int fd, const std::string& text) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::size_t written = 0;
    bool broken = false;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken = errno == EPIPE;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (broken) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Reads the pipe to its end, less than `cap` bytes and until the limit.
std::optional<std::string> readAll(int fd, std::size_t cap) {
    const auto deadline = std::chrono::steady_clock::now() + readLimit;
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() >= cap) return std::nullopt;
    }
}

}  // namespace

std::unique_ptr<DataControlClipboard> DataControlClipboard::open(WaylandDisplay& display, Selection selection) {
    if (!display.dataControl() || !display.seat()) return nullptr;
    if (selection == Selection::primary && !display.offersPrimarySelection()) return nullptr;
    wl_proxy* device = getDevice(display.dataControl(), *display.dataControlFamily(), display.seat());
    if (!device) return nullptr;
    return std::unique_ptr<DataControlClipboard>(new DataControlClipboard(display, device, selection));
}

DataControlClipboard::DataControlClipboard(WaylandDisplay& display, wl_proxy* device, Selection selection)
    : display_(display), device_(device), selection_(selection) {
    static const DeviceListener listener{&DataControlClipboard::dataOffer, &DataControlClipboard::selection,
                                         &DataControlClipboard::finished, &DataControlClipboard::primarySelection};
    listen(device_, &listener, this);
    // The compositor answers a new device with the content there is now: it is counted
    // before anyone asks, so that it counts as seen when watching starts.
    display_.roundTrip();
}

DataControlClipboard::~DataControlClipboard() {
    while (!offers_.empty()) forgetOffer(offers_.begin()->first);
    if (source_) destroySource(source_);
    if (device_) destroyDevice(device_);
    display_.flush();
}

void DataControlClipboard::dataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    static const OfferListener listener{&DataControlClipboard::offered};
    auto* self = static_cast<DataControlClipboard*>(data);
    self->offers_[offer];
    listen(offer, &listener, self);
}

void DataControlClipboard::offered(void* data, wl_proxy* offer, const char* mimeType) {
    auto* self = static_cast<DataControlClipboard*>(data);
    auto found = self->offers_.find(offer);
    if (found != self->offers_.end() && mimeType) found->second.emplace_back(mimeType);
}

void DataControlClipboard::take(wl_proxy* offer) {
    if (current_ && current_ != offer) forgetOffer(current_);
    current_ = offer;
    countChange();
}

void DataControlClipboard::selection(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<DataControlClipboard*>(data);
    if (self->selection_ == Selection::clipboard)
        self->take(offer);
    else if (offer && offer != self->current_)
        self->forgetOffer(offer);
}

void DataControlClipboard::primarySelection(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<DataControlClipboard*>(data);
    if (self->selection_ == Selection::primary)
        self->take(offer);
    else if (offer && offer != self->current_)
        self->forgetOffer(offer);
}

void DataControlClipboard::finished(void* data, wl_proxy* device) {
    // The seat went: the device is dead and no copy will be seen any more.
    auto* self = static_cast<DataControlClipboard*>(data);
    destroyDevice(device);
    self->device_ = nullptr;
}

void DataControlClipboard::forgetOffer(wl_proxy* offer) {
    offers_.erase(offer);
    if (current_ == offer) current_ = nullptr;
    destroyOffer(offer);
}

std::vector<std::string> DataControlClipboard::types() {
    if (source_) return written_->types();
    auto found = offers_.find(current_);
    return found == offers_.end() ? std::vector<std::string>{} : found->second;
}

std::optional<std::string> DataControlClipboard::readString() { return readText(readCap); }

std::optional<std::string> DataControlClipboard::read(const std::string& type) { return read(type, readCap); }

std::optional<std::string> DataControlClipboard::readText(std::size_t cap) {
    // Our own content is not asked of ourselves: we could not answer while waiting.
    if (source_) return written_->text();
    auto found = offers_.find(current_);
    if (found == offers_.end()) return std::nullopt;
    for (std::string_view candidate : textTypes)
        if (std::find(found->second.begin(), found->second.end(), candidate) != found->second.end())
            return read(std::string(candidate), cap);
    return std::nullopt;
}

std::optional<std::string> DataControlClipboard::read(const std::string& type, std::size_t cap) {
    if (source_) return written_->bytes(type);
    if (!current_) return std::nullopt;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    receive(current_, type.c_str(), fds[1]);  // the request takes a copy of the descriptor
    display_.flush();
    ::close(fds[1]);
    auto text = readAll(fds[0], cap);
    ::close(fds[0]);
    return text;
}

int64_t DataControlClipboard::write(const std::vector<ClipboardFlavour>& flavours) {
    if (!device_) return changeCount();
    static const SourceListener listener{&DataControlClipboard::send, &DataControlClipboard::cancelled};
    HeldContent content(flavours, textTypes);
    wl_proxy* source = createSource(display_.dataControl(), *display_.dataControlFamily());
    for (const std::string& type : content.types()) offerType(source, type.c_str());
    listen(source, &listener, this);
    if (selection_ == Selection::primary)
        setPrimarySelection(device_, source);
    else
        setSelection(device_, source);
    // The one before is cancelled by the compositor, and ends there.
    source_ = source;
    written_ = std::move(content);
    // The compositor announces the new content to us as to everyone: the count after that
    // announcement is the write's.
    const int64_t before = changeCount();
    display_.roundTrip();
    return countedWrite(before);
}

void DataControlClipboard::send(void* data, wl_proxy* source, const char* mimeType, int32_t fd) {
    auto* self = static_cast<DataControlClipboard*>(data);
    if (source == self->source_ && mimeType)
        if (auto bytes = self->written_->bytes(mimeType)) writeAll(fd, *bytes);
    ::close(fd);
}

void DataControlClipboard::cancelled(void* data, wl_proxy* source) {
    auto* self = static_cast<DataControlClipboard*>(data);
    if (source == self->source_) self->source_ = nullptr;
    destroySource(source);
}

}  // namespace qg
