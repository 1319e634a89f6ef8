/*
 * Starts an Xvfb child process, reads its display number from a pipe and stops the child in the
 * destructor. A failed start is not thrown: displayName stays empty and failure holds the reason.
 * serverPid is above zero only while there is a child to stop and reap.
 */
#include "VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

VirtualDisplay::VirtualDisplay (int width, int height)
{
    int fds[2];
    if (pipe (fds) != 0)
    {
        failure = std::string ("pipe: ") + std::strerror (errno);
        return;
    }

    const std::string screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
    const std::string fd = std::to_string (fds[1]);

    serverPid = fork();
    if (serverPid == 0)
    {
        close (fds[0]);
        // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                "-noreset", (char*) nullptr);
        _exit (127);
    }
    // The parent has to drop its own copy of the write end. Otherwise a child that exits without
    // writing would give no end of file, and the loop below would sit out its timeout.
    close (fds[1]);

    if (serverPid < 0)
    {
        failure = std::string ("fork: ") + std::strerror (errno);
        close (fds[0]);
        return;
    }

    std::string number;
    pollfd wait { fds[0], POLLIN, 0 };
    while (poll (&wait, 1, 20000) > 0)
    {
        char c = 0;
        if (read (fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close (fds[0]);

    if (number.empty())
    {
        failure = "Xvfb did not start (is the package xvfb installed?)";
        kill (serverPid, SIGTERM);
        waitpid (serverPid, nullptr, 0);
        serverPid = -1;
        return;
    }
    displayName = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    if (serverPid > 0)
    {
        kill (serverPid, SIGTERM);
        waitpid (serverPid, nullptr, 0);
    }
}
