#include "pseudoterminal.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}
}  // namespace

PseudoTerminal::~PseudoTerminal() { close(); }

bool PseudoTerminal::open(QString* error)
{
    close();
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error)
            *error = systemError("cannot open a pseudo-terminal");
        return false;
    }
    // Raw line settings stay with the terminal after the slave side is closed here, so a listener that
    // does not configure the port (cat, a terminal program) still sees the bytes unchanged.
    termios tio {};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    master_ = master;
    slave_ = QString::fromLocal8Bit(name);
    return true;
}

bool PseudoTerminal::createLink(const QString& path, QString* error)
{
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("the pseudo-terminal is not open");
        return false;
    }
    const QByteArray target = QFile::encodeName(slave_);
    const QByteArray link = QFile::encodeName(path);
    const QFileInfo info(path);
    if (info.isSymLink()) {
        if (::unlink(link.constData()) != 0) {
            if (error)
                *error = systemError(qPrintable(QStringLiteral("cannot replace the link %1").arg(path)));
            return false;
        }
    } else if (info.exists()) {
        if (error)
            *error = QStringLiteral("%1 exists and is not a symbolic link; it was left untouched").arg(path);
        return false;
    }
    if (::symlink(target.constData(), link.constData()) != 0) {
        if (error)
            *error = systemError(qPrintable(QStringLiteral("cannot create the link %1").arg(path)));
        return false;
    }
    link_ = path;
    return true;
}

void PseudoTerminal::close()
{
    if (!link_.isEmpty()) {
        // Remove the link only while it still leads to this terminal (another simulator may own it now).
        const QFileInfo info(link_);
        if (info.isSymLink() && info.symLinkTarget() == slave_)
            ::unlink(QFile::encodeName(link_).constData());
        link_.clear();
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    slave_.clear();
}

bool PseudoTerminal::peerConnected() const
{
    if (master_ < 0)
        return false;
    // The master side reports a hang-up while no program holds the slave open.
    pollfd p {master_, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & POLLHUP) == 0;
}

PseudoTerminal::WriteResult PseudoTerminal::write(const QByteArray& data)
{
    if (master_ < 0)
        return WriteResult::Error;
    if (!peerConnected())
        return WriteResult::NoPeer;
    drain();
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(master_, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The listener does not read: the line overruns and the rest of the string is lost.
            return WriteResult::Overrun;
        } else {
            return WriteResult::Error;
        }
    }
    return WriteResult::Sent;
}

int PseudoTerminal::unreadBytes() const
{
    if (master_ < 0 || !peerConnected())
        return 0;
    // The count lives on the slave side; a short-lived descriptor of ours reads it without disturbing
    // the listener.
    const int fd = ::open(QFile::encodeName(slave_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0)
        n = 0;
    ::close(fd);
    return n;
}

QByteArray PseudoTerminal::drain()
{
    QByteArray received;
    if (master_ < 0)
        return received;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0)
            received.append(buf, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // nothing more, or no listener (EIO)
    }
    return received;
}

}  // namespace sim
