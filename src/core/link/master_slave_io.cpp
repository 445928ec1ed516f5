#include "link/master_slave_io.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "frame/console.h"
#include "frame/format.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"
#include "frame/transfer_control.h"
#include "link/checked_settings.h"
#include "link/frame_rules.h"
#include "link/my_port.h"

namespace {

const char* const kKeyWriteDelay = "Задержка_записи_мсек";
const char* const kKeyTimeout = "таймаут_ожидания_ответа_мсек";
const char* const kKeyCharWait = "длительность_ожидания_символа_приёма_мсек";
const char* const kKeyRetries = "количество_повторов_запроса";
const char* const kKeyShowPackets = "лагать";
const char* const kKeyEndByFrameLength = "конец_ответа_по_длине_кадра";
const char* const kKeyReadOutage = "перерыв_связи_при_чтении_мсек";

// What the stored settings may say: a minute of delay, ten minutes of waiting for an answer,
// a hundred sends of one request.
constexpr SettingRange kDelayRange{0, 60000};
constexpr SettingRange kTimeoutRange{kMinAnswerTimeoutMs, kMaxAnswerTimeoutMs};
constexpr SettingRange kRetryRange{0, 100};
constexpr SettingRange kOutageRange{0, 3600000};
// How long a read waits before it asks again after a break of the link.
constexpr int32_t kLineBackPauseMs = 500;

// While waiting on the port, how often a stop request is looked at.
constexpr int64_t kStopCheckMs = 5;
// Before a repeat, the line must have been quiet this long: longer than the pauses within one
// answer (a USB adapter's 16 ms period, an answer split 20-50 ms apart).
constexpr int64_t kQuietBeforeRepeatMs = 60;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Negative settings would otherwise mean waits without end; they count as 0.
int64_t NonNegative(int32_t v) {
    return v < 0 ? 0 : v;
}

std::string Dump(const uint8_t* bytes, size_t n) {
    return HexDump(bytes, bytes + n, "", 0, 4);
}

}  // namespace

void LoadMasterSlaveIOSettings(MasterSlaveIOSettings& s, const IniFile& ini,
                               const std::string& section) {
    const MasterSlaveIOSettings def;
    auto read = [&](const char* key, SettingRange range, int32_t d) {
        return static_cast<int32_t>(ReadCheckedInteger(ini, section, key, range, d));
    };
    s.writeDelayMs = read(kKeyWriteDelay, kDelayRange, def.writeDelayMs);
    s.answerTimeoutMs = read(kKeyTimeout, kTimeoutRange, def.answerTimeoutMs);
    s.charWaitMs = read(kKeyCharWait, kDelayRange, def.charWaitMs);
    s.retryCount = read(kKeyRetries, kRetryRange, def.retryCount);
    s.showPackets = ReadCheckedBool(ini, section, kKeyShowPackets, def.showPackets);
    s.endByFrameLength = ReadCheckedBool(ini, section, kKeyEndByFrameLength, def.endByFrameLength);
    s.readOutageMs = read(kKeyReadOutage, kOutageRange, def.readOutageMs);
}

void SaveMasterSlaveIOSettings(const MasterSlaveIOSettings& s, IniFile& ini,
                               const std::string& section) {
    WriteCheckedInteger(ini, section, kKeyTimeout, s.answerTimeoutMs);
    WriteCheckedInteger(ini, section, kKeyCharWait, s.charWaitMs);
    WriteCheckedInteger(ini, section, kKeyWriteDelay, s.writeDelayMs);
    WriteCheckedBool(ini, section, kKeyShowPackets, s.showPackets);
    WriteCheckedInteger(ini, section, kKeyRetries, s.retryCount);
    WriteCheckedBool(ini, section, kKeyEndByFrameLength, s.endByFrameLength);
    WriteCheckedInteger(ini, section, kKeyReadOutage, s.readOutageMs);
}

MasterSlaveIOImpl::MasterSlaveIOImpl(const MasterSlaveIOSettings& settings)
    : settings_(settings), creator_(std::this_thread::get_id()) {}

bool MasterSlaveIOImpl::IsCancelled() const {
    return std::this_thread::get_id() != creator_ && GetTransferControl().ShouldStop();
}

// On the creator thread a plain sleep; on the worker the transfer manager's pause, which ends
// early when a stop is requested.
void MasterSlaveIOImpl::Pause(int32_t ms) {
    const int64_t m = NonNegative(ms);
    if (std::this_thread::get_id() == creator_)
        SleepMs(m);
    else
        GetTransferControl().Wait(static_cast<int>(m), false);
}

void MasterSlaveIOImpl::EnsureOpen() {
    MY_CHECK_TEXT(port_, "port_");
    if (port_->IsOpen()) return;
    ConsolePrint(Format("Соединение с \"%s\" ....\n", port_->Description().c_str()));
    try {
        port_->Open();
    } catch (...) {
        // Keeps a retrying caller from hammering a port that cannot be opened.
        Pause(1000);
        throw;
    }
    ConsolePrint("Соединение установлено.\n");
}

void MasterSlaveIOImpl::Send() {
    port_->Purge();
    rxd_.clear();
    if (settings_.showPackets) ConsolePrint("txd:\n" + Dump(txd_.data(), txd_.size()) + "\n");
    MY_CHECK_TEXT(!txd_.empty(), "txdSz>0");
    port_->Write(txd_.data(), txd_.size());
}

MasterSlaveIOImpl::Collected MasterSlaveIOImpl::Collect(int64_t& t0, int64_t timeout,
                                                        const FrameRules* frames) {
    for (;;) {
        if (IsCancelled()) return Collected::Cancelled;
        const int64_t now = NowMs();
        if (now - t0 >= timeout) return Collected::Timeout;
        size_t k = port_->BytesAvailable();
        if (k == 0) {
            if (!frames) {
                SleepMs(1);
            } else if (rxd_.empty() || AwaitsAnnouncedRest(*frames)) {
                AwaitInput(std::min(t0 + timeout - now, kStopCheckMs));
            } else {
                // Collecting goes on after a late answer, with the start of the next frame in
                // hand: its rest, or the line's silence.
                AwaitInput(NonNegative(settings_.charWaitMs));
                if (port_->BytesAvailable() == 0) return Collected::Silence;
            }
            continue;
        }
        const size_t old = rxd_.size();
        rxd_.resize(old + k);
        const size_t got = port_->Read(rxd_.data() + old, k);
        rxd_.resize(old + got);
        if (frames) {
            if (HoldsWholeFrame(*frames)) return Collected::Whole;
            if (AwaitsAnnouncedRest(*frames)) {
                // The header said how long the answer is: its rest comes, however long the
                // pauses between its pieces, or the timeout ends the wait.
                t0 = NowMs();
                continue;
            }
            // The rest of the frame, or the line's silence: whichever comes first.
            AwaitInput(NonNegative(settings_.charWaitMs));
        } else {
            SleepMs(NonNegative(settings_.charWaitMs));
        }
        if (port_->BytesAvailable() == 0) return Collected::Silence;  // the answer is complete
        t0 = NowMs();
    }
}

void MasterSlaveIOImpl::AwaitInput(int64_t ms) {
    const int64_t end = NowMs() + ms;
    for (;;) {
        const int64_t left = end - NowMs();
        if (left <= 0) return;
        const int fd = port_->InputDescriptor();
        if (fd < 0) {
            if (port_->BytesAvailable() > 0) return;
            SleepMs(1);
        } else {
            pollfd p{fd, POLLIN, 0};
            // Readable, hung up or failed: the port's own calls tell which.
            const int r = ::poll(&p, 1, static_cast<int>(std::min(left, kStopCheckMs)));
            if (r > 0 || (r < 0 && errno != EINTR)) return;
        }
        if (IsCancelled()) return;
    }
}

bool MasterSlaveIOImpl::HoldsWholeFrame(const FrameRules& rules) const {
    const size_t n = rules.FrameLength(rxd_.data(), rxd_.size());
    if (n == 0 || rxd_.size() < n) return false;
    // A frame that fails its checks (its length byte may be what is wrong) is no end of the
    // answer: the line's silence decides, as without the length.
    return rules.Judge(txd_.data(), txd_.size(), rxd_.data(), rxd_.size()).kind !=
           FrameRules::Verdict::Kind::Rejected;
}

bool MasterSlaveIOImpl::AwaitsAnnouncedRest(const FrameRules& rules) const {
    const size_t n = rules.FrameLength(rxd_.data(), rxd_.size());
    if (n == 0) return rules.BeginsHeader(rxd_.data(), rxd_.size());
    return n > rxd_.size() && rules.IsAnswerLength(txd_.data(), txd_.size(), n);
}

size_t MasterSlaveIOImpl::DrainSpoiltAnswer() {
    // As long as the line keeps bringing bytes of the spoilt answer, within the answer timeout:
    // sent again at once, the request's new answer would meet them.
    const int64_t quiet =
        std::max<int64_t>(NonNegative(settings_.charWaitMs), kQuietBeforeRepeatMs);
    const int64_t end = NowMs() + NonNegative(settings_.answerTimeoutMs);
    size_t dropped = 0;
    uint8_t sink[256];
    while (!IsCancelled() && NowMs() < end) {
        AwaitInput(std::min(quiet, end - NowMs()));
        const size_t k = port_->BytesAvailable();
        if (k == 0) break;
        dropped += port_->Read(sink, std::min(k, sizeof sink));
    }
    return dropped;
}

bool MasterSlaveIOImpl::Sift(const FrameRules& rules, MyExceptionPtr& rejected, size_t& extra,
                             bool lineBusy) {
    using Kind = FrameRules::Verdict::Kind;
    FrameRules::Verdict v = rules.Judge(txd_.data(), txd_.size(), rxd_.data(), rxd_.size());
    while (v.kind == Kind::Late) {
        // Never this request's answer: dropped.
        const size_t n = std::min(v.frameSize, rxd_.size());
        if (settings_.showPackets)
            ConsolePrint("rxd:\n" + Dump(rxd_.data(), n) +
                         "\n Отброшен запоздалый ответ: " + v.reason->GetMsg() + "\n");
        rxd_.erase(rxd_.begin(), rxd_.begin() + static_cast<std::ptrdiff_t>(n));
        rejected = v.reason;
        if (rxd_.empty()) return true;
        // The next frame has only begun: its rest is still on the line.
        if (lineBusy && !HoldsWholeFrame(rules)) return true;
        v = rules.Judge(txd_.data(), txd_.size(), rxd_.data(), rxd_.size());
    }
    rejected = v.kind == Kind::Rejected ? v.reason : nullptr;
    if (!rejected && v.frameSize > 0 && v.frameSize < rxd_.size()) {
        extra = rxd_.size() - v.frameSize;
        rxd_.resize(v.frameSize);
    }
    return false;
}

void MasterSlaveIOImpl::ExchangeWithAnswer(const FrameRules* rules) {
    const bool trace = settings_.showPackets;
    int32_t attempt = 0;
    // Why the current attempt's bytes are not an answer; null while they are (or none came).
    MyExceptionPtr rejected;
    bool dumped = false;  // the receive buffer of the last attempt is on the trace already
    size_t extra = 0;     // bytes after the answer's frame, dropped
    for (;;) {
        Send();
        rejected = nullptr;
        dumped = false;
        extra = 0;
        int64_t t0 = NowMs();
        const int64_t timeout = NonNegative(settings_.answerTimeoutMs);
        const FrameRules* frames = settings_.endByFrameLength ? rules : nullptr;
        for (;;) {
            const Collected end = Collect(t0, timeout, frames);
            if (!rules || end == Collected::Cancelled || rxd_.empty()) break;
            if (!Sift(*rules, rejected, extra, end == Collected::Whole)) break;
            // Only late answers came (or the start of the next frame): the real one is still
            // awaited.
            if (end == Collected::Timeout) break;
            if (NowMs() - t0 >= timeout) {
                // Out of time with only the start of a frame: judged as it stands.
                if (!rxd_.empty()) Sift(*rules, rejected, extra, false);
                break;
            }
        }
        const int64_t elapsed = NowMs() - t0;
        if (trace) ConsolePrint(Format("%d мсек ", static_cast<int>(elapsed)));
        const bool timedOut = elapsed >= timeout;
        const bool badAnswer = rejected && !rxd_.empty() && !timedOut;
        if (timedOut || badAnswer) {
            ++attempt;
            if (timedOut) {
                if (trace) ConsolePrint(Format(" Таймаут %d.", attempt));
            } else if (trace) {
                ConsolePrint("rxd:\n" + Dump(rxd_.data(), rxd_.size()) +
                             "\n Ответ отклонён: " + rejected->GetMsg());
                dumped = true;
            }
            if (settings_.retryCount > attempt) {
                if (trace)
                    ConsolePrint(Format(" Повтор №%d из %d.\n", attempt, settings_.retryCount));
                if (!rxd_.empty()) {
                    const size_t dropped = DrainSpoiltAnswer();
                    if (trace && dropped)
                        ConsolePrint(Format(" Отброшено байт перед повтором: %d.\n",
                                            static_cast<int>(dropped)));
                }
                continue;
            }
        }
        break;
    }
    if (rxd_.empty() && !rejected) {
        if (trace) ConsolePrint(" нет ответа!\n");
        if (noAnswer_) noAnswer_();
        Raise<MyNoAnswerException>(MY_HERE, port_->Description() + " не отвечает!");
    }
    if (trace) {
        if (rxd_.empty())
            ConsolePrint(" Ответ не получен: " + rejected->GetMsg() + "\n");
        else if (dumped)
            ConsolePrint("\n");
        else
            ConsolePrint(
                "rxd:\n" + Dump(rxd_.data(), rxd_.size()) + "\n" +
                (rejected ? " Ответ отклонён: " + rejected->GetMsg() + "\n" : "") +
                (extra ? Format(" Отброшено байт после ответа: %d.\n", static_cast<int>(extra))
                       : ""));
    }
    // The last attempt's bytes were no answer: the check's own words say why.
    if (rejected) throw rejected;
    lastAnswerMs_ = NowMs();
}

bool MasterSlaveIOImpl::AwaitLineBack() {
    if (std::this_thread::get_id() == creator_ || IsCancelled() || lastAnswerMs_ == 0 ||
        NowMs() - lastAnswerMs_ >= NonNegative(settings_.readOutageMs))
        return false;
    ConsolePrint(Format("Нет ответа от прибора %d мсек: запрос повторяется\n",
                        static_cast<int>(NowMs() - lastAnswerMs_)));
    Pause(kLineBackPauseMs);
    return !IsCancelled();
}

void MasterSlaveIOImpl::Transfer(const uint8_t* request, size_t size, bool waitAnswer,
                                 const FrameRules* rules) {
    if (IsCancelled()) {
        ConsolePrint("Отмена трансфера! Поток остановлен!\n");
        return;
    }
    txd_.assign(request, request + size);
    Pause(settings_.writeDelayMs);
    EnsureOpen();
    if (waitAnswer)
        ExchangeWithAnswer(rules);
    else
        Send();
}
