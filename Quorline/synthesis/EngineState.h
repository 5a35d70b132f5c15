#pragma once
// The state of one of the two engines (the speech engine that reads aloud and
// the dictation model), as the supervisor reports it.
#include <QString>
#include <optional>

class EngineState {
public:
    enum class Case { installing, warming, failed, idle, ready };

    EngineState() = default;
    static EngineState installing(QString text) { return {Case::installing, std::move(text)}; }
    static EngineState warming(QString text) { return {Case::warming, std::move(text)}; }
    static EngineState failed(QString text) { return {Case::failed, std::move(text)}; }
    static EngineState idle() { return {Case::idle, {}}; }
    static EngineState ready() { return {Case::ready, {}}; }

    Case kind() const { return case_; }
    bool isReady() const { return case_ == Case::ready; }
    // The text of installing, warming and failed.
    std::optional<QString> message() const {
        if (case_ == Case::idle || case_ == Case::ready) return std::nullopt;
        return text_;
    }
    bool operator==(const EngineState& o) const { return case_ == o.case_ && message() == o.message(); }
    // The case name, for logs and check details.
    QString describe() const;

private:
    EngineState(Case c, QString t) : case_(c), text_(std::move(t)) {}
    Case case_ = Case::idle;
    QString text_;
};

namespace NotificationName {
// Posted by the supervisor (object: the supervisor) on the main queue after
// every engine-state change.
inline constexpr const char* engineStateChanged = "QuorlineEngineStateChanged";
}
