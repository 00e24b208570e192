#pragma once
// The port opened by a child process that differs from this one: what
// another user gets, or a program started without a terminal.

#include "line/port/SerialPort.h"

#include <QString>

#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

/// How the child process that opens a port differs from this one.
enum class Child { Nobody, NoTerminal };

/// Opens the port in a child process once setUp, run in the child, has
/// made it differ from this one, and returns the error text it got
/// ("opened" if it got none, "cannot set up the child" if setUp failed).
template <typename SetUp> QString OpenInChildAfter(const std::string& path, SetUp setUp) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string text = "opened";
        if (!setUp()) {
            text = "cannot set up the child";
        } else {
            try {
                SerialPort port;
                port.Open(path);
            } catch (const SerialError& e) {
                text = e.what();
            }
        }
        const ssize_t written = ::write(fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray text;
    char chunk[256];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, n);
    ::close(fds[0]);
    if (waitpid(child, nullptr, 0) != child) return "the child was lost";
    return QString::fromUtf8(text);
}

/// Opens the port in a child process, as the user nobody or in a session
/// of its own without a controlling terminal, and returns the error text
/// it got ("opened" if it got none).
inline QString OpenInChild(const std::string& path, Child as = Child::Nobody) {
    return OpenInChildAfter(path, [as] {
        return as == Child::NoTerminal
                   ? setsid() >= 0
                   : setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    });
}

inline QString OpenAsNobody(const std::string& path) {
    return OpenInChild(path, Child::Nobody);
}
