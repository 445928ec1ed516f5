#pragma once

#include <string>

// Why a port cannot be opened, in the user's words: what is wrong and what to do about it.

// A name that is no present port: the first sentence the program has always said, why this
// name is not present, and what names are accepted (with the ports and devices there are).
std::string NotPresentMessage(const std::string& name);

// The device may not be opened by this user: its group and mode, and the fix (join the group,
// then log in again).
std::string NoAccessMessage(const std::string& name);

// "Порт COMn занят!" and who holds the device, as far as the system shows it.
std::string BusyMessage(const std::string& name);

// The name leads to a character device that is no terminal (/dev/null, say).
std::string NotSerialMessage(const std::string& name);

// The program that holds the device: the live owner of its lock file (/run/lock/LCK..ttyUSB0,
// as minicom and other serial programs make them), else the holders of a lock on the device
// node, else every program that has it open (another user's programs are hidden from us);
// "minicom (PID 1234)", joined with ", ", this program itself marked. "" when none is seen.
std::string DeviceHolders(const std::string& device);
// The live owner of the device's lock file other than this program, "" when there is none.
std::string LockFileHolder(const std::string& device);
