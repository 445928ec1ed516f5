#include "cli/cli_app.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_sink.h"
#include "cli/stderr_wait_window.h"
#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"
#include "frame/atomic_file.h"
#include "frame/console.h"
#include "frame/format.h"
#include "frame/message_box.h"
#include "frame/startup.h"
#include "frame/ui_call.h"
#include "link/port_names.h"
#include "link/rs232_port.h"
#include "store/records_csv.h"
#include "store/store_service.h"
#include "transfer/ctrl_sys.h"
#include "transfer/device_tasks.h"
#include "transfer/instrument_session.h"
#include "transfer/main_window_view.h"
#include "transfer/transfer_manager.h"

namespace cli {

namespace {

// The posted-work slot that carries Ctrl+C and SIGTERM into the UI thread (the console's own).
constexpr int kInterruptSlot = 0;

int RunCommand(const std::vector<std::string>& args);

// A message of several lines as one: its lines joined by blanks.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\n')
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void OnSignal(int) {
    ModuleImpl::PostFromSignalHandler(kInterruptSlot);
}

StdoutSink g_stdout;

void Out(const std::string& text) {
    g_stdout.Write(text);
}

void Err(const std::string& text) {
    // A wait line may stand on the terminal: the message begins on a clean line.
    static const bool tty = ::isatty(STDERR_FILENO) == 1;
    if (tty) std::fputs("\r\x1b[K", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// A transfer that runs a function on the worker.
class Action : public SingleAction {
public:
    Action(std::string name, std::function<void()> f)
        : SingleAction(std::move(name)), f_(std::move(f)) {}
    void Run() override { f_(); }

private:
    std::function<void()> f_;
};

// The main-window view of the tool: keeps the context table, prints the results of reads.
class CliView : public MainWindowView {
public:
    void ClearContextCells() override { table.ClearData(); }
    void SetContextCell(int col, int row, const std::string& text) override {
        table.Set(col, row, text);
    }
    void SetStatusText(int, const std::string&) override {}
    void SetStatusFontColor(int, uint32_t) override {}
    void SetConnectionText(const std::string&, uint32_t) override {}
    void DeviceClockSet(TDateTime t) override {
        Err("Часы прибора установлены: " + FormatDateTime("dd.mm.yyyy hh:nn:ss", t) + "\n");
    }
    void ShowHourArchive(const ArchReadResult& r) override { Show(r, "часовой"); }
    void ShowMinuteArchive(const ArchReadResult& r) override { Show(r, "минутной"); }

    ContextTable table;
    std::string failure;
    // Prints (or saves) the records of a read; false when they could not be written.
    std::function<void(const Zelmar::ArchMapT&, const ArchReadResult&)> emit;

private:
    void Show(const ArchReadResult& r, const char* kind) {
        if (r.empty) {
            Err(Format("В архиве %s истории нет записей: архив прибора пуст.\n", kind));
            return;
        }
        const bool early = r.stopped || r.failed;
        if (!r.found && !early) {
            failure = Format("Не найден архив %s истории %s", kind,
                             Zelmar::FormatArchRange(r.tFrom, r.tTo).c_str());
            return;
        }
        // A read that ended early still prints what it read, and says what is missing.
        Zelmar::ArchMapT records;
        Zelmar::CollectRecords(r.records, r.tFrom, r.tTo, records);
        emit(records, r);
        if (r.failed)
            Err(ReadFailedText(records, r.gaps, r.tFrom, r.tTo));
        else if (r.stopped)
            Err(ReadEndedText(records));
        else if (records.empty())
            Err(Format("В архиве %s истории нет записей за %s (самая новая запись — %s).\n", kind,
                       Zelmar::FormatArchRange(r.tFrom, r.tTo).c_str(),
                       FormatDateTime("dd.mm.yyyy hh:nn", r.newest).c_str()));
    }
};

// One port a line: its name, where it leads and, for an adapter, its maker, model and serial
// number, separated by tabs.
std::string PortsList() {
    std::string out;
    for (const PortEntry& p : ListPorts()) {
        out += p.name + "\t" + p.device;
        if (!p.description.empty()) out += "\t" + p.description;
        out += "\n";
    }
    return out;
}

// Commands that talk to the instrument (the others need no port).
bool NeedsInstrument(const Options& o) {
    return o.command != Command::Ports && o.command != Command::Instruments && !o.offline;
}

class CliRun {
public:
    explicit CliRun(const Options& o) : o_(o) {
        view_.emit = [this](const Zelmar::ArchMapT& records, const ArchReadResult& r) {
            Emit(records, r.tFrom, r.tTo, r.hour);
        };
    }

    int exitCode = 0;

    StartupSlots Slots() {
        StartupSlots s;
        s.openSession = [this] {
            if (o_.trace) GUIConsole::Instance().SetEchoFd(STDERR_FILENO);
            SetWaitWindowFactory([] { return std::make_unique<StderrWaitWindow>(); });
            if (NeedsInstrument(o_)) session_ = std::make_unique<InstrumentSession>();
        };
        s.runApplication = [this] { Run(); };
        s.stopPolling = [this] {
            if (!session_) return;
            session_->Manager().Stop();
            // With the worker stopped, what it read goes into the store.
            session_->CloseStore();
        };
        s.destroyMainWindow = [] { SetMainWindow(nullptr); };
        s.closeLink = [this] {
            if (!session_) return;
            // A port named on the command line is for this run only.
            if (!savedPort_.empty()) {
                LinkSetup setup = session_->Control().Setup();
                setup.portName = savedPort_;
                session_->Control().ApplySetup(setup);
            }
            session_->CloseLink();
        };
        s.closeSession = [this] { session_.reset(); };
        return s;
    }

private:
    void Run() {
        if (o_.command == Command::Ports) {
            const std::string list = PortsList();
            Out(list);
            if (list.empty())
                Err(
                    Format("Портов нет: в папке портов %s нет ссылок COM1…COM19, и адаптеров не "
                           "найдено (/dev/serial/by-id, /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS* "
                           "с UART).\n",
                           PortsFolder().c_str()));
            return;
        }
        if (o_.command == Command::Instruments) {
            PrintInstruments();
            return;
        }
        if (o_.command == Command::Read && o_.offline) {
            ReadOffline();
            return;
        }
        // What info and read get from the instrument goes into the store, and what the store
        // holds spares requests. Its faults are said on stderr and never stop the reading.
        if (o_.command == Command::Info || o_.command == Command::Read)
            session_->OpenStore({}, [](const std::string& text) { Err(text + "\n"); });
        TransferManagerT& tm = session_->Manager();
        SetMainWindow(&view_);
        CtrlSysImpl& control = session_->Control();
        if (LinkSetup setup = control.Setup(); !o_.port.empty() && o_.port != setup.portName) {
            savedPort_ = setup.portName;
            setup.portName = o_.port;
            control.ApplySetup(setup);
        }
        std::atomic<bool> interrupted{false};
        ModuleImpl::Instance().SetPostedHandler(kInterruptSlot, [&] {
            PrintCtrlBreak();
            interrupted = true;
            tm.Stop();
        });
        CatchSignal(SIGINT, OnSignal);
        CatchSignal(SIGTERM, OnSignal);

        tm.Tasks().Clear();
        Queue(tm);  // before subscribing: queuing may stop the (idle) polling, which notifies

        bool stopped = false;
        std::string error;
        auto token = tm.Subscribe([&](uint32_t code, const std::string& text) {
            if (code == TransferManagerT::NtfTaskError) {
                // As the main window does: a failed transfer ends the polling.
                error = text;
                tm.Stop();
            } else if (code == TransferManagerT::NtfPollStop) {
                stopped = true;
            }
        });

        tm.Start();
        while (!stopped) ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(200));
        tm.Stop();
        token.reset();
        session_->CloseStore();

        if (interrupted) {
            Err("Прервано пользователем.\n");
            exitCode = 130;
        } else if (!error.empty()) {
            Err(error + "\n");
            exitCode = 1;
        } else if (!view_.failure.empty()) {
            Err(view_.failure + "\n");
            exitCode = 1;
        }
        if (exitCode == 0 && !writeFailure_.empty()) exitCode = 1;
    }

    // The records of a read as the options ask: ";" lines or CSV, on stdout or into a file.
    void Emit(const Zelmar::ArchMapT& records, TDateTime from, TDateTime to, bool hour) {
        if (!o_.csv) {
            Out(ReadCsv(records, from, to));
            return;
        }
        const std::string csv = Zelmar::Store::RecordsCsv(
            records, from, to,
            hour ? Zelmar::Store::ArchiveKind::Hour : Zelmar::Store::ArchiveKind::Minute);
        if (o_.csvFile.empty()) {
            Out(csv);
            return;
        }
        size_t rows = 0;
        for (const auto& [key, item] : records)
            if (Zelmar::CompareToRange(item.dateTime, from, to, 2) == 0) ++rows;
        if (const int err = WriteFileAtomically(o_.csvFile, csv); err == 0) {
            Err(Format("CSV (%s) записан в %s.\n", Zelmar::Store::RecordsText(rows).c_str(),
                       o_.csvFile.c_str()));
        } else {
            writeFailure_ =
                Format("Не удалось записать CSV в %s: %s", o_.csvFile.c_str(), std::strerror(err));
            Err(writeFailure_ + "\n");
        }
    }

    // The store of the run's home, for the commands that only read it; nullptr (with the
    // reason on stderr and exit code 1) when there is none.
    std::unique_ptr<Zelmar::Store::ArchiveStore> OpenStoreToRead() {
        const std::string path = Zelmar::Store::ArchiveStorePath();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            Err(
                Format("Хранилища архива %s ещё нет: его заполняют info и read при работе с "
                       "прибором.\n",
                       path.c_str()));
            exitCode = 1;
            return nullptr;
        }
        Zelmar::Store::StoreOptions options;
        options.create = false;
        options.readOnly = true;
        try {
            return std::make_unique<Zelmar::Store::ArchiveStore>(
                path, options, [](const std::string& text) { Err(text + "\n"); });
        } catch (const MyExceptionPtr& e) {
            Err(e->GetMsg() + "\n");
            exitCode = 1;
            return nullptr;
        }
    }

    void PrintInstruments() {
        auto store = OpenStoreToRead();
        if (!store) return;
        try {
            const auto list = store->Instruments();
            if (list.empty())
                Err(Format("В хранилище архива %s нет приборов.\n", store->Path().c_str()));
            for (const auto& i : list) Out(InstrumentText(i));
        } catch (const MyExceptionPtr& e) {
            Err(e->GetMsg() + "\n");
            exitCode = 1;
        }
    }

    void ReadOffline() {
        auto store = OpenStoreToRead();
        if (!store) return;
        const auto kind =
            o_.hour ? Zelmar::Store::ArchiveKind::Hour : Zelmar::Store::ArchiveKind::Minute;
        const char* word = o_.hour ? "часовой" : "минутной";
        try {
            const Zelmar::Store::StoredRead r =
                store->ReadStored(o_.instrument, kind, o_.from, o_.to);
            Err(Format("Записи из хранилища %s: прибор %s, последнее подключение %s.\n",
                       store->Path().c_str(), r.instrument.key.c_str(),
                       FormatDateTime("dd.mm.yyyy hh:nn", r.instrument.lastConnection).c_str()));
            Emit(r.records, o_.from, o_.to, o_.hour);
            if (r.pieces.size() > 1)
                Err(
                    Format("Записи интервала хранятся с пропусками: записей между отрезками с "
                           "прибора не считывали. Отрезков %zu: %s.\n",
                           r.pieces.size(), cli::PiecesText(r.pieces, 10).c_str()));
            if (r.records.empty())
                Err(Format(
                    "В хранилище нет записей %s истории этого прибора за %s (хранятся: %s).\n",
                    word, Zelmar::FormatArchRange(o_.from, o_.to).c_str(),
                    StoredSpanText(r.instrument.Archive(kind)).c_str()));
        } catch (const MyExceptionPtr& e) {
            Err(e->GetMsg() + "\n");
            exitCode = 1;
        }
        if (exitCode == 0 && !writeFailure_.empty()) exitCode = 1;
    }

    void Queue(TransferManagerT& tm) {
        switch (o_.command) {
            case Command::Flash: {
                const uint32_t addr = o_.addr;
                const int count = o_.count;
                tm.AddTransfer(std::make_shared<Action>(
                                   "Чтение флэш",
                                   [addr, count] {
                                       std::vector<uint8_t> buf(static_cast<size_t>(count));
                                       Zelmar::ReadFlash(addr, buf.data(), count);
                                       CallInUiThread([&] { Out(FlashDump(addr, buf)); }, MY_HERE);
                                   }),
                               true);
                break;
            }
            case Command::Clock:
                tm.AddTransfer(
                    std::make_shared<Action>(
                        "Корректировка даты и времени",
                        [] {
                            const TDateTime t = Zelmar::SetDeviceClock();
                            CallInUiThread(
                                [&] { Out(FormatDateTime("dd.mm.yyyy hh:nn:ss", t) + "\n"); },
                                MY_HERE);
                        }),
                    true);
                break;
            case Command::Info:
                session_->Control().Connect();
                tm.AddTransfer(std::make_shared<Action>("Вывод контекста", [this] { PrintInfo(); }),
                               true);
                break;
            case Command::Read:
                tm.AddTransfer(
                    std::make_shared<ReadArchiveTask>(*session_, o_.hour, o_.from, o_.to), false);
                break;
            default:
                break;
        }
    }

    // On the worker, after the initialisation: the context table and what the archives hold
    // (reading up to the oldest record of each).
    void PrintInfo() {
        Zelmar::ArchiveImpl& hour = session_->HourArch();
        Zelmar::ArchiveImpl& minute = session_->MinuteArch();
        const int32_t hourOldest = hour.FindOldest();
        const int32_t minuteOldest = minute.FindOldest();
        CallInUiThread(
            [&] {
                Out(view_.table.Lines());
                Out(ArchiveSummary(hour, hourOldest));
                Out(ArchiveSummary(minute, minuteOldest));
            },
            MY_HERE);
    }

    const Options& o_;
    std::unique_ptr<InstrumentSession> session_;
    CliView view_;
    std::string savedPort_;
    std::string writeFailure_;
};

}  // namespace

int RunCli(const std::vector<std::string>& args) {
    // A reader that has gone, or a file-size limit, is a failed write like any other: never a
    // death without a word.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    const int code = RunCommand(args);
    if (g_stdout.Failure().empty()) return code;
    Err(g_stdout.Failure() + "\n");
    return code == 0 ? 1 : code;
}

namespace {

int RunCommand(const std::vector<std::string>& args) {
    Options o;
    std::string error;
    if (!ParseOptions(args, o, error)) {
        Err(error + "\n" + SynopsisText());
        return 2;
    }
    if (o.command == Command::Help) {
        Out(UsageText());
        return 0;
    }
    // The settings and the log need a folder; anything else would fail in every write.
    if (const char* home = std::getenv("ZELMAR_HOME"); home && *home) {
        struct stat st {};
        if (::stat(home, &st) == 0 && !S_ISDIR(st.st_mode)) {
            Err(Format("ZELMAR_HOME=\"%s\" — не каталог: настройкам и журналу нужен каталог.\n",
                       home));
            return 1;
        }
    }
    // Whatever the core reports as an error box (an ini file that cannot be written, a failure
    // of start-up or shutdown) goes to stderr and fails the run. A log that cannot be written
    // is only a warning, said once: the command has done its work.
    std::atomic<bool> reported{false};
    std::mutex sayMutex;  // boxes may come from the worker too
    bool logWarned = false;
    std::set<std::string> said;  // the same failure met twice (two writers of one file) once
    const MessageBoxHook previous = SetMessageBoxHook(
        [&](void*, const std::string& text, const std::string& caption, unsigned type) {
            std::lock_guard lock(sayMutex);
            if (caption == kLastWindowsErrorCaption) {
                if (!std::exchange(logWarned, true))
                    Err("Предупреждение: журнал работы не записан: " + OneLine(text) + "\n");
                return IDOK;
            }
            if (said.insert(caption + text).second) Err(caption + ": " + text + "\n");
            if ((type & 0xF0) == MB_ICONERROR) reported = true;
            return IDOK;
        });
    CliRun run(o);
    RunApplication(run.Slots());
    SetMessageBoxHook(previous);
    return run.exitCode == 0 && reported ? 1 : run.exitCode;
}

}  // namespace

}  // namespace cli
