#include "app/descriptor_limit.h"

#include <sys/resource.h>

namespace dualserv {

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit); // on failure the old limit stays, which still works
    }
}

} // namespace dualserv
