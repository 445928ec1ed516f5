#include "transfer/device_tasks.h"

#include <unordered_set>

#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"
#include "frame/format.h"
#include "frame/text_utils.h"
#include "frame/transfer_control.h"
#include "frame/ui_call.h"
#include "transfer/instrument_session.h"
#include "transfer/main_window_view.h"

namespace {

// Runs f with the main window on the UI thread (the worker waits for it); nothing while there
// is no main window.
template <class F>
void WithMainWindow(F&& f) {
    CallInUiThread(
        [&] {
            if (MainWindowView* v = GetMainWindow()) f(*v);
        },
        MY_HERE);
}

std::string Number(double v) {
    return FloatToStr(v, SystemDecimalSeparator());
}

// What a transfer has read goes into the archive store when it ends, however it ends.
struct FlushStoreAtEnd {
    InstrumentSession* session;
    ~FlushStoreAtEnd() {
        if (session) session->FlushStore();
    }
};

}  // namespace

void ShowContextCells(MainWindowView& view, const Zelmar::CellContexts& cells) {
    view.ClearContextCells();
    for (int c = 0; c < 4; ++c) {
        const Zelmar::CellContext& x = cells[static_cast<size_t>(c)];
        view.SetContextCell(c + 1, 1, Zelmar::CellTypeName(x.type));
        if (x.calibrated != 0) view.SetContextCell(c + 1, 2, DateTimeText(x.calibrated));
        view.SetContextCell(c + 1, 3, Number(x.pgs0));
        view.SetContextCell(c + 1, 4, Number(x.pgs3));
        view.SetContextCell(c + 1, 5, Number(x.threshold1));
        view.SetContextCell(c + 1, 6, Number(x.threshold2));
    }
}

InitializeDevice::InitializeDevice(InstrumentSession& session)
    : SingleAction("Инициализация."), session_(session) {}

void InitializeDevice::Run() {
    FlushStoreAtEnd flush{&session_};
    RunSteps(session_);
}

void InitializeDevice::RunSteps(InstrumentSession& session) {
    TransferControl& control = GetTransferControl();
    control.ShowWait("........................................", false);

    control.ShowWait("Корректировка даты и времени...", false);
    const TDateTime clock = Zelmar::SetDeviceClock();
    WithMainWindow([&](MainWindowView& v) {
        v.SetStatusFontColor(3, clNavy);
        v.DeviceClockSet(clock);
    });

    control.ShowWait("Запрос контекста...", false);
    Zelmar::CellContexts cells;
    Zelmar::ReadContext(cells);
    session.InstrumentConnected(cells);
    const std::string key = session.InstrumentKey();
    WithMainWindow([&](MainWindowView& v) {
        ShowContextCells(v, cells);
        v.InstrumentConnected(key, cells);
    });

    control.ShowWait("Поиск дескрипторов архива...", false);
    uint32_t hourAddr = 0, minuteAddr = 0;
    Zelmar::FindBufferDescriptors(hourAddr, minuteAddr);

    control.ShowWait("Инициализация архива часовой истории...", false);
    session.HourArch().Initialize(hourAddr);

    control.ShowWait("Инициализация архива минутной истории...", false);
    session.MinuteArch().Initialize(minuteAddr);

    session.SetDeviceInitialised();
}

ReadArchiveTask::ReadArchiveTask(InstrumentSession& session, bool isHour, TDateTime from,
                                 TDateTime to)
    : SingleAction(Format("Cчитывание %s истории %s", isHour ? "часовой" : "минутной",
                          Zelmar::FormatArchRange(from, to).c_str())),
      session_(session),
      from_(from),
      to_(to),
      isHour_(isHour) {}

void ReadArchiveTask::Run() {
    FlushStoreAtEnd flush{&session_};
    if (!session_.DeviceInitialised()) InitializeDevice::RunSteps(session_);
    Zelmar::ArchiveImpl& arch = session_.Archive(isHour_);
    RecordsChannel& channel = session_.Channel();
    ArchReadResult result;
    result.hour = isHour_;
    result.tFrom = from_;
    result.tTo = to_;
    // Room for the range's records up front: a long read's result is not copied as it grows.
    if (arch.IsInitialized())
        result.records.reserve(Zelmar::MaxRecordsInRange(isHour_, from_, to_, arch.Count()));
    // Every record the walk reads goes to the windows as it comes, and into the result.
    auto walked = [&](const Zelmar::ArchItem& item) {
        if (!Zelmar::ArchiveImpl::IsValidItem(item) || item.isErased) return;
        result.records.push_back(item);
        channel.Push(isHour_, from_, to_, item);
    };
    auto finish = [&](const Zelmar::ArchRange& read) {
        result.found = read.first >= 0 && read.last >= 0;
        if (arch.IsInitialized()) result.newest = arch.Item(arch.IdxEnd()).dateTime;
        channel.Finish(std::move(result));
    };
    Zelmar::ArchRange read, partial;
    try {
        read = arch.ReadRange(from_, to_, &partial, walked);
    } catch (...) {
        // What was read before the failure is shown all the same; the failure itself goes on
        // to the manager, which reports it.
        // Every record of the range that is known now, the search's beyond the failure too
        // (the walk's are among them), and the stretches not read.
        // The search's records were not shown yet: they go to the windows now, so that the
        // windows hold what the result holds.
        std::unordered_set<int> shown;
        for (const Zelmar::ArchItem& item : result.records) shown.insert(item.idx);
        result.records.clear();
        Zelmar::ForEachReadSlot(arch, partial.first, partial.last, from_, to_,
                                [&](const Zelmar::ArchItem& item) {
                                    if (!Zelmar::IsRecordInRange(item, from_, to_)) return;
                                    result.records.push_back(item);
                                    if (!shown.count(item.idx))
                                        channel.Push(isHour_, from_, to_, item);
                                });
        result.gaps = partial.gaps;
        result.failed = true;
        finish(partial);
        throw;
    }
    result.stopped = read.stopped;
    result.empty = arch.IsEmpty();
    finish(read);
}

FromIndex2IndexTemplate::FromIndex2IndexTemplate(uint32_t first, uint32_t last, Callback callback,
                                                 void* data)
    : SingleAction("Считывание архива"),
      first_(first),
      last_(last),
      callback_(callback),
      data_(data) {}

void FromIndex2IndexTemplate::Run() {
    FlushStoreAtEnd flush{InstrumentSession::Current()};
    TransferControl& control = GetTransferControl();
    control.ShowWait(Format("Считывание архива в диапазоне %u...%u", first_, last_), true);
    control.SetProgress(0, static_cast<int>(last_ - first_), 0);
    for (uint64_t i = first_; i <= last_; ++i) {
        if (control.ShouldStop()) break;
        callback_(data_, static_cast<uint32_t>(i));
        control.SetProgress(-2, -1, -1);
    }
}
