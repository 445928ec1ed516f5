#include "link/zelmar_adpt.h"

#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"
#include "link/master_slave_io.h"

namespace {

namespace F = Zelmar::Frame;

// What the checks found in the collected bytes.
struct Inspection {
    enum class Kind { Sound, Refusal, Fault, Late };
    Kind kind = Kind::Sound;
    MyExceptionPtr error;  // all but Sound
    size_t frameSize = 0;  // Sound, Refusal, Late: the frame at the start of the bytes
};

template <class E>
Inspection Found(Inspection::Kind kind, FileLine where, const std::string& text,
                 size_t frameSize = 0) {
    return {kind, std::make_shared<E>(std::move(where), text), frameSize};
}

Inspection CheckNumberAndStatus(const uint8_t* a, size_t n, uint8_t number);

std::string NumberText(uint8_t number, uint8_t answer) {
    return Format("несовпадение номера комманд запроса %d и ответа %d", static_cast<int>(number),
                  static_cast<int>(answer));
}

Inspection Inspect(const uint8_t* a, size_t n, uint8_t number) {
    using K = Inspection::Kind;
    if (n < F::kStatusAnswerSize)
        return Found<MyZelmarException>(
            K::Fault, MY_HERE,
            Format("длина ответа %s равна %d, должна быть не менее 7.",
                   BytesToHexList(a, a + n).c_str(), static_cast<int>(n)));
    if (a[0] != F::kAnswerMark0 || !F::IsAnswerMark1(a[1]))
        return Found<MyException>(K::Fault, MY_HERE, ZelmarAdpt::kMarkerMismatch);
    // More bytes than the frame's own length byte says: a sound frame at the start is judged
    // by itself. It may be a late answer to an earlier request, in the same burst as this
    // request's own answer, or the answer to an earlier send of this very request followed
    // by the answer to its repeat (the same bytes again).
    const size_t first = F::FrameLengthOf(a);
    if (first >= F::kStatusAnswerSize && first < n && F::CrcOk(a, first))
        return CheckNumberAndStatus(a, first, number);
    if (n - 2 != a[F::kLengthAt])
        return Found<MyZelmarException>(
            K::Fault, MY_HERE,
            Format("несовпадение длины ответа %d!=%d", static_cast<int>(n - 2),
                   static_cast<int>(a[F::kLengthAt])));
    // Before the number and the status: a corrupted answer must never be taken for data, for
    // an error code or for a late answer.
    if (!F::CrcOk(a, n)) {
        const uint16_t computed = Crc16(a, static_cast<uint16_t>(n - F::kCrcSize));
        const uint16_t received = static_cast<uint16_t>((a[n - 2] << 8) | a[n - 1]);
        return Found<MyZelmarException>(
            K::Fault, MY_HERE,
            Format("несовпадение CRC ответа %04X!=%04X", static_cast<unsigned>(computed),
                   static_cast<unsigned>(received)));
    }
    return CheckNumberAndStatus(a, n, number);
}

// The frame a[0…n) is sound: whose answer is it, and what does it say.
Inspection CheckNumberAndStatus(const uint8_t* a, size_t n, uint8_t number) {
    using K = Inspection::Kind;
    if (a[F::kNumberAt] != number)
        return Found<MyZelmarException>(
            ZelmarAdpt::IsEarlierNumber(a[F::kNumberAt], number) ? K::Late : K::Fault, MY_HERE,
            NumberText(number, a[F::kNumberAt]), n);
    if (n == F::kStatusAnswerSize && a[F::kAnswerPayloadAt] != F::kStatusDone)
        return Found<MyZelmarException>(
            K::Refusal, MY_HERE,
            Format("Прибор вернул код ошибки %d", static_cast<int>(a[F::kAnswerPayloadAt])), n);
    return {Inspection::Kind::Sound, nullptr, n};
}

}  // namespace

FrameRules::Verdict ZelmarAnswerRules::Judge(const uint8_t* request, size_t requestSize,
                                             const uint8_t* answer, size_t answerSize) const {
    MY_CHECK_TEXT(requestSize > F::kNumberAt, "requestSize>3");
    const Inspection i = Inspect(answer, answerSize, request[F::kNumberAt]);
    using K = Verdict::Kind;
    switch (i.kind) {
        case Inspection::Kind::Sound:
        case Inspection::Kind::Refusal:
            return {K::Answer, i.frameSize, nullptr};
        case Inspection::Kind::Late:
            return {K::Late, i.frameSize, i.error};
        case Inspection::Kind::Fault:
            break;
    }
    return {K::Rejected, 0, i.error};
}

size_t ZelmarAnswerRules::FrameLength(const uint8_t* a, size_t n) const {
    if (n <= F::kLengthAt || a[0] != F::kAnswerMark0 || !F::IsAnswerMark1(a[1])) return 0;
    const size_t length = F::FrameLengthOf(a);
    return length < F::kStatusAnswerSize ? 0 : length;
}

bool ZelmarAnswerRules::BeginsHeader(const uint8_t* a, size_t n) const {
    return n > 0 && n <= F::kLengthAt && a[0] == F::kAnswerMark0 &&
           (n < 2 || F::IsAnswerMark1(a[1]));
}

bool ZelmarAnswerRules::IsAnswerLength(const uint8_t* request, size_t requestSize,
                                       size_t length) const {
    if (length == F::kStatusAnswerSize) return true;
    const bool flashRead =
        requestSize == F::kRequestOverhead + 4 && request[F::kCommandAt] == F::kCmdReadFlash;
    return flashRead &&
           length == F::ReadFlashCount(request + F::kRequestPayloadAt) + F::kAnswerOverhead;
}

std::vector<uint8_t> ZelmarAdpt::BuildFrame(uint8_t number, uint8_t code,
                                            const std::vector<uint8_t>& payload) {
    return F::BuildRequest(number, code, payload);
}

bool ZelmarAdpt::IsEarlierNumber(uint8_t answer, uint8_t number) {
    const uint8_t behind = static_cast<uint8_t>(number - answer);
    return behind >= 1 && behind < 128;
}

void ZelmarAdpt::CheckAnswer(const uint8_t* a, size_t n, uint8_t number) {
    const Inspection i = Inspect(a, n, number);
    if (i.error) throw i.error;
    // A sound frame with more bytes after it is no whole answer here: the exchange with the
    // rules has already dropped them.
    if (i.frameSize != n)
        Raise<MyZelmarException>(MY_HERE,
                                 Format("несовпадение длины ответа %d!=%d", static_cast<int>(n - 2),
                                        static_cast<int>(a[F::kLengthAt])));
}

const ZelmarAnswerRules& ZelmarAdpt::Rules() {
    static const ZelmarAnswerRules rules;
    return rules;
}

void ZelmarAdpt::Request(uint8_t code, const std::vector<uint8_t>& payload) {
    const uint8_t number = number_++;
    const std::vector<uint8_t> frame = BuildFrame(number, code, payload);
    link_.Transfer(frame, true, &Rules());
    if (link_.IsCancelled()) return;
    CheckAnswer(link_.Rxd(), link_.RxdSize(), number);
}

const uint8_t* ZelmarAdpt::AnswerData() const {
    return link_.RxdSize() < F::kStatusAnswerSize ? nullptr : link_.Rxd() + F::kAnswerPayloadAt;
}

size_t ZelmarAdpt::AnswerSize() const {
    return link_.RxdSize() < F::kStatusAnswerSize ? 0 : link_.RxdSize() - F::kAnswerOverhead;
}
