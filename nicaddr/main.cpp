/*
 * Runs the listing on the kernel's network class folder and returns its exit status.
 */
#include "nicaddr/address_listing.h"
#include "nicaddr/console_key.h"
#include "nicaddr/sysfs_transports.h"

#include <iostream>

int main() {
    return nicaddr::ListAdapterAddresses(
        [] { return nicaddr::ReadSysfsTransports(nicaddr::kSysClassNet); }, std::cout, std::cerr,
        nicaddr::WaitForKeyPress);
}
