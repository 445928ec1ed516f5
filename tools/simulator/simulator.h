#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faults.h"
#include "flash_image.h"
#include "frame/date_time.h"
#include "frame/my_exception.h"
#include "frame/unique_fd.h"
#include "instrument.h"
#include "live_recorder.h"
#include "pty_binding.h"
#include "scenario.h"
#include "wire_frames.h"
#include "wire_pacing.h"

namespace zelmar::sim {

struct SimulatorOptions {
    std::string portName = "COM1";
    std::string portsFolder;  // empty: the ports folder rule (PortsFolder())
    uint32_t baud = 0;        // byte timing of this baud rate, 8N1; 0 = none
    uint32_t latencyMs = 0;   // turnaround after the request's last byte
    uint32_t chunkMs = 0;     // a USB adapter's delivery period (16 for an FTDI chip); 0 = none
    uint64_t seed = 1;        // of the probabilistic faults and the garbage bytes
    uint32_t splitGapMs = 50;
    uint32_t splitParts = 2;
    uint32_t truncateBytes = 1;
    uint32_t garbageBytes = 3;  // before the answer (garbage), after it (trailing)
    uint8_t lengthByte = 0xFF;  // the length fault's length byte
    bool verbose = false;       // log every request and answer through the log sink
    bool live = false;          // append records as the instrument's clock runs (LiveRecorder)
};

// What the instrument received and did, since the start or the last ResetCounters().
struct SimulatorCounters {
    uint64_t frames = 0;        // requests of a known command with a correct CRC
    uint64_t badFrames = 0;     // bad CRC, impossible length or unknown command: not answered
    uint64_t skippedBytes = 0;  // noise thrown away while looking for A5 A0
    uint64_t answers = 0;       // answers written, faulty ones included
    uint64_t errorAnswers = 0;  // of which status answers with a non-zero code
    uint64_t silenced = 0;      // requests the silence fault left unanswered
    std::map<uint8_t, uint64_t> byCommand;        // every frame with a correct CRC, by command
    std::map<uint32_t, uint64_t> readsByAddress;  // 0x42 requests by start address
    std::array<uint64_t, kFaultCount> faultsFired{};
};

// The virtual instrument: a pseudo-terminal whose slave is linked as <ports folder>/COMn
// (PtyBinding) and a thread that answers on it as the instrument does (Instrument), through
// the switched-on faults (ApplyFaults) at the line's byte timing (PlanAnswer). This class keeps
// the thread, the commands and the counters. Every public member is thread-safe. A frame with
// a bad CRC or an unknown command gets no answer.
class Simulator {
public:
    using LogSink = std::function<void(const std::string& line)>;

    explicit Simulator(FlashImage image, SimulatorOptions options = {});
    ~Simulator();  // Stop()
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pty, links the port to it (replacing a stale link left by a simulator that
    // died; refusing a link to anything else or a port another simulator serves) and starts
    // serving. Raises MyException with the reason.
    void Start();
    // Stops serving, closes the pty and removes the link if it is still ours. Idempotent.
    void Stop();
    bool IsRunning() const;

    std::string PortName() const { return options_.portName; }
    std::string LinkPath() const;   // <ports folder>/COMn
    std::string SlavePath() const;  // the current pty slave ("" while vanished)

    // The device disappears: the pty master is closed, so the port sees EIO/POLLHUP and the
    // link dangles. Rebind() opens a new pty and points the same link at it.
    void Vanish();
    void Rebind();
    bool IsVanished() const;

    // The late fault sends the previous answer again before the current one, when the
    // previous one answered another request.
    void SetFault(Fault fault, FaultMode mode);
    FaultMode GetFault(Fault fault) const;
    void ClearFaults();
    void SetSplitGapMs(uint32_t ms);
    void SetSplitParts(uint32_t parts);
    void SetLengthByte(uint8_t value);
    void SetTruncateBytes(uint32_t count);
    void SetGarbageBytes(uint32_t count);
    void SetBaud(uint32_t baud);
    void SetLatencyMs(uint32_t ms);
    void SetChunkMs(uint32_t ms);

    void RefuseReads(const RefusedRange& range);
    void ClearRefusals();

    SimulatorCounters Counters() const;
    uint64_t RequestCount(uint8_t command) const;
    uint64_t ReadCount(uint32_t address) const;
    void ResetCounters();
    // Waits until frames + badFrames reaches `count`; false on timeout.
    bool WaitForFrames(uint64_t count, std::chrono::milliseconds timeout) const;
    // The last request with a correct CRC (empty before the first).
    std::vector<uint8_t> LastRequest() const;

    // The instrument's clock: the PC clock plus an offset that set-time and set-date change.
    TDateTime InstrumentNow() const;
    int64_t ClockOffsetMs() const;
    void SetInstrumentClock(TDateTime t);

    FlashImage Image() const;
    void ModifyImage(const std::function<void(FlashImage&)>& change);
    void SetLive(bool on);

    // Receives the log lines (verbose traces; vanish and rebind notes). Set before Start().
    void SetLogSink(LogSink sink);

private:
    enum class Command { None, Vanish, Rebind, Stop };

    void Run();
    void RunCommand(Command c);
    void RunCommandFromCaller(Command c);
    void Serve(const Request& request);
    bool SleepUntil(std::chrono::steady_clock::time_point deadline);
    void Transmit(const std::vector<uint8_t>& answer, const std::vector<WirePiece>& plan,
                  const std::string& notes);
    bool CommandPending() const;
    void Wake();
    void Log(const std::string& text) const;
    void Trace(const std::string& text) const;

    const SimulatorOptions options_;
    const std::string folder_;
    // The ticks of the adapter's delivery period count from here.
    const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Instrument instrument_;
    FaultSwitches faults_;
    SimulatorOptions live_;  // the run-time settings (baud, latency, fault parameters, live)
    SimulatorCounters counters_;
    std::vector<uint8_t> lastRequest_;
    std::vector<uint8_t> lastAnswer_;  // intact, for the late fault
    LiveRecorder recorder_;
    std::mutex commandMutex_;  // one caller's command at a time
    Command command_ = Command::None;
    uint64_t commandSerial_ = 0;
    uint64_t commandDone_ = 0;
    MyExceptionPtr commandError_;
    std::string slavePath_;  // current slave, "" while vanished
    bool running_ = false;
    LogSink sink_;

    // Owned by the serving thread once it runs.
    PtyBinding binding_;
    RequestAssembler assembler_;
    UniqueFd wake_;
    std::thread thread_;
};

}  // namespace zelmar::sim
