// zelmar-sim: the virtual instrument as a program, for training and for trying settings.
#include <pthread.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "simulator.h"

using namespace zelmar::sim;

namespace {

// The program's own terminal is its console: plain lines on stdout, traces on stderr.
void Say(const std::string& text) {
    // The flush makes each line appear at once even when stdout is a pipe or a file.
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Builds or loads the flash image, optionally saves it, then serves it until SIGINT or SIGTERM,
// and returns the exit code.
int Run(const ProgramOptions& o) {
    FlashImage image;
    std::vector<RefusedRange> refusals;
    if (!o.imagePath.empty()) {
        image = FlashImage::Load(o.imagePath);
        Say(Format("Образ флэш-памяти: %s\n", o.imagePath.c_str()));
    } else {
        TDateTime end = o.end;
        // With no end given, the last minute record is the current minute. Now() is floored to a
        // whole minute in day units, so 10:07:42 becomes 10:07:00.
        if (end == 0.0) end = std::floor(Now() * 1440.0) / 1440.0;
        Scenario sc;
        ScenarioByName(o.scenario, end, sc);
        image = BuildImage(sc);
        // Only a built scenario contributes refused ranges; a loaded image brings none of its own.
        refusals = RefusedRanges(sc);
        Say(Format("Сценарий %s, последняя минутная запись %s\n", o.scenario.c_str(),
                   FormatDateTime("dd.mm.yyyy hh:nn", end).c_str()));
    }
    // Ranges from the command line are added for either image source, after any from the scenario.
    refusals.insert(refusals.end(), o.refusals.begin(), o.refusals.end());
    if (!o.saveImage.empty()) {
        image.Save(o.saveImage);
        Say(Format("Образ записан: %s\n", o.saveImage.c_str()));
    }
    // With noServe set, the program stops once the image is built and saved.
    if (o.noServe) return 0;

    // Ctrl+C and SIGTERM are taken by sigwait below; the serving thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // This must come before sim.Start(). A thread started earlier would keep the default mask, and
    // SIGINT could then end the process without Stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed peer then fails with EPIPE instead of killing the process.
    signal(SIGPIPE, SIG_IGN);

    Simulator sim(std::move(image), o.sim);
    sim.SetLogSink([](const std::string& line) {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
    });
    // Faults and refused reads are set before Start, so the first request already sees them.
    for (const auto& [fault, mode] : o.faults) sim.SetFault(fault, mode);
    for (const RefusedRange& r : refusals) sim.RefuseReads(r);
    sim.Start();
    Say(Format("Порт %s: %s -> %s\n", sim.PortName().c_str(), sim.LinkPath().c_str(),
               sim.SlavePath().c_str()));
    if (o.sim.baud) Say(Format("Время передачи байтов: %u бод\n", o.sim.baud));
    if (o.sim.chunkMs)
        Say(Format("Ответы кусками раз в %u мс, как через USB-адаптер\n", o.sim.chunkMs));

    int sig = 0;
    // Blocks until one of the two blocked signals arrives; the signal number itself is not used.
    sigwait(&stopSignals, &sig);
    sim.Stop();
    // The counters are read after Stop, once serving has ended.
    const SimulatorCounters c = sim.Counters();
    Say(Format("Остановлен. Запросов %llu, плохих кадров %llu, ответов %llu\n",
               static_cast<unsigned long long>(c.frames),
               static_cast<unsigned long long>(c.badFrames),
               static_cast<unsigned long long>(c.answers)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    std::string error;
    // The program name is left out of the arguments. A parse error prints the reason and the usage
    // text, and returns exit code 2.
    if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "zelmar-sim: %s\n\n%s", error.c_str(), UsageText().c_str());
        return 2;
    }
    if (options.help) {
        Say(UsageText());
        return 0;
    }
    // Any exception from Run prints its message and ends with exit code 1.
    try {
        return Run(options);
    } catch (const MyExceptionPtr& e) {
        std::fprintf(stderr, "zelmar-sim: %s\n", e->GetMsg().c_str());
    } catch (...) {
        // An exception of another type is turned into a MyException to obtain printable text.
        std::fprintf(stderr, "zelmar-sim: %s\n",
                     MyException::FromCurrent(MY_HERE)->GetMsg().c_str());
    }
    return 1;
}
