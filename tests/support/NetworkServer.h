#pragma once
// A server of a pseudo-terminal's line on 127.0.0.1 for tests: ser2net in
// telnet(rfc2217) or raw mode, or socat, started and stopped by the test on
// a port of its own.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

inline int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

/// Whether something listens on 127.0.0.1:port, read from /proc/net/tcp
/// rather than by connecting, which would take the server's one client.
inline bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    const QString wanted = QString("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper();
    while (std::getline(table, line)) {
        const QStringList fields = QString::fromStdString(line).simplified().split(' ');
        if (fields.size() > 3 && fields[1] == wanted && fields[3] == "0A") return true;
    }
    return false;
}

/// A server of the pseudo-terminal's line on 127.0.0.1: ser2net in telnet
/// or raw mode, or socat; stopped and started again on the same port.
class Server {
  public:
    Server(const QString& kind, const std::string& slave) : kind_(kind), slave_(slave) {
        port_ = FreePort();
    }
    ~Server() { Stop(); }

    bool Start() {
        QStringList arguments;
        QString program;
        if (kind_ == "socat") {
            program = "socat";
            arguments << QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port_)
                      << QString("FILE:%1,raw,echo=0").arg(QString::fromStdString(slave_));
        } else {
            program = "ser2net";
            const QString accepter = kind_ == "telnet" ? "telnet(rfc2217),tcp" : "tcp";
            const QString config = dir_.filePath("ser2net.yaml");
            std::ofstream(config.toStdString())
                << "connection: &camera\n  accepter: " << accepter.toStdString() << ",127.0.0.1,"
                << port_ << "\n  connector: serialdev," << slave_ << ",9600n81,local\n";
            arguments << "-n"
                      << "-d"
                      << "-c" << config << "-P" << dir_.filePath("pid");
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, arguments);
        if (!process_.waitForStarted(5000)) return false;
        for (int i = 0; i < 500 && !Listening(port_); ++i)
            QTest::qWait(10);
        return Listening(port_);
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString Address() const {
        return QString("%1://127.0.0.1:%2")
            .arg(kind_ == "telnet" ? "rfc2217" : "socket")
            .arg(port_);
    }
    int Port() const { return port_; }

  private:
    QString kind_;
    std::string slave_;
    int port_;
    QTemporaryDir dir_;
    QProcess process_;
};

inline bool Have(const char* program) {
    return !QStandardPaths::findExecutable(program, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
                .isEmpty();
}
