/*
 * Cuts the process off from the host's network by moving it into a fresh network namespace, then
 * switches on that namespace's loopback interface, which starts down.
 */
#include "fuzz/private_network.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace dualserv::fuzz {

namespace {

[[noreturn]] void RaiseErrno(const char* What) {
    throw std::system_error(errno, std::generic_category(), What);
}

void BringLoopbackUp() {
    const int Control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Control < 0)
        RaiseErrno("socket");
    ifreq Request{};
    std::strncpy(Request.ifr_name, "lo", IFNAMSIZ - 1);
    bool Up = ::ioctl(Control, SIOCGIFFLAGS, &Request) == 0;
    if (Up) {
        Request.ifr_flags |= IFF_UP;
        Up = ::ioctl(Control, SIOCSIFFLAGS, &Request) == 0;
    }
    // Saved first, as close may overwrite the errno that the exception is to report.
    const int Error = errno;
    ::close(Control);
    if (!Up) {
        errno = Error;
        RaiseErrno("bringing up lo");
    }
}

} // namespace

void EnterPrivateNetwork() {
    // Without the privilege for the first call, a new user namespace grants it; the kernel refuses
    // that one to a multithreaded process, so call this before starting threads.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        RaiseErrno("unshare of the network namespace");
    BringLoopbackUp();
}

} // namespace dualserv::fuzz
