/*
 * Lets mkdtemp pick and create the folder in one step, so that parallel runs never share one.
 */
#include "fuzz/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace dualserv::fuzz {

ScratchFolder::ScratchFolder() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "dualserv-fuzz-XXXXXX");
    // Replaces the X's in Pattern itself.
    if (::mkdtemp(Pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = Pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code Ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, Ignored);
}

} // namespace dualserv::fuzz
