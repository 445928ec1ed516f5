// The console written from several threads at once (runs under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/console.h"
#include "support/test_support.h"

namespace {

// Lets a fixed number of threads pass only together, round after round.
class Gate {
public:
    explicit Gate(int parties) : parties_(parties) {}
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        const long round = round_;
        if (++waiting_ == parties_) {
            waiting_ = 0;
            ++round_;
            cv_.notify_all();
            return;
        }
        cv_.wait(lock, [&] { return round_ != round; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    const int parties_;
    int waiting_ = 0;
    long round_ = 0;
};

// Two threads print coloured lines and a third plain text, all at once, round after round.
// While a guard lives its colour may show in the others' text; once every guard has ended,
// the console is plain again and a plain line comes out plain.
TEST(ConsoleColoursUnderThreads, NoColourOutlivesItsGuards) {
    test::ScopedHome home("console-threads");
    test::ResetConsole();
    ConsoleScreenBuffer& buffer = GUIConsole::Instance().Buffer();
    constexpr int kRounds = 100, kPrintsPerRound = 100;
    Gate gate(4);  // three printers and the checker
    auto printer = [&](std::function<void()> print) {
        return std::thread([&gate, print] {
            for (int r = 0; r < kRounds; ++r) {
                gate.Pass();  // the round begins
                for (int i = 0; i < kPrintsPerRound; ++i) print();
                gate.Pass();  // the round has ended
            }
        });
    };
    std::vector<std::thread> threads;
    // The yields let the other threads in while a guard lives, so that guards begin and end
    // crossed (one begins, the other begins, the first ends, the second ends) as often as
    // the machine allows.
    threads.push_back(printer([] {
        ConsoleScreenAtrributesHolder red(ConColorRed);
        ConsolePrint("красная ");
        std::this_thread::yield();
        ConsolePrint("строка\n");
    }));
    threads.push_back(printer([] {
        ConsoleScreenAtrributesHolder blue(ConColorBlue);
        ConsolePrint("синяя ");
        std::this_thread::yield();
        ConsolePrintColored("и жёлтая строка\n", ConColorYellow);
    }));
    threads.push_back(printer([] {
        ConsolePrint("обычный ");
        std::this_thread::yield();
        ConsolePrint("текст\n");
    }));

    int roundsLeftColoured = 0, colouredPlainCells = 0;
    const std::string probe = "проба";
    for (int r = 0; r < kRounds; ++r) {
        gate.Pass();
        gate.Pass();
        if (buffer.Attribute() != kConsoleDefaultAttr) ++roundsLeftColoured;
        ConsolePrint(probe + "\n");
        const std::vector<ConsoleCell> row = buffer.RowCells(buffer.Cursor().y - 1);
        for (size_t x = 0; x < Utf8Length(probe); ++x)
            colouredPlainCells += row[x].attr != kConsoleDefaultAttr;
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(roundsLeftColoured, 0);
    EXPECT_EQ(colouredPlainCells, 0);
    EXPECT_EQ(buffer.Attribute(), kConsoleDefaultAttr);
}

// Guards that end in another order than they began (as two threads' guards do) still leave
// the plain attribute, and each pop takes back only its own colour.
TEST(ConsoleColoursUnderThreads, GuardsEndingOutOfOrderLeaveThePlainAttribute) {
    ConsoleScreenBuffer b(8, 2);
    const uint64_t red = b.PushColor(ConColorRed);
    EXPECT_EQ(b.Attribute(), 0x0C);
    const uint64_t blue = b.PushColor(ConColorBlue);
    EXPECT_EQ(b.Attribute(), 0x09);
    b.PopColor(red);  // the first guard ends first: blue is still in force
    EXPECT_EQ(b.Attribute(), 0x09);
    b.Write("x");
    EXPECT_EQ(b.RowCells(0)[0].attr, 0x09);
    b.PopColor(blue);
    EXPECT_EQ(b.Attribute(), kConsoleDefaultAttr);
    b.PopColor(blue);  // twice: nothing more to take back
    EXPECT_EQ(b.Attribute(), kConsoleDefaultAttr);
}

}  // namespace
