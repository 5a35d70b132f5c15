// The event-tap thread is made here, above the key taps, with the
// accessibility facility's trust: the trust check (or the checks' seam in its
// place) and a watch on the accessibility bus, whose end is trust's end.
#include "platform/atspi/EventTapTrust.h"

#include "platform/atspi/Accessibility.h"

namespace {

class BusTrustWatch final : public TapTrust::Watch {
public:
    explicit BusTrustWatch(std::unique_ptr<Accessibility::BusWatch> bus) : bus_(std::move(bus)) {}
    int fd() const override { return bus_->fd(); }
    bool connected() override { return bus_->connected(); }

private:
    std::unique_ptr<Accessibility::BusWatch> bus_;
};

TapTrust accessibilityTrust() {
    TapTrust trust;
    trust.isTrusted = [] { return Accessibility::isProcessTrusted(); };
    trust.mustPoll = [] { return Accessibility::hasTrustCheck(); };
    trust.onChange = [](std::function<void()> changed) { Accessibility::setTrustCheckChanged(std::move(changed)); };
    trust.openWatch = []() -> std::unique_ptr<TapTrust::Watch> {
        auto bus = Accessibility::BusWatch::open();
        if (!bus) return nullptr;
        return std::make_unique<BusTrustWatch>(std::move(bus));
    };
    return trust;
}

}  // namespace

EventTapThread& sharedEventTapThread() {
    static auto* instance = new EventTapThread(accessibilityTrust());
    return *instance;
}
