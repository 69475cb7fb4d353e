#include "nicaddr/sysfs_transports.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace nicaddr {
namespace {

namespace fs = std::filesystem;

// A folder laid out as /sys/class/net: one folder per interface holding its attribute files.
class NetClassFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = "nicaddr-net-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = fs::temp_directory_path() / name;
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void AddInterface(const std::string& name, int index, int addressLength,
                      const std::string& address) {
        fs::create_directories(root_ / name);
        Write(name + "/ifindex", std::to_string(index) + "\n");
        Write(name + "/addr_len", std::to_string(addressLength) + "\n");
        Write(name + "/address", address + "\n");
    }

    void Write(const std::string& file, const std::string& text) {
        std::ofstream(root_ / file) << text;
    }

    fs::path root_;
};

TEST_F(NetClassFolder, ListsSixByteAddressesInInterfaceIndexOrder) {
    // Names sort differently from indexes, as eth0 / ifb0 / lo do on a real machine.
    AddInterface("eth0", 4, 6, "02:fc:00:00:00:01");
    AddInterface("ifb0", 2, 6, "f2:a8:68:6b:22:e1");
    AddInterface("lo", 1, 6, "00:00:00:00:00:00");
    AddInterface("wlan10", 10, 6, "00:a0:c9:ff:ee:01");
    // No six-byte hardware address: a tunnel without one, an IPv6-in-IPv4 tunnel, InfiniBand.
    AddInterface("tun0", 3, 0, "");
    AddInterface("sit0", 5, 4, "00:00:00:00");
    AddInterface("ib0", 6, 20, "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:0b:0c");
    // Not interfaces: the bonding driver's control file, and an interface removed while listing.
    Write("bonding_masters", "bond0\n");
    fs::create_directories(root_ / "gone0");

    EXPECT_EQ(ReadSysfsTransports(root_),
              (TransportAddresses{"000000000000", "f2a8686b22e1", "02fc00000001", "00a0c9ffee01"}));
}

TEST_F(NetClassFolder, FolderThatCannotBeReadFailsTheEnumeration) {
    const auto missing = root_ / "missing";
    try {
        ReadSysfsTransports(missing);
        FAIL() << "expected ETransportEnumFailed";
    } catch (const ETransportEnumFailed& failure) {
        EXPECT_EQ(failure.what(),
                  "cannot read " + missing.string() + ": No such file or directory");
    }
}

TEST_F(NetClassFolder, GarbledIndexFailsTheEnumeration) {
    AddInterface("eth0", 2, 6, "02:fc:00:00:00:01");
    Write("eth0/ifindex", "two\n");
    EXPECT_THROW(ReadSysfsTransports(root_), ETransportEnumFailed);
}

} // namespace
} // namespace nicaddr
