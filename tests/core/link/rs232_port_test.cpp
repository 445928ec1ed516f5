/*
 * Tests the RS232 Port class against a pseudo-terminal whose slave side plays the serial device
 * and whose master side plays the instrument. The fixture binds COM1 in a temporary ports folder
 * to the pty slave, so a default Port opens it. Each test then checks what reaches the tty
 * (termios flags, bytes read on the master), which handler events fire, and the exact exception
 * texts. Small helpers record events, build the expected busy and absent messages, and poll for
 * bytes that the pty delivers asynchronously. The last three tests check the free functions that
 * turn ClearCommError flags and line error counters into messages and flags.
 */
#include "link/rs232_port.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/link/pty_pair.h"
#include "frame/format.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "link/dcb_helper.h"
#include "link/port_names.h"
#include "support/serial_fixture.h"
#include "support/test_support.h"

namespace {

using my::RS232::Port;
using test::Caught;

// One recorded handler call: the event code and its byte count. In these tests 0 follows Open, 1
// follows Close, 2 follows Write and 3 follows Read. The defaulted == lets whole logs be compared
// with EXPECT_EQ.
struct Event {
    int code;
    size_t count;
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this overload by name and uses it to print an Event as {code,count} in failure
// output.
void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.code << "," << e.count << "}";
}

// The handler shares the log, so it outlives whichever of port and test ends first.
std::shared_ptr<std::vector<Event>> Record(Port& port) {
    auto events = std::make_shared<std::vector<Event>>();
    // Only code and count are kept; the port reference and data pointer are ignored. Events raised
    // before Record is called are not logged, which is why several tests call it after Open.
    port.SetEventHandler([events](int code, MyPort&, const uint8_t*, size_t count) {
        events->push_back({code, count});
    });
    return events;
}

// "Порт COM1 занят!" and who holds the device: `holders` as the system shows them to the
// user, or "" when it shows none.
std::string BusyText(const std::string& name, const std::string& device,
                     const std::string& holders) {
    // The message starts with the system text for EBUSY. The tail takes one of two forms,
    // depending on whether any holder is shown.
    return WindowsErrorText(EBUSY) + " Порт " + name + " занят! Устройство " + device +
           (holders.empty() ? " заблокировано другой программой."
                            : " занято программой: " + holders + ".");
}

// This test program as the busy message names it.
std::string ThisProgram() {
    // The process name is cut to its first 15 characters, as the expected message carries it. The
    // "this program" marker tells the holder apart from another process.
    return std::string(program_invocation_short_name).substr(0, 15) + " (PID " +
           std::to_string(::getpid()) + ", эта программа)";
}

std::string AbsentText(const std::string& name) {
    return "COM-порт c символическим именем \"" + name + "\" не представлен в системе!";
}

// Yields the system code only for a MyWindowsException. A null pointer or any other exception
// class gives 0.
uint32_t SystemCode(const MyExceptionPtr& e) {
    auto* w = dynamic_cast<const MyWindowsException*>(e.get());
    return w ? w->Code() : 0;
}

// Waits until the driver holds at least n received bytes (the pty delivers asynchronously).
size_t WaitAvailable(Port& port, size_t n) {
    // Polls once per millisecond until a 5 second deadline. It returns the last count seen, which
    // can fall short of n, so the caller's ASSERT_EQ shows how many bytes actually came.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t have = port.BytesAvailable();
    while (have < n && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        have = port.BytesAvailable();
    }
    return have;
}

// Bytes 0 to 255 in order, 256 in all, so a dropped or translated byte shows at its own position.
std::vector<uint8_t> AllByteValues() {
    std::vector<uint8_t> v;
    for (int i = 0; i < 256; ++i) v.push_back(static_cast<uint8_t>(i));
    return v;
}

termios SlaveTermios(const test::PtyPair& pty) {
    // Zero-initialised, so a failing tcgetattr leaves every flag clear instead of returning
    // garbage.
    termios t{};
    tcgetattr(pty.Slave(), &t);
    return t;
}

// Members are built in declaration order, so home and the ports folder exist before the pty. SetUp
// maps COM1 to the pty slave, which makes a Port left at its default name open this pty.
class Rs232PortTest : public ::testing::Test {
protected:
    void SetUp() override { ports.Bind("COM1", pty.SlavePath()); }

    test::ScopedHome home{"rs232"};
    test::ScopedPortsFolder ports;
    test::PtyPair pty;
};

// Uses no fixture: it checks the defaults a newly built Port carries, without any device present.
TEST(Rs232PortFresh, IsCom1With9600_8N1DefaultTimeoutsAndClosed) {
    test::ScopedPortsFolder empty;  // no device at all: nothing below may touch one
    Port port;
    EXPECT_EQ(port.Name(), "COM1");
    EXPECT_FALSE(port.IsOpen());
    const PortSettings& s = port.Settings();
    EXPECT_EQ(s.dcb.BaudRate, 9600u);
    EXPECT_EQ(s.dcb.ByteSize, 8);
    EXPECT_EQ(s.dcb.Parity, NOPARITY);
    EXPECT_EQ(s.dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(s.dcb.fOutxCtsFlow(), 0u);
    EXPECT_EQ(s.dcb.fOutX(), 0u);
    EXPECT_EQ(s.dcb.fInX(), 0u);
    EXPECT_EQ(s.timeouts.ReadIntervalTimeout, 1000u);
    EXPECT_EQ(s.timeouts.ReadTotalTimeoutMultiplier, 50u);
    EXPECT_EQ(s.timeouts.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(s.timeouts.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(s.timeouts.WriteTotalTimeoutConstant, 1000u);
    EXPECT_EQ(s.inQueueSize, 1024u);
    EXPECT_EQ(s.outQueueSize, 1024u);
    // Description is the name and baud rate joined by a space.
    EXPECT_EQ(port.Description(), "COM1 9600");

    // Settings no line could take are only kept while closed.
    PortSettings bad = s;
    bad.dcb.ByteSize = 3;
    bad.dcb.BaudRate = 0;
    // ByteSize 3 and BaudRate 0 are stored without error while closed. The next assertion shows
    // they are kept exactly as given.
    EXPECT_EQ(Caught([&] { port.ApplySettings(bad); }), nullptr);
    EXPECT_EQ(port.Settings(), bad);
    EXPECT_FALSE(port.IsOpen());
}

// A name that is no present port says why, and names what is accepted: the COMn of the ports
// folder that are there and the devices found.
TEST_F(Rs232PortTest, NamesThatAreNoPresentPortSayWhyAndWhatIsAccepted) {
    // ScopedEnv points ZELMAR_DEVICE_ROOT at the fixture's fake tree, so the devices listed in the
    // message come from it rather than from the machine.
    test::SerialFixture devices;
    test::ScopedEnv root("ZELMAR_DEVICE_ROOT", devices.Root().c_str());
    test::PtyPair pty5, pty20;
    ports.Bind("COM5", pty5.SlavePath());
    ports.Bind("COM20", pty20.SlavePath());
    test::WriteFile(ports.Dir() + "/COM7", "not a device");
    ports.Bind("COM9", ports.Dir() + "/nowhere");
    // Of the five entries, only COM1 and COM5 are listed. COM20 lies outside COM1…COM19, COM7 is a
    // plain file, and COM9 is a link to nothing.
    EXPECT_EQ(my::RS232::EnumComPorts(), (std::vector<std::string>{"COM1", "COM5"}));

    const std::string dir = ports.Dir() + "/";
    // The found devices are expected in the order by-id link, ttyACM0, ttyUSB1, ttyS0.
    const std::string accepted =
        "Порт — это COM1…COM19 из папки портов " + dir +
        " (есть: COM1, COM5) или путь к устройству (найдены: " + devices.FtdiById() + ", " +
        devices.Root() + "/dev/ttyACM0, " + devices.Root() + "/dev/ttyUSB1, " + devices.Root() +
        "/dev/ttyS0).";
    // An empty reason means the message is just the absent text plus the accepted list. This holds
    // for names out of range, lower case, or not a port name at all.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM20", ""},
        {"COM0", ""},
        {"../x", ""},
        {"com1", ""},
        {"COM7", dir + "COM7 — не устройство."},
        {"COM9", dir + "COM9 ведёт на " + dir + "nowhere, а его нет: адаптер не подключён?"},
        {"COM11", "В папке портов нет ссылки COM11."},
        {"/dev/serial/by-id/usb-gone",
         "Устройства /dev/serial/by-id/usb-gone нет: адаптер не подключён?"},
    };
    for (const auto& [name, reason] : cases) {
        Port port;
        port.SetName(name);
        MyExceptionPtr e = Caught([&] { port.Open(); });
        ASSERT_TRUE(e) << name;
        EXPECT_EQ(e->GetClassName(), "MyException");
        // Expected form: absent text, then a space and the reason when there is one, then a space
        // and the accepted list.
        EXPECT_EQ(e->GetMsg(),
                  AbsentText(name) + (reason.empty() ? "" : " " + reason) + " " + accepted);
        EXPECT_FALSE(port.IsOpen());
    }
}

// /dev/null is a character device, and opens, but takes no line settings.
TEST_F(Rs232PortTest, ACharacterDeviceThatIsNoTerminalIsNoSerialPort) {
    test::SerialFixture devices;  // its device nodes lead to /dev/null
    // COM3 points at /dev/null: it opens, but it is no terminal.
    ports.Bind("COM3", "/dev/null");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM3", "Порт COM3 ведёт на /dev/null"},
        {devices.FtdiById(), "Устройство " + devices.FtdiById()},
    };
    for (const auto& [name, lead] : cases) {
        Port port;
        port.SetName(name);
        MyExceptionPtr e = Caught([&] { port.Open(); });
        ASSERT_TRUE(e) << name;
        EXPECT_EQ(e->GetClassName(), "MyException");
        const std::string text =
            lead + ": это не последовательный порт (устройство не принимает настроек линии). ";
        // rfind(text, 0) == 0 is a prefix check; whatever follows the prefix is not fixed by this
        // test.
        EXPECT_EQ(e->GetMsg().rfind(text, 0), 0u) << e->GetMsg();
        EXPECT_FALSE(port.IsOpen());
    }
}

// The "Порт" setting may hold a device path (an adapter's by-id link): it opens, is saved and
// loaded as it is.
TEST_F(Rs232PortTest, ASettingKeepsADevicePath) {
    // The link name is shaped like an adapter's by-id entry, lives in a temp dir, and points at
    // the pty slave.
    const std::string link = test::MakeTempDir("by-id") + "/usb-FTDI_FT232R_USB_UART_A1-port0";
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
    IniFile ini(home.Dir() + "/config.ini");
    {
        Port port;
        port.SetName(link);
        port.Open();
        EXPECT_TRUE(port.IsOpen());
        // PortLabel shows the given path followed by the device it resolves to, in parentheses.
        EXPECT_EQ(PortLabel(link), link + " (" + pty.SlavePath() + ")");
        const uint8_t b[2] = {0x42, 0x24};
        port.Write(b, sizeof b);
        EXPECT_EQ(pty.ReadMaster(2), (std::vector<uint8_t>{0x42, 0x24}));
        // Saving happens inside the scope, so this port is destroyed and releases the device
        // before the second Port opens it.
        port.SaveSettings(ini, "COMPORT");
    }
    EXPECT_EQ(ini.ReadString("COMPORT", "Порт", ""), link);
    Port port;
    // Loading also restores the name from the "Порт" key.
    port.LoadSettings(ini, "COMPORT");
    EXPECT_EQ(port.Name(), link);
    port.Open();
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(Rs232PortTest, OpenAndCloseRaiseTheirEvents) {
    Port port;
    auto events = Record(port);
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    port.Open();  // already open: no second device
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    port.Open();
    // The repeated Open still raises event 0 without opening a second device. Close raises 1, and
    // the reopen raises 0 again.
    EXPECT_EQ(*events, (std::vector<Event>{{0, 0}, {0, 0}, {1, 0}, {0, 0}}));
}

TEST_F(Rs232PortTest, BytesPassUnalteredBothWaysInRawMode) {
    Port port;
    auto events = Record(port);
    port.Open();
    const std::vector<uint8_t> all = AllByteValues();  // 0xFF, XON/XOFF, CR, LF, ^C, DEL...

    EXPECT_EQ(port.Write(all.data(), all.size()), all.size());
    // Asks for one byte more than was written, so any byte the tty added (such as CR before LF)
    // would appear in the result.
    EXPECT_EQ(pty.ReadMaster(all.size() + 1, 300), all);  // nothing added, e.g. CR before LF

    pty.WriteMaster(all);
    ASSERT_EQ(WaitAvailable(port, all.size()), all.size());
    std::vector<uint8_t> got(all.size() + 10);
    // Reads exactly what is available into a buffer 10 bytes larger, so an over-long read would
    // show in n.
    const size_t n = port.Read(got.data(), port.BytesAvailable());
    got.resize(n);
    EXPECT_EQ(got, all);
    EXPECT_FALSE(pty.MasterHasData(100)) << "the port echoed received bytes";
    EXPECT_EQ(port.BytesAvailable(), 0u);

    // Open is logged as 0, the write as 2 with 256 bytes, and the read as 3 with 256 bytes.
    EXPECT_EQ(*events, (std::vector<Event>{{0, 0}, {2, 256}, {3, 256}}));
}

TEST_F(Rs232PortTest, ReadOfNothingRaisesTheReadEventWithZero) {
    Port port;
    PortSettings s = port.Settings();
    // Interval MAXDWORD with all totals zero: a read returns at once with whatever is waiting.
    s.timeouts = {MAXDWORD, 0, 0, 0, 0};
    port.ApplySettings(s);
    port.Open();
    // Recorded after Open, so the only event expected is the read with count 0.
    auto events = Record(port);
    uint8_t buf[8];
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
    EXPECT_EQ(*events, (std::vector<Event>{{3, 0}}));
}

TEST_F(Rs232PortTest, BusyPortIsRefusedAndOpensOnceFreed) {
    Port first;
    // The first port holds COM1. The second open of the same device must fail with EBUSY, raise no
    // event, and name this very program as the holder.
    first.Open();
    Port second;
    auto events = Record(second);
    MyExceptionPtr e = Caught([&] { second.Open(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetClassName(), "MyWindowsException");
    EXPECT_EQ(SystemCode(e), static_cast<uint32_t>(EBUSY));
    EXPECT_EQ(e->GetMsg(), BusyText("COM1", pty.SlavePath(), ThisProgram()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(events->empty());

    first.Close();
    second.Open();
    EXPECT_TRUE(second.IsOpen());
}

TEST_F(Rs232PortTest, PortLockedByAnotherProgramIsBusy) {
    // A separate descriptor from this process holds an exclusive flock. Port treats the device as
    // busy until that descriptor is closed.
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    Port port;
    MyExceptionPtr e = Caught([&] { port.Open(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetMsg(), BusyText("COM1", pty.SlavePath(), ThisProgram()));
    EXPECT_FALSE(port.IsOpen());
    ::close(other);
    port.Open();
    EXPECT_TRUE(port.IsOpen());
}

// minicom and its kin take the device with a lock file holding their PID; a stale one (its
// program gone) holds nothing.
TEST_F(Rs232PortTest, ALockFileOfAnotherLiveProgramMakesThePortBusy) {
    // Lock file name: LCK.. followed by the last path component of the slave device.
    const std::string lock =
        "/run/lock/LCK.." + pty.SlavePath().substr(pty.SlavePath().rfind('/') + 1);
    // The child only waits in pause until it is killed, supplying a live PID other than this one.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    test::WriteFile(lock, Format("%10d\n", static_cast<int>(other)));
    // The child is killed before a skip can return, so a missing lock folder never leaves it
    // running.
    const bool written = test::FileExists(lock);
    Port port;
    MyExceptionPtr e = written ? Caught([&] { port.Open(); }) : nullptr;
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    if (!written) GTEST_SKIP() << "no lock folder to write into here";
    ASSERT_TRUE(e);
    // The forked child bears this program's name but not its PID, so the expected holder text has
    // no "this program" marker.
    EXPECT_EQ(e->GetMsg(), BusyText("COM1", pty.SlavePath(),
                                    std::string(program_invocation_short_name).substr(0, 15) +
                                        " (PID " + std::to_string(other) + ")"));
    EXPECT_FALSE(port.IsOpen());
    // After waitpid the lock's PID no longer exists, so the stale lock is ignored.
    port.Open();  // the lock's program has gone
    EXPECT_TRUE(port.IsOpen());
    std::remove(lock.c_str());
}

// An unprivileged user meets permissions and a tty held exclusively (TIOCEXCL) by another
// program; root would pass both.
TEST_F(Rs232PortTest, PermissionAndExclusiveHoldShowTheSystemsReason) {
    // Runs the open in an unprivileged context and returns the exception text, or "opened". ok is
    // false when the switch of user cannot be made.
    auto openAsUser = [] {
        std::string msg;
        bool ok = test::RunUnprivileged(
            [] {
                Port port;
                MyExceptionPtr e = Caught([&] { port.Open(); });
                return e ? e->GetMsg() : std::string("opened");
            },
            msg);
        return std::make_pair(ok, msg);
    };

    // The device of a group the user is not in: the group and the fix are named.
    const group* dialout = ::getgrnam("dialout");
    if (!dialout) GTEST_SKIP() << "no group dialout here";
    const std::string device = pty.SlavePath();
    // Owned by root with group dialout and mode 0660, so only members of dialout may open it. The
    // expected text names the user nobody.
    ASSERT_EQ(::chown(device.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    auto [ok, msg] = openAsUser();
    if (!ok) GTEST_SKIP() << "cannot switch to an unprivileged user here";
    const std::string denied =
        WindowsErrorText(EACCES) + " — нет доступа к порту COM1 (" + device + "): ";
    EXPECT_EQ(msg, denied +
                       "устройство доступно группе dialout (crw-rw----), а пользователь nobody в "
                       "неё не входит. Добавьте его в группу (sudo usermod -aG dialout nobody), "
                       "затем выйдите из системы и войдите снова.");
    // No group may use it: the modes and the way to open it up are named.
    ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
    std::tie(ok, msg) = openAsUser();
    EXPECT_EQ(msg.rfind(denied + "права устройства crw------- (владелец root, группа dialout) не "
                                 "дают открыть его пользователю nobody. ",
                        0),
              0u)
        << msg;

    // With 0666 permissions no longer block. TIOCEXCL on the holder then refuses further opens by
    // non-root users with EBUSY.
    ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    std::tie(ok, msg) = openAsUser();
    // Another user's programs are hidden from this one; it may see its own inherited copy.
    EXPECT_EQ(
        msg.rfind(WindowsErrorText(EBUSY) + " Порт COM1 занят! Устройство " + device + " ", 0), 0u)
        << msg;
    ::ioctl(holder, TIOCNXCL);
    ::close(holder);
    std::tie(ok, msg) = openAsUser();
    EXPECT_EQ(msg, "opened");
}

// One line-settings case: how it changes the DCB, the expected speed, the cflag and iflag bits
// that must be set (On) or clear (Off), and the expected VSTART and VSTOP characters.
struct LineCase {
    const char* name;
    std::function<void(DCB&)> change;
    speed_t speed;  // 0: a rate without a B constant, checked through the kernel's termios2
    uint32_t rate;
    tcflag_t cflagsOn;
    tcflag_t cflagsOff;
    tcflag_t iflagsOn;
    tcflag_t iflagsOff;
    uint8_t vstart, vstop;
};

// A pseudo-terminal always reports CS8 without PARENB whatever it is given (the word size and
// parity enable are checked on the mapping itself); the other bits it keeps.
std::vector<LineCase> LineCases() {
    // 0x11 and 0x13 are the standard XON and XOFF codes. They stay unless a case sets XonChar and
    // XoffChar. Mark parity maps to PARODD|CMSPAR and space parity to CMSPAR alone.
    return {
        {"default 9600 8N1", [](DCB&) {}, B9600, 9600, 0, PARODD | CMSPAR | CSTOPB | CRTSCTS, 0,
         IXON | IXOFF, 0x11, 0x13},
        {"19200 7 odd",
         [](DCB& d) {
             d.BaudRate = 19200;
             d.ByteSize = 7;
             d.Parity = ODDPARITY;
         },
         B19200, 19200, PARODD, CMSPAR | CSTOPB | CRTSCTS, 0, 0, 0x11, 0x13},
        {"even", [](DCB& d) { d.Parity = EVENPARITY; }, B9600, 9600, 0, PARODD | CMSPAR, 0, 0, 0x11,
         0x13},
        {"mark", [](DCB& d) { d.Parity = MARKPARITY; }, B9600, 9600, PARODD | CMSPAR, 0, 0, 0, 0x11,
         0x13},
        {"space", [](DCB& d) { d.Parity = SPACEPARITY; }, B9600, 9600, CMSPAR, PARODD, 0, 0, 0x11,
         0x13},
        {"two stop bits", [](DCB& d) { d.StopBits = TWOSTOPBITS; }, B9600, 9600, CSTOPB, 0, 0, 0,
         0x11, 0x13},
        {"CTS output flow", [](DCB& d) { d.SetfOutxCtsFlow(1); }, B9600, 9600, CRTSCTS, 0, 0, 0,
         0x11, 0x13},
        {"RTS handshake", [](DCB& d) { d.SetfRtsControl(RTS_CONTROL_HANDSHAKE); }, B9600, 9600,
         CRTSCTS, 0, 0, 0, 0x11, 0x13},
        {"XON/XOFF both ways",
         [](DCB& d) {
             d.SetfOutX(1);
             d.SetfInX(1);
             d.XonChar = 0x21;
             d.XoffChar = 0x23;
         },
         B9600, 9600, 0, CRTSCTS, IXON | IXOFF, IXANY, 0x21, 0x23},
        {"115200", [](DCB& d) { d.BaudRate = 115200; }, B115200, 115200, 0, 0, 0, 0, 0x11, 0x13},
        {"14400", [](DCB& d) { d.BaudRate = 14400; }, 0, 14400, 0, 0, 0, 0, 0x11, 0x13},
        {"56000", [](DCB& d) { d.BaudRate = 56000; }, 0, 56000, 0, 0, 0, 0, 0x11, 0x13},
    };
}

void ExpectLine(const test::PtyPair& pty, const LineCase& c) {
    SCOPED_TRACE(c.name);
    const termios t = SlaveTermios(pty);
    // A nonzero speed is compared with cfgetospeed. Otherwise the kernel must report a rate
    // outside the B constants, equal to rate.
    if (c.speed) {
        EXPECT_EQ(cfgetospeed(&t), c.speed);
    } else {
        const test::KernelSpeed k = test::SlaveSpeed(pty.Slave());
        EXPECT_TRUE(k.other);
        EXPECT_EQ(k.ospeed, c.rate);
    }
    EXPECT_EQ(t.c_cflag & c.cflagsOn, c.cflagsOn);
    EXPECT_EQ(t.c_cflag & c.cflagsOff, 0u);
    EXPECT_EQ(t.c_iflag & c.iflagsOn, c.iflagsOn);
    EXPECT_EQ(t.c_iflag & c.iflagsOff, 0u);
    EXPECT_EQ(t.c_cc[VSTART], c.vstart);
    EXPECT_EQ(t.c_cc[VSTOP], c.vstop);
    // Raw in every case.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (PARMRK | ISTRIP | ICRNL | INLCR | IGNCR | INPCK | BRKINT), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // VMIN and VTIME of 0 make a tty read return at once with what is there, blocking on nothing.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(Rs232PortTest, LineSettingsReachTheTtyAtOpenAndWhileOpen) {
    // Each case runs twice: settings applied before Open, and then applied to a port already open.
    // The inner scope closes the first port so the second can take the same device.
    for (const LineCase& c : LineCases()) {
        {
            Port port;
            PortSettings s = port.Settings();
            c.change(s.dcb);
            port.ApplySettings(s);
            port.Open();
            ExpectLine(pty, c);
        }
        Port port;
        port.Open();
        PortSettings s = port.Settings();
        c.change(s.dcb);
        port.ApplySettings(s);
        ExpectLine(pty, c);
        // Description follows the new rate, for example "COM1 14400".
        EXPECT_EQ(port.Description(), "COM1 " + std::to_string(c.rate));
    }
}

TEST_F(Rs232PortTest, SettingsNoLineCanTakeFailSetCommState) {
    // The message names the setting by its stored key.
    const std::vector<std::pair<const char*, std::function<void(DCB&)>>> cases = {
        {"ByteSize=9 (допустимо 5, 6, 7 или 8)", [](DCB& d) { d.ByteSize = 9; }},
        {"fDtrControl=3 (допустимо 0 — выключен, 1 — включён, 2 — квитирование)",
         [](DCB& d) { d.SetfDtrControl(3); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // Both cases expect the EINVAL system text, the port and device, and the refused setting
        // by its stored key.
        const std::string text = WindowsErrorText(EINVAL) + " — порт COM1 (" + pty.SlavePath() +
                                 "): не принимает " + name + ".";
        // While open: refused, the port stays open and usable.
        {
            Port port;
            port.Open();
            PortSettings s = port.Settings();
            change(s.dcb);
            MyExceptionPtr e = Caught([&] { port.ApplySettings(s); });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->GetMsg(), text);
            EXPECT_TRUE(port.IsOpen());
            // BytesAvailable still succeeding shows that the refused change left the descriptor
            // working.
            EXPECT_EQ(port.BytesAvailable(), 0u);
        }
        // At open: the closed event, no descriptor left behind (it would hold the lock).
        Port port;
        auto events = Record(port);
        PortSettings s = port.Settings();
        // A copy of the valid settings, put back after the failed open.
        const PortSettings good = s;
        change(s.dcb);
        port.ApplySettings(s);
        MyExceptionPtr e = Caught([&] { port.Open(); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetMsg(), text);
        EXPECT_FALSE(port.IsOpen());
        // The failed open raises only the close event, with no open event before it.
        EXPECT_EQ(*events, (std::vector<Event>{{1, 0}}));
        port.ApplySettings(good);
        Port other;
        other.Open();
        // Another Port opening the device proves the failed open released its descriptor and lock.
        EXPECT_TRUE(other.IsOpen());
    }
}

TEST_F(Rs232PortTest, ShortWriteNamesTheCountActuallyWritten) {
    Port port;
    PortSettings s = port.Settings();
    // Multiplier 0 and constant 100 bound the whole write to about 100 ms, whatever its size.
    s.timeouts.WriteTotalTimeoutMultiplier = 0;
    s.timeouts.WriteTotalTimeoutConstant = 100;
    port.ApplySettings(s);
    port.Open();
    auto events = Record(port);
    const std::vector<uint8_t> big(1 << 20, 0x5A);  // far more than the pty holds unread
    MyExceptionPtr e = Caught([&] { port.Write(big.data(), big.size()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetClassName(), "MyException");
    // DrainMaster counts every byte the pty took. The message must name that count, which lies
    // strictly between 0 and 1 MiB.
    const size_t delivered = pty.DrainMaster();
    EXPECT_GT(delivered, 0u);
    EXPECT_LT(delivered, big.size());
    EXPECT_EQ(e->GetMsg(), "COM1 9600, ошибка записи - записано " + std::to_string(delivered) +
                               " байт из " + std::to_string(big.size()) + "!");
    EXPECT_TRUE(port.IsOpen());
    // Recorded after Open; a failed write raises no event.
    EXPECT_TRUE(events->empty());
}

// An adapter pulled out: every call on the port says so, with its own class (a retry cannot
// help), and the port opens again once the device is back.
TEST_F(Rs232PortTest, VanishedDeviceIsAnUnpluggedAdapterAndReopensWhenBack) {
    Port port;
    PortSettings s = port.Settings();
    s.timeouts = {MAXDWORD, 0, 0, 0, 0};  // a read that never waits must still see it
    port.ApplySettings(s);
    port.Open();
    // Closing the master hangs up the slave, and calls on the port then fail with EIO.
    pty.CloseMaster();

    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"BytesAvailable", [&] { port.BytesAvailable(); }},
        {"Read",
         [&] {
             uint8_t b[4];
             port.Read(b, sizeof b);
         }},
        {"Write",
         [&] {
             const uint8_t b[4] = {1, 2, 3, 4};
             port.Write(b, sizeof b);
         }},
        {"Purge", [&] { port.Purge(); }},
    };
    // Each of the four calls must throw MyPortGoneException carrying EIO and the same message.
    for (const auto& [step, call] : calls) {
        SCOPED_TRACE(step);
        MyExceptionPtr e = Caught(call);
        ASSERT_TRUE(e);
        ASSERT_EQ(e->GetClassName(), "MyPortGoneException");
        EXPECT_EQ(static_cast<const MyPortGoneException&>(*e).Code(), static_cast<uint32_t>(EIO));
        EXPECT_EQ(e->GetMsg(), "Адаптер порта COM1 (" + pty.SlavePath() +
                                   ") отключён: устройство пропало (" + WindowsErrorText(EIO) +
                                   "). Подключите адаптер — следующее подключение откроет порт "
                                   "снова.");
    }
    // The failures leave the port marked open, so Close is needed before it can open again.
    EXPECT_TRUE(port.IsOpen());
    port.Close();

    test::PtyPair back;
    // COM1 now leads to a new pty, like an adapter plugged back in under the same name.
    ports.Bind("COM1", back.SlavePath());
    port.Open();
    const std::vector<uint8_t> hello = {0x7E, 0xFF, 0x00};
    EXPECT_EQ(port.Write(hello.data(), hello.size()), hello.size());
    EXPECT_EQ(back.ReadMaster(hello.size()), hello);
}

TEST_F(Rs232PortTest, DescriptionIsNameAndBaud) {
    Port port;
    port.SetName("COM3");
    PortSettings s = port.Settings();
    s.dcb.BaudRate = 19200;
    port.ApplySettings(s);
    EXPECT_EQ(port.Description(), "COM3 19200");
}

TEST_F(Rs232PortTest, SetNameStoresCurrentSettingsUnderTheNewNameAndReopens) {
    test::PtyPair pty2;
    ports.Bind("COM2", pty2.SlavePath());
    // What the file held for COM2 before gives way to the port's current settings.
    {
        // COM2's old values in the per-port file must be overwritten by the port's current
        // settings, not loaded from it.
        IniFile ini(PerPortSettingsPath());
        ini.WriteString("COM2", "BaudRate", "1200");
        ini.WriteString("COM2", "ByteSize", "7");
    }
    Port port;
    PortSettings s = port.Settings();
    s.dcb.BaudRate = 19200;
    s.timeouts.ReadIntervalTimeout = 77;
    port.ApplySettings(s);
    port.Open();
    auto events = Record(port);

    port.SetName("COM2");
    // Renaming an open port closes it (event 1) and reopens it under the new name (event 0).
    EXPECT_EQ(*events, (std::vector<Event>{{1, 0}, {0, 0}}));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Name(), "COM2");
    EXPECT_EQ(port.Settings(), s);
    IniFile ini(PerPortSettingsPath());
    EXPECT_EQ(ini.ReadString("COM2", "BaudRate", ""), "19200");
    // ByteSize is 8 because the port's own value was written, replacing the 7 stored earlier.
    EXPECT_EQ(ini.ReadString("COM2", "ByteSize", ""), "8");
    EXPECT_EQ(ini.ReadString("COM2", "ReadIntervalTimeout", ""), "77");
    const termios t2 = SlaveTermios(pty2);
    EXPECT_EQ(cfgetospeed(&t2), B19200);
    const uint8_t b[2] = {0x42, 0x24};
    port.Write(b, sizeof b);
    EXPECT_EQ(pty2.ReadMaster(2), (std::vector<uint8_t>{0x42, 0x24}));
    // COM1 is free again.
    Port other;
    // Another Port opening COM1 proves the rename released the first device.
    other.Open();

    events->clear();
    port.SetName("COM2");  // same name: nothing happens
    EXPECT_TRUE(events->empty());

    port.Close();
    events->clear();
    port.SetName("COM1");  // closed: stays closed
    // The close event is raised even though the port was already closed, and no open follows.
    EXPECT_EQ(*events, (std::vector<Event>{{1, 0}}));
    EXPECT_FALSE(port.IsOpen());
    // The current settings were stored under COM1 as well.
    EXPECT_TRUE(ini.SectionExists("COM1"));
}

TEST_F(Rs232PortTest, SaveAndLoadSettingsWithThePortName) {
    test::PtyPair pty2;
    ports.Bind("COM2", pty2.SlavePath());
    IniFile ini(home.Dir() + "/config.ini");
    {
        Port port;
        PortSettings s = port.Settings();
        s.dcb.BaudRate = 38400;
        s.outQueueSize = 4096;
        port.ApplySettings(s);
        port.SetName("COM2");
        port.SaveSettings(ini, "COMPORT");
    }
    std::vector<std::string> keys = ini.ReadSection("COMPORT");
    // SaveSettings writes 32 keys, with the "Порт" name last.
    ASSERT_EQ(keys.size(), 32u);
    EXPECT_EQ(keys.back(), "Порт");
    EXPECT_EQ(ini.ReadString("COMPORT", "Порт", ""), "COM2");

    // What "COMPORT" holds takes effect, missing keys take the defaults.
    ini.DeleteKey("COMPORT", "rxdBuffSize");
    // Parity value 2 is read back as EVENPARITY.
    ini.WriteString("COMPORT", "Parity", "2");
    Port port;
    port.Open();
    // Loading into an open port moves it to COM2 and applies the new rate there, as pty2's 38400
    // shows.
    port.LoadSettings(ini, "COMPORT");
    EXPECT_EQ(port.Name(), "COM2");
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Settings().dcb.BaudRate, 38400u);
    EXPECT_EQ(port.Settings().dcb.Parity, EVENPARITY);
    EXPECT_EQ(port.Settings().outQueueSize, 1024u);
    const termios t = SlaveTermios(pty2);
    EXPECT_EQ(cfgetospeed(&t), B38400);
}

TEST(Rs232LineErrors, MessageListsFlagTextsInTableOrder) {
    const std::string head =
        "Ошибка приема-передачи СОМ порта:Функция ClearCommError зафиксировала флаги "
        "критических ошибок:";
    const std::string brk = "The hardware detected a break condition.";
    const std::string frame = "The hardware detected a framing error.";
    const std::string ioe = "An I/O error occurred during communications with the device.";
    const std::string mode =
        "The requested mode is not supported, or the hFile parameter is invalid.";
    const std::string overrun =
        "A character-buffer overrun has occurred. The next character is lost.";
    const std::string rxover =
        "An input buffer overflow has occurred. There is either no room in the input buffer, or "
        "a character was received after the end-of-file (EOF) character.";
    const std::string parity = "The hardware detected a parity error.";
    const std::string txfull =
        "The application tried to transmit a character, but the output buffer was full.";
    // Message: head, ":", the flags in decimal, ":", then each known flag's text in table order
    // with no separator. For example, CE_BREAK|CE_FRAME is 24, giving ":24:" followed by the break
    // text and then the frame text.
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {CE_BREAK | CE_FRAME, ":24:" + brk + frame},
        {CE_TXFULL, ":256:" + txfull},
        {CE_RXPARITY | 0x20, ":36:" + parity},  // a flag outside the table adds no text
        {0x851F, ":34079:" + brk + frame + ioe + mode + overrun + rxover + parity + txfull},
    };
    for (const auto& [code, tail] : cases) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(my::RS232::HasMaskCriticalError(code));
        EXPECT_EQ(my::RS232::ClearCommErrorMessage(code), head + tail);
        MyExceptionPtr e = Caught([&] { my::RS232::RaiseClearCommError(MY_HERE, code); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetClassName(), "MyClearCommErrorException");
        EXPECT_EQ(e->GetMsg(), head + tail);
    }
}

TEST(Rs232LineErrors, WordWithoutCriticalFlagsIsAFailedCheck) {
    // None of these words holds a critical flag. Asking for their message fails a check whose text
    // is the checked condition.
    for (uint32_t code : {0u, 0x20u, 0x40u, 0x200u, 0x7000u}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(my::RS232::HasMaskCriticalError(code));
        MyExceptionPtr e = Caught([&] { my::RS232::ClearCommErrorMessage(code); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetMsg(), "my::RS232::HasMaskCriticalError(code)");
    }
}

TEST(Rs232LineErrors, CountersThatMovedBecomeFlags) {
    using C = my::RS232::LineErrorCounts;
    // The baseline counters. The last one sits at the uint32 maximum, to test wrap-around.
    const C seen{5, 6, 7, 8, 0xFFFFFFFFu};
    struct Case {
        C now;
        uint32_t flags;
    };
    // The five counters map in order to CE_FRAME, CE_OVERRUN, CE_RXPARITY, CE_BREAK and CE_RXOVER.
    // A counter counts as moved when it differs from the baseline, so 0xFFFFFFFF going to 0 still
    // sets CE_RXOVER.
    const std::vector<Case> cases = {
        {seen, 0},
        {{6, 6, 7, 8, 0xFFFFFFFFu}, CE_FRAME},
        {{5, 9, 7, 8, 0xFFFFFFFFu}, CE_OVERRUN},
        {{5, 6, 8, 8, 0xFFFFFFFFu}, CE_RXPARITY},
        {{5, 6, 7, 9, 0xFFFFFFFFu}, CE_BREAK},
        {{5, 6, 7, 8, 0}, CE_RXOVER},  // a counter that wrapped still moved
        {{6, 6, 7, 9, 0xFFFFFFFFu}, CE_BREAK | CE_FRAME},
    };
    for (const Case& c : cases) EXPECT_EQ(my::RS232::LineErrorFlags(seen, c.now), c.flags);
}

}  // namespace
