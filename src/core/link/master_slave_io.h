#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class FrameRules;
class IniFile;
class MyException;
class MyPort;

// The link settings; owned by the control system, read at every step.
struct MasterSlaveIOSettings {
    int32_t writeDelayMs = 50;       // pause before every request
    int32_t answerTimeoutMs = 1000;  // wait for the first byte, and for further bytes
    int32_t charWaitMs = 10;         // pause after each received chunk
    int32_t retryCount = 3;          // sends in all on silence or a bad answer (0 and 1: one)
    bool showPackets = false;        // trace requests, answers and timing on the console
    // An answer ends as soon as it holds a whole frame by the frame's own length, not only when
    // the line has stayed silent for the character wait.
    bool endByFrameLength = true;
    // A read goes on through a break of the link this long: a request that has used its
    // attempts on silence or bad answers is asked again after a moment, as long as the
    // instrument gave an answer within this time. 0: the first such request ends the read.
    int32_t readOutageMs = 10000;
    bool operator==(const MasterSlaveIOSettings&) const = default;
};

// The answer timeouts the settings accept: no instrument answers sooner than the least.
constexpr int32_t kMinAnswerTimeoutMs = 50;
constexpr int32_t kMaxAnswerTimeoutMs = 600000;

void LoadMasterSlaveIOSettings(MasterSlaveIOSettings& settings, const IniFile& ini,
                               const std::string& section);
void SaveMasterSlaveIOSettings(const MasterSlaveIOSettings& settings, IniFile& ini,
                               const std::string& section);

// The bus master's side of one request and its answer: write delay, open on demand, purge,
// send, collect until the line falls silent (or, with endByFrameLength, until a whole frame is
// in), retries on timeout and on a rejected answer. Knows nothing of frames: the frame rules
// it is given judge what it collected and say how long a frame is.
class MasterSlaveIOImpl {
public:
    // Records the calling thread as the creator thread (the UI thread).
    explicit MasterSlaveIOImpl(const MasterSlaveIOSettings& settings);
    MasterSlaveIOImpl(const MasterSlaveIOImpl&) = delete;
    MasterSlaveIOImpl& operator=(const MasterSlaveIOImpl&) = delete;

    void SetPort(MyPort* port) { port_ = port; }
    MyPort* Port() const { return port_; }

    // The whole exchange; with waitAnswer false the request is only sent. Without rules every
    // answer is taken as it came. With rules, a rejected answer is treated like a missing one
    // (the request is sent again while attempts are left, then its reason is raised), and a
    // late answer to an earlier request is dropped while collecting goes on.
    void Transfer(const uint8_t* request, size_t size, bool waitAnswer,
                  const FrameRules* rules = nullptr);
    void Transfer(const std::vector<uint8_t>& request, bool waitAnswer,
                  const FrameRules* rules = nullptr) {
        Transfer(request.data(), request.size(), waitAnswer, rules);
    }

    // True off the creator thread when the transfer manager asks to stop.
    bool IsCancelled() const;

    const uint8_t* Rxd() const { return rxd_.empty() ? nullptr : rxd_.data(); }
    size_t RxdSize() const { return rxd_.size(); }

    void SetNoAnswerHandler(std::function<void()> handler) { noAnswer_ = std::move(handler); }

    const MasterSlaveIOSettings& Settings() const { return settings_; }

    // After a request has used its attempts on silence or bad answers: whether a read may ask
    // again. Yes off the creator thread, without a stop request, while the instrument answered
    // within the last readOutageMs; then it first waits a moment (ended early by a stop).
    bool AwaitLineBack();

private:
    void Pause(int32_t ms);
    void EnsureOpen();
    void Send();
    // Whole: a whole frame is in that the rules do not reject (an answer or a late one); only
    // with `frames` (the rules, when the answer ends by the frame's length).
    enum class Collected { Silence, Timeout, Cancelled, Whole };
    Collected Collect(int64_t& t0, int64_t timeout, const FrameRules* frames);
    // Waits until the port has received bytes, at most ms, or a stop is requested.
    void AwaitInput(int64_t ms);
    // The receive buffer begins with a whole frame that the rules do not reject.
    bool HoldsWholeFrame(const FrameRules& rules) const;
    // The receive buffer begins with a frame whose header announced a length that an answer to
    // the request may have, and not all of it is in yet; or with the start of a header.
    bool AwaitsAnnouncedRest(const FrameRules& rules) const;
    // Reads and drops what still comes of a spoilt answer until the line is quiet; how many
    // bytes.
    size_t DrainSpoiltAnswer();
    // Judges the collected bytes: drops late answers to earlier requests (true when nothing
    // else is left, or with `lineBusy` only the start of a frame, so collecting goes on), cuts
    // bytes after the answer's frame, and sets `rejected` to why the bytes are no answer (null
    // when they are one).
    bool Sift(const FrameRules& rules, std::shared_ptr<MyException>& rejected, size_t& extra,
              bool lineBusy);
    void ExchangeWithAnswer(const FrameRules* rules);

    const MasterSlaveIOSettings& settings_;
    std::thread::id creator_;
    MyPort* port_ = nullptr;
    std::vector<uint8_t> rxd_;
    std::vector<uint8_t> txd_;
    std::function<void()> noAnswer_;
    int64_t lastAnswerMs_ = 0;  // when the last answer came (steady ms); 0: none yet
};
