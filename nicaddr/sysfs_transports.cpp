/*
 * Builds the transport list from a folder that has one entry per network interface. Length, index
 * and address of each entry are read as small text attributes. An entry that has no six-byte
 * address, or that vanishes midway, is skipped, while other failures throw and abandon the whole
 * list. The interfaces found are then sorted by index and reduced to their address texts.
 */
#include "nicaddr/sysfs_transports.h"

#include "nicaddr/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <system_error>

namespace nicaddr {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kSixByteAddress = 6;
constexpr std::size_t kMaxAttributeSize = 4096; // sysfs attributes fit in one page

struct Interface {
    unsigned long index;
    std::string address;
};

[[noreturn]] void Fail(const fs::path& path, const std::string& reason) {
    throw ETransportEnumFailed("cannot read " + path.string() + ": " + reason);
}

// The attribute's text without its line end. Empty when the entry is not an interface (a plain
// file such as bonding_masters) or the interface went away while the list was read.
std::optional<std::string> ReadAttribute(const fs::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENODEV) {
            return std::nullopt;
        }
        Fail(file, std::strerror(errno));
    }
    std::string text(kMaxAttributeSize, '\0');
    std::size_t size = 0;
    // One read may return fewer bytes than asked for, so reading goes on until it returns 0 or the
    // buffer is full.
    while (size < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + size, text.size() - size);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An interface can be removed between the open and the read; that counts as a missing
            // attribute, not as a failure.
            if (errno == ENODEV) {
                return std::nullopt;
            }
            Fail(file, std::strerror(errno));
        }
        size += static_cast<std::size_t>(got);
    }
    text.resize(size);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

unsigned long ParseNumber(const fs::path& file, const std::string& text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end check is what rejects
    // "6x". Empty text is reported through error.
    if (error != std::errc() || end != text.data() + text.size()) {
        Fail(file, "not a number: \"" + text + "\"");
    }
    return value;
}

std::optional<unsigned long> ReadNumber(const fs::path& file) {
    const auto text = ReadAttribute(file);
    if (!text) {
        return std::nullopt;
    }
    return ParseNumber(file, *text);
}

// "02:fc:00:00:00:01" becomes the transport address text "02fc00000001".
std::string TransportAddressText(std::string hardwareAddress) {
    std::erase(hardwareAddress, ':');
    return hardwareAddress;
}

std::optional<Interface> ReadInterface(const fs::path& dir) {
    const auto addressLength = ReadNumber(dir / "addr_len");
    if (!addressLength || *addressLength != kSixByteAddress) {
        return std::nullopt;
    }
    // The interface may have gone since its length was read, so both results are checked again.
    const auto index = ReadNumber(dir / "ifindex");
    const auto address = ReadAttribute(dir / "address");
    if (!index || !address) {
        return std::nullopt;
    }
    return Interface{*index, TransportAddressText(*address)};
}

} // namespace

TransportAddresses ReadSysfsTransports(const fs::path& netClassDir) {
    std::vector<Interface> interfaces;
    std::error_code error;
    // The error_code forms keep the iterator from throwing its own exception type; a failure ends
    // the loop and is reported by Fail below.
    for (fs::directory_iterator entry(netClassDir, error), end; !error && entry != end;
         entry.increment(error)) {
        if (auto found = ReadInterface(entry->path())) {
            interfaces.push_back(std::move(*found));
        }
    }
    if (error) {
        Fail(netClassDir, error.message());
    }
    // Directory order is unspecified. ListAdapterAddresses leaves out the first element, so this
    // sort also decides which interface is not shown.
    std::ranges::sort(interfaces, {}, &Interface::index);

    TransportAddresses addresses;
    addresses.reserve(interfaces.size());
    for (auto& interface : interfaces) {
        addresses.push_back(std::move(interface.address));
    }
    return addresses;
}

} // namespace nicaddr
