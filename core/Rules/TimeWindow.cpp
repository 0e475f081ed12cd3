#include "Rules/TimeWindow.hpp"

#include "Support/Json.hpp"

#include <algorithm>

namespace qg {

namespace {

// A whole decimal number with an optional sign. Values far outside any time of
// day saturate instead of overflowing, so they stay out of range.
std::optional<int> wholeNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = std::min(value * 10 + (text[i] - '0'), 100000);
    }
    return negative ? -value : value;
}

bool hasDay(const std::optional<std::vector<int64_t>>& days, int day) {
    return !days || std::find(days->begin(), days->end(), day) != days->end();
}

}  // namespace

std::optional<int> TimeWindow::minutes(std::string_view text) {
    // The usual "H:MM" and "HH:MM" directly.
    auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if ((text.size() == 4 || text.size() == 5) && text[text.size() - 3] == ':' && digit(0) && digit(text.size() - 2) &&
        digit(text.size() - 1) && (text.size() == 4 || digit(1))) {
        int hour = text.size() == 4 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
        int minute = (text[text.size() - 2] - '0') * 10 + (text[text.size() - 1] - '0');
        if (hour > 23 || minute > 59) return std::nullopt;
        return hour * 60 + minute;
    }
    std::string_view pieces[2];
    size_t count = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t colon = text.find(':', pos);
        if (colon == std::string_view::npos) colon = text.size();
        if (colon > pos) {
            if (count == 2) return std::nullopt;
            pieces[count++] = text.substr(pos, colon - pos);
        }
        pos = colon + 1;
    }
    if (count != 2) return std::nullopt;
    auto hour = wholeNumber(pieces[0]);
    auto minute = wholeNumber(pieces[1]);
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) return std::nullopt;
    return *hour * 60 + *minute;
}

bool TimeWindow::contains(const Calendar::LocalTime& local) const {
    auto from = minutes(start);
    auto to = minutes(end);
    if (!from || !to) return false;
    int today = local.weekday;
    int yesterday = today == 1 ? 7 : today - 1;
    int m = local.hour * 60 + local.minute;
    if (*to < *from) {
        if (m >= *from) return hasDay(days, today);
        if (m < *to) return hasDay(days, yesterday);
        return false;
    }
    return *from <= m && m < *to && hasDay(days, today);
}

bool TimeWindow::contains(Timestamp moment, const Calendar& calendar) const {
    if (!minutes(start) || !minutes(end)) return false;
    auto local = calendar.localTime(moment);
    return local && contains(*local);
}

void to_json(nlohmann::json& j, const TimeWindow& window) {
    j = nlohmann::json::object();
    if (window.days) j["days"] = *window.days;
    j["start"] = window.start;
    j["end"] = window.end;
}

void from_json(const nlohmann::json& j, TimeWindow& window) {
    TimeWindow w;
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a time window must be an object", &j);
    if (auto it = j.find("days"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) throw nlohmann::json::type_error::create(302, "days must be an array", &*it);
        std::vector<int64_t> days;
        for (const auto& day : *it) days.push_back(Json::integer(day));
        w.days = std::move(days);
    }
    w.start = Json::required<std::string>(j, "start");
    w.end = Json::required<std::string>(j, "end");
    window = std::move(w);
}

}  // namespace qg
