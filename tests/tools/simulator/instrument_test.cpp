// The instrument's answers, without a line: each request of the table against the answer the
// tests' own frame sealer (pty_client.h) builds.
#include "instrument.h"

#include <gtest/gtest.h>

#include "pattern_image.h"
#include "pty_client.h"

using namespace zelmar::sim;
using simtest::Bytes;
using simtest::ImageBytes;
using simtest::MakeAnswer;
using simtest::MakeRead;
using simtest::MakeRequest;
using simtest::PatternImage;

namespace {

// Only the frame is filled in; the Request's other fields keep their defaults.
Request AsRequest(const Bytes& frame) {
    Request r;
    r.frame = frame;
    return r;
}

// A fixed PC time, so answers and clock readings do not depend on when the test runs.
const TDateTime kPcNow = EncodeDateTime(2024, 5, 6, 7, 8, 9);

// Each case gets a fresh instrument over the pattern image, with reads refused from 0x3000 for one
// byte with status 6.
TEST(InstrumentAnswers, Table) {
    const FlashImage image = PatternImage();
    struct Case {
        const char* name;
        Bytes request;  // request number 5
        Bytes answer;   // empty: none
    };
    const std::vector<Case> cases = {
        {"read 8 at 0x4000", MakeRead(5, 0x4000, 8), MakeAnswer(5, ImageBytes(image, 0x4000, 8))},
        {"read 2", MakeRead(5, 0x1236, 2), MakeAnswer(5, ImageBytes(image, 0x1236, 2))},
        {"read 32", MakeRead(5, 0x0FF0, 32), MakeAnswer(5, ImageBytes(image, 0x0FF0, 32))},
        {"the image's last 32 bytes", MakeRead(5, flash::kSize - 32, 32),
         MakeAnswer(5, Bytes(32, 0xFF))},
        {"count 1", MakeRead(5, 0x100, 1), MakeAnswer(5, {kStatusBadRead})},
        {"count 33", MakeRead(5, 0x100, 33), MakeAnswer(5, {kStatusBadRead})},
        {"past the end", MakeRead(5, flash::kSize - 16, 32), MakeAnswer(5, {kStatusBadRead})},
        {"start past the end", MakeRead(5, 0xFFFFF0, 4), MakeAnswer(5, {kStatusBadRead})},
        {"refused range touched from below", MakeRead(5, 0x2FF0, 32), MakeAnswer(5, {6})},
        {"beside the refused range", MakeRead(5, 0x3002, 2),
         MakeAnswer(5, ImageBytes(image, 0x3002, 2))},
        {"read payload short", MakeRequest(5, 0x42, {0x00, 0x40, 0x00}),
         MakeAnswer(5, {kStatusBadPayload})},
        {"set time", MakeRequest(5, 0x33, {0x12, 0x34, 0x56}), MakeAnswer(5, {0x00})},
        {"set date", MakeRequest(5, 0x35, {0x13, 0x03, 0x12}), MakeAnswer(5, {0x00})},
        {"hour 25", MakeRequest(5, 0x33, {0x25, 0x00, 0x00}), MakeAnswer(5, {kStatusBadValue})},
        {"minute not BCD", MakeRequest(5, 0x33, {0x12, 0x1A, 0x00}),
         MakeAnswer(5, {kStatusBadValue})},
        {"30 February", MakeRequest(5, 0x35, {0x13, 0x02, 0x30}), MakeAnswer(5, {kStatusBadValue})},
        {"month 13", MakeRequest(5, 0x35, {0x13, 0x13, 0x01}), MakeAnswer(5, {kStatusBadValue})},
        {"date payload long", MakeRequest(5, 0x35, {0x13, 0x03, 0x12, 0x00}),
         MakeAnswer(5, {kStatusBadPayload})},
        {"unknown command", MakeRequest(5, 0x77, {0x01}), {}},
    };
    // A new instrument per case keeps a clock set by one case from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument instrument(image);
        // The values are first address, count and status. Any read that overlaps the range gets
        // the single status byte instead of data, so 0x2FF0..0x300F is refused while 0x3002 is
        // served.
        instrument.RefuseReads({0x3000, 1, 6});
        // An empty expected answer means the instrument sends nothing, as for the unknown command
        // 0x77.
        EXPECT_EQ(instrument.Answer(AsRequest(c.request), kPcNow), c.answer);
    }
}

TEST(InstrumentAnswers, TheClockIsSetPartByPartAndRefusalsLeaveItAlone) {
    Instrument instrument;
    // With nothing set, the instrument's clock is the PC's time.
    EXPECT_EQ(instrument.Clock(kPcNow), kPcNow);
    // Setting the time alone keeps the PC's date of 06.05.2024.
    instrument.Answer(AsRequest(MakeRequest(0, 0x33, {0x12, 0x34, 0x56})), kPcNow);
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", instrument.Clock(kPcNow)),
              "06.05.2024 12:34:56");
    // The date payload is year, month and day in BCD, so 0x13 0x03 0x12 gives 12.03.2013, and the
    // time set earlier stays.
    instrument.Answer(AsRequest(MakeRequest(1, 0x35, {0x13, 0x03, 0x12})), kPcNow);
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", instrument.Clock(kPcNow)),
              "12.03.2013 12:34:56");
    // It runs on with the PC's clock.
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", instrument.Clock(kPcNow + 61.0 / 86400)),
              "12.03.2013 12:35:57");
    // The setting is kept as an offset from the PC clock. Adding 61 s to the PC time above moved
    // the instrument from 12:34:56 to 12:35:57.
    const int64_t offset = instrument.ClockOffsetMs();
    // Hour 25 and 30 February are refused, and the offset stays as it was.
    instrument.Answer(AsRequest(MakeRequest(2, 0x33, {0x25, 0x00, 0x00})), kPcNow);
    instrument.Answer(AsRequest(MakeRequest(3, 0x35, {0x13, 0x02, 0x30})), kPcNow);
    EXPECT_EQ(instrument.ClockOffsetMs(), offset);
}

// Reads go to the instrument's live image, so later changes and refusals show up in the very next
// answer.
TEST(InstrumentAnswers, ReadsFollowTheImageAsItChanges) {
    Instrument instrument;
    // A default instrument's image reads 0xFF here.
    EXPECT_EQ(instrument.Answer(AsRequest(MakeRead(1, 0x300000, 2)), kPcNow),
              MakeAnswer(1, {0xFF, 0xFF}));
    // The word is stored high byte first, giving 0x13 then 0x03.
    instrument.Image().SetWord(0x300000, 0x1303);
    EXPECT_EQ(instrument.Answer(AsRequest(MakeRead(2, 0x300000, 2)), kPcNow),
              MakeAnswer(2, {0x13, 0x03}));
    // The refusal covers only 0x300001, but the two-byte read from 0x300000 overlaps it and gets
    // status 9.
    instrument.RefuseReads({0x300001, 1, 9});
    EXPECT_EQ(instrument.Answer(AsRequest(MakeRead(3, 0x300000, 2)), kPcNow), MakeAnswer(3, {9}));
    instrument.ClearRefusals();
    EXPECT_EQ(instrument.Answer(AsRequest(MakeRead(4, 0x300000, 2)), kPcNow),
              MakeAnswer(4, {0x13, 0x03}));
}

}  // namespace
