#pragma once

// MD5 digests of files (OpenSSL's EVP MD5) and their text: the 16 bytes as 32 upper-case
// hexadecimal digits; empty text means no digest.

#include "platform/fs/file_system.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <openssl/types.h>
#include <stdexcept>
#include <string>
#include <string_view>

// Files are read in blocks of this size through one buffer per digest; a worker notices a stop
// request within one block.
inline constexpr std::size_t Md5BlockSize = 102'400;

using TMd5Digest = std::array<std::uint8_t, 16>;
using TMd5Context = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

// A digest computation failed inside OpenSSL.
class EMd5Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string Md5DigestText(const TMd5Digest& Digest);
// ASCII upper case of a digest text an application supplied.
std::string UpperCaseDigest(std::string_view Text);

// A context ready for bytes; raises EMd5Error.
TMd5Context StartMd5();
void UpdateMd5(EVP_MD_CTX& Context, const void* Data, std::size_t Size);
TMd5Digest FinishMd5(EVP_MD_CTX& Context);

// The file opened for a digest: others may read it meanwhile but not write it. Raises
// dualserv::fs::FsError when it cannot be opened.
dualserv::fs::FileHandle OpenForDigest(const dualserv::fs::FileSystem& Files,
                                       std::string_view Path);
// The digest text of the bytes the open file holds from its position on. Raises
// dualserv::fs::FsError when it cannot be read. Returns empty text as soon as ShouldStop, asked
// after each whole block, answers true.
std::string ComputeMd5(dualserv::fs::FileHandle& File,
                       const std::function<bool()>& ShouldStop = {});
// OpenForDigest, then ComputeMd5.
std::string ComputeFileMd5(const dualserv::fs::FileSystem& Files, std::string_view Path,
                           const std::function<bool()>& ShouldStop = {});
