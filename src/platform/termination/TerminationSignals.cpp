/*
 * Installs one handler for SIGTERM, SIGINT and SIGHUP that writes the signal number as a byte to
 * g_fds[0]; a QSocketNotifier on g_fds[1] later passes each byte to the handler on the main
 * thread.
 */
#include "platform/termination/TerminationSignals.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int g_fds[2] = {-1, -1};

void writeSignal(int number) {
    // write() may change errno under the code that the signal interrupted, so it is put back
    // afterwards.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe means a termination is already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

void onTerminationSignal(std::function<void(int)> handler) {
    // Only the first successful call installs; later handlers are ignored.
    if (g_fds[0] != -1) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        qCWarning(lcPlatform) << "no socket pair for termination signals:" << strerror(errno);
        return;
    }
    auto* notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        unsigned char byte = 0;
        // The socket is non-blocking, so this drains every pending byte and stops when read()
        // fails on an empty socket.
        while (::read(g_fds[1], &byte, 1) == 1)
            handler(byte);
    });

    struct sigaction action = {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(number, &action, nullptr) != 0)
            qCWarning(lcPlatform) << "cannot handle signal" << number << strerror(errno);
}

} // namespace platform
