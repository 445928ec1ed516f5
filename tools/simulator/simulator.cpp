/*
 * Runs a virtual instrument on a pseudo-terminal. Start opens the binding and an eventfd, then
 * starts a serving thread (Run) that polls both, feeds received bytes to the assembler, and
 * answers each complete request in Serve through the instrument, the fault switches and a timed
 * write plan. Other threads change settings, faults and counters under mutex_ and wake the thread
 * through the eventfd. Vanish and Rebind are handed to the thread as a command, and the caller
 * blocks until the thread reports it done. Stop sets a stop command, then wakes and joins the
 * thread before releasing the binding.
 */
#include "simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "frame/format.h"
#include "link/port_names.h"

namespace zelmar::sim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Wall-clock time with milliseconds, put at the start of every log and trace line.
std::string Stamp() {
    return FormatDateTime("hh:nn:ss.zzz", Now());
}

// Ensures exactly one trailing slash so LinkPath can append the port name directly, e.g.
// "/tmp/ports" becomes "/tmp/ports/".
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Splits a steady_clock time into whole seconds and leftover nanoseconds for the absolute sleep in
// SleepUntil; 3 250 000 000 ns gives {3, 250000000}.
timespec ToTimespec(Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

// folder_ reads options_ after it was moved in, which holds because options_ is declared first;
// live_ starts as a copy of the options and is what the setters change, while options_ stays as
// given.
Simulator::Simulator(FlashImage image, SimulatorOptions options)
    : options_(std::move(options)),
      folder_(WithSlash(options_.portsFolder.empty() ? PortsFolder() : options_.portsFolder)),
      instrument_(std::move(image)),
      faults_(options_.seed),
      live_(options_),
      binding_(folder_, options_.portName) {}

// Exceptions from Stop are swallowed because a destructor must not throw.
Simulator::~Simulator() {
    try {
        Stop();
    } catch (...) {
    }
}

std::string Simulator::LinkPath() const {
    return folder_ + options_.portName;
}

std::string Simulator::SlavePath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
}

bool Simulator::IsRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool Simulator::IsVanished() const {
    std::lock_guard lock(mutex_);
    return running_ && slavePath_.empty();
}

// The eventfd is made before the binding is acquired and moved into wake_ only afterwards, so a
// failure in either step leaves the simulator stopped; state is reset before the thread starts, so
// Run never sees a stale command.
void Simulator::Start() {
    {
        std::lock_guard lock(mutex_);
        if (running_) return;
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        Raise<MyWindowsException>(MY_HERE, static_cast<uint32_t>(errno),
                                  std::string("— не удалось создать канал остановки прибора"));
    binding_.Acquire();
    wake_ = std::move(wake);
    {
        std::lock_guard lock(mutex_);
        slavePath_ = binding_.SlavePath();
        command_ = Command::None;
        running_ = true;
        recorder_.Reset();
    }
    thread_ = std::thread([this] { Run(); });
}

// The binding is released only after the join because the thread owns it while running; the final
// notify_all frees a caller waiting in RunCommandFromCaller, whose predicate also accepts
// !running_.
void Simulator::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        command_ = Command::Stop;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    binding_.Release();
    wake_.Reset();
    std::lock_guard lock(mutex_);
    running_ = false;
    slavePath_.clear();
    command_ = Command::None;
    changed_.notify_all();
}

// Adds 1 to the eventfd counter, making it readable so a poll in Run or SleepUntil returns; does
// nothing while wake_ is empty.
void Simulator::Wake() {
    if (!wake_) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

bool Simulator::CommandPending() const {
    std::lock_guard lock(mutex_);
    return command_ != Command::None;
}

void Simulator::Vanish() {
    RunCommandFromCaller(Command::Vanish);
}
void Simulator::Rebind() {
    RunCommandFromCaller(Command::Rebind);
}

// commandMutex_ lets one caller through at a time, so command_ holds a single pending command.
// Each call takes a new serial, releases mutex_ before waking the thread, and waits until
// commandDone_ reaches that serial or the simulator stops; an exception caught on the thread is
// rethrown here.
void Simulator::RunCommandFromCaller(Command c) {
    std::lock_guard callers(commandMutex_);
    std::unique_lock lock(mutex_);
    MY_CHECK_TEXT(running_ && command_ == Command::None, "the simulator runs");
    command_ = c;
    commandError_.reset();
    const uint64_t serial = ++commandSerial_;
    lock.unlock();
    Wake();
    lock.lock();
    changed_.wait(lock, [&] { return commandDone_ >= serial || !running_; });
    if (commandError_) {
        MyExceptionPtr e = std::move(commandError_);
        throw e;
    }
}

// Runs only on the serving thread. Both branches clear the assembler so bytes from the old pty
// never join frames on the new one; an exception from the binding goes back to Run, which hands it
// to the waiting caller.
void Simulator::RunCommand(Command c) {
    if (c == Command::Vanish) {
        binding_.Drop();
        assembler_.Clear();
        {
            std::lock_guard lock(mutex_);
            slavePath_.clear();
        }
        Log(Format("%s %s: прибор отключён", Stamp().c_str(), options_.portName.c_str()));
    } else if (c == Command::Rebind) {
        binding_.Reopen();
        assembler_.Clear();
        {
            std::lock_guard lock(mutex_);
            slavePath_ = binding_.SlavePath();
        }
        Log(Format("%s %s: прибор подключён заново -> %s", Stamp().c_str(),
                   options_.portName.c_str(), binding_.SlavePath().c_str()));
    }
}

void Simulator::Run() {
    std::vector<uint8_t> buf(4096);
    for (;;) {
        Command c;
        bool live;
        {
            std::lock_guard lock(mutex_);
            c = command_;
            live = live_.live;
        }
        if (c == Command::Stop) return;
        if (c != Command::None) {
            MyExceptionPtr error;
            try {
                RunCommand(c);
            } catch (const MyExceptionPtr& e) {
                error = e;
            } catch (...) {
                error = MyException::FromCurrent(MY_HERE);
            }
            std::lock_guard lock(mutex_);
            commandError_ = error;
            // Marking the current serial done suffices because commandMutex_ allows only one
            // outstanding caller command.
            commandDone_ = commandSerial_;
            // A stop that came in meanwhile stays pending.
            if (command_ == c) command_ = Command::None;
            changed_.notify_all();
            continue;
        }

        // While vanished there is no line, so only the wake fd is polled; in live mode the 250 ms
        // timeout lets the recorder tick even when nothing arrives.
        const bool line = binding_.HasLine();
        pollfd fds[2] = {{wake_.Get(), POLLIN, 0}, {binding_.MasterFd(), POLLIN, 0}};
        // Live logging looks at the clock a few times a second.
        const int r = ::poll(fds, line ? 2 : 1, live ? 250 : -1);
        // A failure other than an interrupt is logged and followed by a 10 ms pause, so a lasting
        // error does not spin the loop.
        if (r < 0 && errno != EINTR) {
            Log(Format("%s poll: %s", Stamp().c_str(), WindowsErrorText(errno).c_str()));
            ::usleep(10000);
        }
        // Reading the eventfd resets its counter; without it every later poll would return at
        // once.
        if (r > 0 && (fds[0].revents & POLLIN)) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = ::read(wake_.Get(), &v, sizeof v);
        }
        if (r > 0 && line && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            while (const size_t n = binding_.ReadSome(buf.data(), buf.size()))
                assembler_.Feed(buf.data(), n, Clock::now());
            for (;;) {
                // The assembler's counter is cumulative, so only the difference around each Next
                // is added.
                const uint64_t skippedBefore = assembler_.SkippedBytes();
                RequestAssembler::Result res = assembler_.Next();
                const uint64_t skipped = assembler_.SkippedBytes() - skippedBefore;
                if (skipped) {
                    std::lock_guard lock(mutex_);
                    counters_.skippedBytes += skipped;
                }
                if (res.outcome == RequestAssembler::Outcome::NeedMore) break;
                // Rejected frames are counted and traced but never answered; the loop goes on with
                // the remaining bytes.
                if (res.outcome == RequestAssembler::Outcome::BadFrame) {
                    Trace(Format("%s плохой кадр, без ответа: %s", Stamp().c_str(),
                                 HexBytes(res.dropped).c_str()));
                    std::lock_guard lock(mutex_);
                    ++counters_.badFrames;
                    changed_.notify_all();
                    continue;
                }
                Serve(res.request);
                // A command raised while answering is handled before the remaining frames, which
                // stay in the assembler for the next pass.
                if (CommandPending()) break;
            }
        }
        if (live) {
            LiveRecorder::Appended a;
            {
                std::lock_guard lock(mutex_);
                // The recorder ticks under the lock because other threads can change the image and
                // the clock; a slot below zero means nothing was written.
                a = recorder_.Tick(instrument_.Image(), instrument_.Clock(Now()));
            }
            if (a.minuteSlot >= 0)
                Trace(Format("%s записана минутная запись в ячейку %d", Stamp().c_str(),
                             a.minuteSlot));
            if (a.hourSlot >= 0)
                Trace(
                    Format("%s записана часовая запись в ячейку %d", Stamp().c_str(), a.hourSlot));
        }
    }
}

// Counters, instrument, fault switches, previous answer and a pacing snapshot are all handled
// under one lock; tracing and the timed writes follow after it is released, so a slow line does
// not block callers.
void Simulator::Serve(const Request& rq) {
    std::vector<uint8_t> answer;
    FaultedAnswer line;
    Pacing pacing;
    {
        std::lock_guard lock(mutex_);
        ++counters_.byCommand[rq.Command()];
        if (rq.Command() == Zelmar::Frame::kCmdReadFlash && rq.PayloadSize() == 4)
            ++counters_.readsByAddress[Zelmar::Frame::ReadFlashAddress(rq.Payload())];
        lastRequest_ = rq.frame;
        answer = instrument_.Answer(rq, Now());
        // An empty answer means an unknown command: counted as a bad frame and left unanswered.
        if (answer.empty()) {
            ++counters_.badFrames;
        } else {
            ++counters_.frames;
            // ApplyFaults gets the previous intact answer for the late fault and decides silence,
            // splitting or altered bytes; lastAnswer_ keeps the unfaulted answer.
            line = ApplyFaults(faults_, answer,
                               {live_.truncateBytes, live_.garbageBytes, live_.lengthByte},
                               lastAnswer_);
            for (Fault f : line.fired) ++counters_.faultsFired[static_cast<size_t>(f)];
            if (line.silent) {
                ++counters_.silenced;
            } else {
                ++counters_.answers;
                if (answer.size() == Zelmar::Frame::kStatusAnswerSize &&
                    answer[Zelmar::Frame::kAnswerPayloadAt] != Zelmar::Frame::kStatusDone)
                    ++counters_.errorAnswers;
            }
            lastAnswer_ = answer;
        }
        pacing = {live_.baud,       live_.latencyMs, live_.splitGapMs,
                  live_.splitParts, live_.chunkMs,   origin_};
        changed_.notify_all();
    }
    Trace(Format("%s запрос %s", Stamp().c_str(), HexBytes(rq.frame).c_str()));
    if (answer.empty()) {
        Trace(Format("%s неизвестная команда 0x%02X, без ответа", Stamp().c_str(), rq.Command()));
        return;
    }
    if (line.silent) {
        Trace(Format("%s без ответа%s", Stamp().c_str(), line.Notes().c_str()));
        return;
    }
    // Timing counts from the request's first byte: the answer starts after the request's wire time
    // plus latency, never before now.
    Transmit(line.bytes,
             PlanAnswer(line.bytes.size(), rq.frame.size(), rq.firstByteAt, Clock::now(), pacing,
                        line.split),
             line.Notes());
}

// A pending command or a failed write abandons the remaining pieces, so an answer may go out
// partly; only a completed answer is traced.
void Simulator::Transmit(const std::vector<uint8_t>& answer, const std::vector<WirePiece>& plan,
                         const std::string& notes) {
    for (const WirePiece& p : plan) {
        if (!SleepUntil(p.at)) return;
        std::string error;
        if (!binding_.WriteAll(answer.data() + p.first, p.last - p.first, error)) {
            if (!error.empty())
                Log(Format("%s %s: ответ не записан: %s", Stamp().c_str(),
                           options_.portName.c_str(), error.c_str()));
            return;
        }
    }
    Trace(Format("%s ответ  %s%s", Stamp().c_str(), HexBytes(answer).c_str(), notes.c_str()));
}

// True at the deadline, false as soon as a command is pending. Waits over 30 ms poll the wake fd
// until about 20 ms before the deadline, and the rest is an absolute sleep: for 100 ms, poll 80
// ms, then sleep the last 20.
bool Simulator::SleepUntil(Clock::time_point deadline) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return true;
        if (CommandPending()) return false;
        const auto left = deadline - now;
        if (left > milliseconds(30)) {
            // Long waits watch for a stop or vanish request.
            pollfd f{wake_.Get(), POLLIN, 0};
            const int ms = static_cast<int>(
                std::chrono::duration_cast<milliseconds>(left - milliseconds(20)).count());
            if (::poll(&f, 1, ms) > 0 && !CommandPending()) {
                // A wake-up without a command (a live switch): the serving loop rereads its
                // settings anyway, so it can be dropped here.
                uint64_t v;
                [[maybe_unused]] ssize_t n = ::read(wake_.Get(), &v, sizeof v);
            }
            continue;
        }
        const timespec ts = ToTimespec(deadline);
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
}

// The sink is copied under the lock and called outside it, so a sink calling back into the
// Simulator does not deadlock on mutex_.
void Simulator::Log(const std::string& text) const {
    LogSink sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink) sink(text);
}

void Simulator::Trace(const std::string& text) const {
    if (options_.verbose) Log(text);
}

void Simulator::SetFault(Fault fault, FaultMode mode) {
    std::lock_guard lock(mutex_);
    faults_.Set(fault, mode);
}

FaultMode Simulator::GetFault(Fault fault) const {
    std::lock_guard lock(mutex_);
    return faults_.Get(fault);
}

void Simulator::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.ClearAll();
}

// Serve copies live_ into its fault parameters and pacing per request, so each setter takes effect
// from the next answer.
void Simulator::SetSplitGapMs(uint32_t ms) {
    std::lock_guard lock(mutex_);
    live_.splitGapMs = ms;
}

void Simulator::SetSplitParts(uint32_t parts) {
    std::lock_guard lock(mutex_);
    live_.splitParts = parts;
}

void Simulator::SetLengthByte(uint8_t value) {
    std::lock_guard lock(mutex_);
    live_.lengthByte = value;
}

void Simulator::SetTruncateBytes(uint32_t count) {
    std::lock_guard lock(mutex_);
    live_.truncateBytes = count;
}

void Simulator::SetGarbageBytes(uint32_t count) {
    std::lock_guard lock(mutex_);
    live_.garbageBytes = count;
}

void Simulator::SetBaud(uint32_t baud) {
    std::lock_guard lock(mutex_);
    live_.baud = baud;
}

void Simulator::SetLatencyMs(uint32_t ms) {
    std::lock_guard lock(mutex_);
    live_.latencyMs = ms;
}

void Simulator::SetChunkMs(uint32_t ms) {
    std::lock_guard lock(mutex_);
    live_.chunkMs = ms;
}

void Simulator::RefuseReads(const RefusedRange& range) {
    std::lock_guard lock(mutex_);
    instrument_.RefuseReads(range);
}

void Simulator::ClearRefusals() {
    std::lock_guard lock(mutex_);
    instrument_.ClearRefusals();
}

SimulatorCounters Simulator::Counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

uint64_t Simulator::RequestCount(uint8_t command) const {
    std::lock_guard lock(mutex_);
    auto it = counters_.byCommand.find(command);
    return it == counters_.byCommand.end() ? 0 : it->second;
}

uint64_t Simulator::ReadCount(uint32_t address) const {
    std::lock_guard lock(mutex_);
    auto it = counters_.readsByAddress.find(address);
    return it == counters_.readsByAddress.end() ? 0 : it->second;
}

void Simulator::ResetCounters() {
    std::lock_guard lock(mutex_);
    counters_ = SimulatorCounters{};
}

// Counts from the last ResetCounters, not from this call; every counter update in Serve and Run
// notifies changed_.
bool Simulator::WaitForFrames(uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return counters_.frames + counters_.badFrames >= count; });
}

std::vector<uint8_t> Simulator::LastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
}

TDateTime Simulator::InstrumentNow() const {
    std::lock_guard lock(mutex_);
    return instrument_.Clock(Now());
}

int64_t Simulator::ClockOffsetMs() const {
    std::lock_guard lock(mutex_);
    return instrument_.ClockOffsetMs();
}

void Simulator::SetInstrumentClock(TDateTime t) {
    std::lock_guard lock(mutex_);
    instrument_.SetClock(t, Now());
}

FlashImage Simulator::Image() const {
    std::lock_guard lock(mutex_);
    return instrument_.Image();
}

// The callback runs with mutex_ held, so calling any Simulator member from it deadlocks.
void Simulator::ModifyImage(const std::function<void(FlashImage&)>& change) {
    std::lock_guard lock(mutex_);
    change(instrument_.Image());
}

// Waking the thread lets it switch at once between the endless poll and the 250 ms live timeout.
void Simulator::SetLive(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (live_.live == on) return;
        live_.live = on;
        recorder_.Reset();
    }
    Wake();
}

void Simulator::SetLogSink(LogSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

}  // namespace zelmar::sim
