/*
 * Writes results to stdout until the first failed write: EPIPE marks the reader gone, and any
 * other errno is kept as the failure text.
 */
#include "cli/cli_sink.h"

#include <unistd.h>

#include <cerrno>

#include "frame/fd_io.h"
#include "frame/my_exception.h"

namespace cli {

void StdoutSink::Write(const std::string& text) {
    if (readerGone_ || !failure_.empty()) return;
    if (WriteAll(STDOUT_FILENO, text.data(), text.size())) return;
    if (errno == EPIPE)
        readerGone_ = true;
    else
        failure_ = "Не удалось записать вывод: " + WindowsErrorText(static_cast<uint32_t>(errno));
}

}  // namespace cli
