#include "platform/files/StoredJson.h"

#include <string>
#include <utility>
#include <vector>

namespace StoredJson {

namespace {

struct TooDeep {};

using json = nlohmann::json;

// Builds the top-level object's members one by one, with its own stack, so
// neither depth nor damage loses the members around them.
class MemberReader : public nlohmann::json_sax<json> {
public:
    Members result;
    bool ended = false;    // the top-level object closed
    bool leftOut = false;  // a member was too deep

    bool null() override { return add(json(nullptr)); }
    bool boolean(bool v) override { return add(json(v)); }
    bool number_integer(number_integer_t v) override { return add(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return add(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return add(json(v)); }
    bool string(string_t& v) override { return add(json(std::move(v))); }
    bool binary(binary_t& v) override { return add(json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (depth_ == 1) {
            commit();
            memberKey_ = std::move(k);
        } else if (!skipping_) {
            keys_.back() = std::move(k);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A member counts once what follows it shows it complete: a number cut
    // short at the end of the text would otherwise be kept as a smaller one.
    void commit() {
        if (hasPending_) result.object[memberKey_] = std::move(pending_);
        hasPending_ = false;
    }

    bool open(json container) {
        // The text must be an object; its members may be anything.
        if (depth_ == 0 && !container.is_object()) return false;
        ++depth_;
        if (depth_ == 1) return true;
        if (skipping_) return true;
        if (depth_ > maxDepth) {
            skipping_ = true;
            stack_.clear();
            keys_.clear();
            return true;
        }
        stack_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 0) {
            commit();
            ended = true;
            return true;
        }
        if (skipping_) {
            // Back at the member's own level: the member is left out.
            if (depth_ == 1) {
                skipping_ = false;
                leftOut = true;
            }
            return true;
        }
        json done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return add(std::move(done));
    }

    bool add(json value) {
        if (depth_ == 0) return false;  // a scalar where the object belongs
        if (skipping_) return true;
        if (stack_.empty()) {
            pending_ = std::move(value);
            hasPending_ = true;
            return true;
        }
        json& parent = stack_.back();
        if (parent.is_object()) parent[keys_.back()] = std::move(value);
        else parent.push_back(std::move(value));
        return true;
    }

    int depth_ = 0;  // containers open, the top-level object included
    bool skipping_ = false;
    std::string memberKey_;
    json pending_;
    bool hasPending_ = false;
    std::vector<json> stack_;        // the containers of the member being read
    std::vector<std::string> keys_;  // the pending key of each of them
};

}  // namespace

json parse(const char* begin, const char* end) {
    // The callback sees each container open at its depth, before its
    // members are parsed, so a deep text stops there.
    const json::parser_callback_t limit = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return json::parse(begin, end, limit, false);
    } catch (const TooDeep&) {
        return json(json::value_t::discarded);
    }
}

Members objectMembers(const QByteArray& text) {
    MemberReader reader;
    const bool parsed = json::sax_parse(text.constData(), text.constData() + text.size(), &reader,
                                        nlohmann::detail::input_format_t::json, true);
    reader.result.whole = parsed && reader.ended && !reader.leftOut;
    return std::move(reader.result);
}

}  // namespace StoredJson
