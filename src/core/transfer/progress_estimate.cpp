#include "transfer/progress_estimate.h"

#include "frame/format.h"

namespace {

// Steps the cost per step is measured over: a few seconds of a read at 9600 baud, long enough
// for two-record requests to even out, short enough to follow a change of pace (slots already
// cached cost nothing).
constexpr size_t kWindow = 64;

}  // namespace

void ProgressEstimate::Restart(int position, Clock::time_point now) {
    marks_.clear();
    marks_.push_back({now, position});
}

std::string ProgressEstimate::Text(int position, int min, int max, Clock::time_point now) {
    if (max <= min) return "";
    if (marks_.empty() || position < marks_.back().position) Restart(position, now);
    if (position > marks_.back().position) {
        marks_.push_back({now, position});
        if (marks_.size() > kWindow + 1) marks_.pop_front();
    }
    const int done = position - min, total = max - min;
    std::string text = Format("%d из %d (%d%%)", done, total,
                              static_cast<int>(static_cast<int64_t>(done) * 100 / total));
    const Mark& first = marks_.front();
    const Mark& last = marks_.back();
    const int steps = last.position - first.position;
    if (steps <= 0) return text;
    const auto perStep =
        std::chrono::duration_cast<std::chrono::microseconds>(last.at - first.at) / steps;
    const int rest = max - position;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(perStep * rest);
    return text + ", осталось " + TimeText(left < left.zero() ? left.zero() : left);
}

std::string ProgressEstimate::TimeText(std::chrono::milliseconds left) {
    const int64_t s = (left.count() + 999) / 1000;
    return Format("%d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
}
