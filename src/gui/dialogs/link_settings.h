#pragma once

#include <array>
#include <string>

#include "transfer/ctrl_sys.h"

// The value texts of the link settings dialog, rows 1 … 8 (index 0 is row 1): port, baud
// rate, answer timeout, write delay, character wait, retries, frame trace, show flash.
using LinkSettingsRows = std::array<std::string, 8>;

LinkSettingsRows LinkSetupToRows(const LinkSetup& setup);

// Takes the rows into setup: the port name; the timings with the fallbacks 1000, 0, 50 and 0
// for a text that is not an integer; the two flags ("Да" sets them); and the baud rate, which
// must convert as an integer: otherwise a MyException names the row and setup is left as it
// was, so that nothing half-taken can be applied.
void RowsToLinkSetup(const LinkSettingsRows& rows, LinkSetup& setup);

// The link settings command of the "Настройка" button: stops the polling, shows the link
// settings dialog over the control system's settings and, when the user confirms, gives them
// back to the control system; then the polling resumes if it ran. A baud rate that does not
// convert or a port that refuses the settings raises: nothing is applied and the polling
// stays stopped. Cancelling changes nothing. UI thread; failures reach the caller (the main
// window hands them to the application's exception display).
void ShowLinkSettings();
