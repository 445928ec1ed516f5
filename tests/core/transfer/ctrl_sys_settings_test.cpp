// The control system reads its settings at construction and writes them back, in their
// orders, at destruction (a program of its own: one control system per process).
#include <gtest/gtest.h>

#include "frame/ini_file.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "link/rs232_port.h"
#include "support/test_support.h"
#include "transfer/ctrl_sys.h"
#include "transfer/transfer_manager.h"

namespace {

// Reads the settings from a partial file, fills the rest from defaults, applies a change, then
// checks the order and values written back at destruction.
TEST(CtrlSysSettings, ReadAtConstructionAndWrittenBackInTheirOrders) {
    ModuleImpl::Create();
    test::ScopedHome home("ctrl-settings");
    const std::string path = home.Dir() + "/config.ini";
    // Only some keys are set here, so the timeout (1000) and the port name (COM1) in the checks
    // below come from the defaults.
    test::WriteFile(path,
                    "[Установки МАСТЕР-СЛЭЙВ]\n"
                    "лагать=1\n"
                    "Задержка_записи_мсек=7\n"
                    "конец_ответа_по_длине_кадра=0\n"
                    "[MAIN]\n"
                    "показывать флэш=1\n"
                    "[COMPORT]\n"
                    "BaudRate=19200\n");
    CtrlSysImpl& ctrl = GetCtrlSys();
    // The values set in the file show up here (write delay 7, show packets on, frame-length end
    // off, baud rate 19200).
    LinkSetup setup = ctrl.Setup();
    EXPECT_EQ(setup.link.writeDelayMs, 7);
    EXPECT_TRUE(setup.link.showPackets);
    EXPECT_EQ(setup.link.answerTimeoutMs, 1000);
    EXPECT_FALSE(setup.link.endByFrameLength);
    EXPECT_TRUE(setup.showFlash);
    EXPECT_TRUE(ctrl.ShowFlash());
    EXPECT_EQ(setup.portName, "COM1");
    EXPECT_EQ(setup.port.dcb.BaudRate, 19200u);
    // The description joins the port name and the baud rate, as in "COM1 19200".
    EXPECT_EQ(ctrl.Port().Description(), "COM1 19200");
    // Editing the returned setup changes nothing until ApplySetup; after that, ShowFlash and Setup
    // return the new values.
    setup.link.retryCount = 2;
    setup.showFlash = false;
    ctrl.ApplySetup(setup);
    EXPECT_FALSE(ctrl.ShowFlash());
    EXPECT_EQ(ctrl.Setup().link, setup.link);

    // Stored fresh, so the written order is what the file shows.
    test::WriteFile(path, "");
    // The settings are written back at destruction, so the file is read only once both are gone.
    DestroyCtrlSys();
    DestroyTransferManager();
    const std::string text = test::ReadFile(path);

    // Each non-empty line is cut at its first '=', so section headers stay whole and key lines
    // give only their key.
    std::vector<std::string> keys;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        if (!line.empty()) keys.push_back(line.substr(0, line.find('=')));
        pos = end + 1;
    }
    // Sections and keys appear in the program's own write order, not the file's (лагать was first
    // in the file). Keys the file never held, such as fBinary and the retry count, are written
    // too.
    const std::vector<std::string> expected = {"[COMPORT]",
                                               "BaudRate",
                                               "fBinary",
                                               "fParity",
                                               "fOutxCtsFlow",
                                               "fOutxDsrFlow",
                                               "fDtrControl",
                                               "fDsrSensitivity",
                                               "fTXContinueOnXoff",
                                               "fOutX",
                                               "fInX",
                                               "fErrorChar",
                                               "fNull",
                                               "fRtsControl",
                                               "fAbortOnError",
                                               "XonLim",
                                               "XoffLim",
                                               "ByteSize",
                                               "Parity",
                                               "StopBits",
                                               "XonChar",
                                               "XoffChar",
                                               "ErrorChar",
                                               "EofChar",
                                               "EvtChar",
                                               "ReadIntervalTimeout",
                                               "ReadTotalTimeoutMultiplier",
                                               "ReadTotalTimeoutConstant",
                                               "WriteTotalTimeoutMultiplier",
                                               "WriteTotalTimeoutConstant",
                                               "txdBuffSize",
                                               "rxdBuffSize",
                                               "Порт",
                                               "[Установки МАСТЕР-СЛЭЙВ]",
                                               "таймаут_ожидания_ответа_мсек",
                                               "длительность_ожидания_символа_приёма_мсек",
                                               "Задержка_записи_мсек",
                                               "лагать",
                                               "количество_повторов_запроса",
                                               "конец_ответа_по_длине_кадра",
                                               "перерыв_связи_при_чтении_мсек",
                                               "[MAIN]",
                                               "показывать флэш",
                                               "[Трансфер]",
                                               "приоритет_второго_потока"};
    EXPECT_EQ(keys, expected) << text;
    IniFile ini(path);
    // The baud rate from the file survives the round trip, and the port name is the default.
    EXPECT_EQ(ini.ReadString("COMPORT", "BaudRate", ""), "19200");
    EXPECT_EQ(ini.ReadString("COMPORT", "Порт", ""), "COM1");
    // 2 and "0" are the values set through ApplySetup; the frame-length "0" comes from the file.
    EXPECT_EQ(ini.ReadInteger("Установки МАСТЕР-СЛЭЙВ", "количество_повторов_запроса", 0), 2);
    EXPECT_EQ(ini.ReadString("MAIN", "показывать флэш", ""), "0");
    EXPECT_EQ(ini.ReadString("Установки МАСТЕР-СЛЭЙВ", "конец_ответа_по_длине_кадра", ""), "0");
}

}  // namespace
