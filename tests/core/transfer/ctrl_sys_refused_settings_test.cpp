// The control system with settings a user mistyped in "config.ini": each is named at start-up
// with its key and file, the defaults stand in for it, and the file still holds the user's
// text after the settings are written back at exit (a program of its own: one control system
// per process).
#include <gtest/gtest.h>

#include "frame/ini_file.h"
#include "frame/ui_call.h"
#include "support/stderr_capture.h"
#include "support/test_support.h"
#include "transfer/ctrl_sys.h"
#include "transfer/transfer_manager.h"

namespace {

TEST(CtrlSysSettings, MistypedValuesAreNamedAndSurviveTheWriteBack) {
    ModuleImpl::Create();
    test::ResetConsole();
    test::ScopedHome home("ctrl-refused");
    const std::string path = home.Dir() + "/config.ini";
    test::WriteFile(path,
                    "[COMPORT]\n"
                    "BaudRate=-9600\n"
                    "StopBits=-7\n"
                    "Parity=нет\n"
                    "ByteSize=7\n"
                    "[Установки МАСТЕР-СЛЭЙВ]\n"
                    "количество_повторов_запроса=много\n"
                    "Задержка_записи_мсек=20\n");
    test::StderrCapture err;
    GetCtrlSys();
    const std::string said = err.Text();
    for (const char* piece :
         {"Настройка BaudRate в разделе [COMPORT] файла", "значение \"-9600\" не принято",
          "Настройка StopBits в разделе [COMPORT]", "значение \"-7\" не принято",
          "Настройка Parity в разделе [COMPORT]", "значение \"нет\" не принято",
          "Настройка количество_повторов_запроса в разделе [Установки МАСТЕР-СЛЭЙВ]",
          "значение \"много\" не принято (допустимо целое от 0 до 100); используется 3"}) {
        EXPECT_NE(said.find(piece), std::string::npos) << piece << "\nin:\n" << said;
    }
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_EQ(said.find("ByteSize"), std::string::npos) << said;

    DestroyCtrlSys();
    DestroyTransferManager();
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("COMPORT", "BaudRate", ""), "-9600");
    EXPECT_EQ(ini.ReadString("COMPORT", "StopBits", ""), "-7");
    EXPECT_EQ(ini.ReadString("COMPORT", "Parity", ""), "нет");
    EXPECT_EQ(ini.ReadString("COMPORT", "ByteSize", ""), "7");
    EXPECT_EQ(ini.ReadString("COMPORT", "fBinary", ""), "1");  // the rest is written as always
    EXPECT_EQ(ini.ReadString("Установки МАСТЕР-СЛЭЙВ", "количество_повторов_запроса", ""), "много");
    EXPECT_EQ(ini.ReadString("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", ""), "20");
    EXPECT_EQ(ini.ReadString("Установки МАСТЕР-СЛЭЙВ", "таймаут_ожидания_ответа_мсек", ""), "1000");
}

}  // namespace
