#include "transfer/records_channel.h"

#include <deque>
#include <mutex>
#include <utility>
#include <variant>

#include "frame/ui_call.h"

struct RecordsChannel::State : std::enable_shared_from_this<State> {
    using Clock = ModuleImpl::Clock;
    using Message = std::variant<RecordBatch, ArchReadResult>;

    std::mutex mutex;
    std::deque<Message> waiting;
    bool scheduled = false;  // a delivery is posted and has not run yet
    Clock::time_point lastDelivery{};
    uint64_t deliveries = 0;
    bool delivering = false;  // UI thread only
    bool missed = false;      // a delivery came while one ran

    // Posts a delivery at due (mutex held).
    void Schedule(Clock::time_point due) {
        scheduled = true;
        std::weak_ptr<State> self = weak_from_this();
        ModuleImpl::Instance().Post(
            [self] {
                if (auto s = self.lock()) s->Deliver();
            },
            due);
    }

    // UI thread. A window may run a loop of its own inside a delivery (a message box): a
    // delivery that comes then leaves the messages to the one running, which takes them when it
    // is done, so that none overtakes another.
    void Deliver() {
        if (delivering) {
            missed = true;
            return;
        }
        delivering = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{delivering};
        do {
            missed = false;
            std::deque<Message> taken;
            {
                std::lock_guard<std::mutex> lock(mutex);
                scheduled = false;
                if (waiting.empty()) return;
                taken.swap(waiting);
                lastDelivery = Clock::now();
                ++deliveries;
            }
            for (const Message& m : taken) {
                MainWindowView* view = GetMainWindow();
                if (!view) continue;
                if (const auto* batch = std::get_if<RecordBatch>(&m)) {
                    view->ShowArchiveRecords(*batch);
                } else {
                    const auto& end = std::get<ArchReadResult>(m);
                    if (end.hour)
                        view->ShowHourArchive(end);
                    else
                        view->ShowMinuteArchive(end);
                }
            }
        } while (missed);
    }
};

RecordsChannel::RecordsChannel() : state_(std::make_shared<State>()) {}

RecordsChannel::~RecordsChannel() = default;

void RecordsChannel::Push(bool hour, TDateTime from, TDateTime to, const Zelmar::ArchItem& item) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& waiting = state_->waiting;
    RecordBatch* batch = waiting.empty() ? nullptr : std::get_if<RecordBatch>(&waiting.back());
    if (!batch || batch->hour != hour || batch->tFrom != from || batch->tTo != to) {
        waiting.emplace_back(RecordBatch{hour, from, to, {}});
        batch = &std::get<RecordBatch>(waiting.back());
    }
    batch->records.push_back(item);
    if (state_->scheduled) return;
    const State::Clock::time_point now = State::Clock::now();
    state_->Schedule(std::max(now, state_->lastDelivery + kPeriod));
}

void RecordsChannel::Finish(ArchReadResult result) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->waiting.emplace_back(std::move(result));
    state_->Schedule(State::Clock::time_point{});
}

uint64_t RecordsChannel::Deliveries() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->deliveries;
}
