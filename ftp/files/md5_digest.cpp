/*
 * Computes MD5 digests through OpenSSL's EVP interface and writes them as hexadecimal text. A
 * digest starts with a fresh context, takes its bytes block by block and is finished once; the
 * context carries the state between these steps. The file functions run that sequence over an open
 * handle, and an OpenSSL failure leaves as an exception.
 */
#include "ftp/files/md5_digest.h"

#include <algorithm>
#include <openssl/evp.h>
#include <vector>

std::string Md5DigestText(const TMd5Digest& Digest) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Text;
    Text.reserve(Digest.size() * 2);
    for (const std::uint8_t Byte : Digest) {
        // High half first: 0xAF becomes "AF".
        Text += Hex[Byte >> 4];
        Text += Hex[Byte & 0x0F];
    }
    return Text;
}

std::string UpperCaseDigest(std::string_view Text) {
    std::string Upper(Text);
    for (char& C : Upper)
        if (C >= 'a' && C <= 'z')
            C = static_cast<char>(C - 'a' + 'A');
    return Upper;
}

TMd5Context StartMd5() {
    TMd5Context Context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // A null context is tested first, so EVP_DigestInit_ex never gets one; on a throw the
    // unique_ptr frees what was allocated.
    if (!Context || EVP_DigestInit_ex(Context.get(), EVP_md5(), nullptr) != 1)
        throw EMd5Error("MD5 initialisation failed");
    return Context;
}

void UpdateMd5(EVP_MD_CTX& Context, const void* Data, std::size_t Size) {
    if (EVP_DigestUpdate(&Context, Data, Size) != 1)
        throw EMd5Error("MD5 update failed");
}

TMd5Digest FinishMd5(EVP_MD_CTX& Context) {
    TMd5Digest Digest{};
    unsigned int Length = 0;
    // Finalising ends the context's use: it takes no more bytes unless it is initialised again.
    if (EVP_DigestFinal_ex(&Context, Digest.data(), &Length) != 1 || Length != Digest.size())
        throw EMd5Error("MD5 finalisation failed");
    return Digest;
}

namespace {

// Fills Buffer with exactly Size bytes unless the file ends first; returns the count read.
std::size_t ReadBlock(dualserv::fs::FileHandle& File, std::uint8_t* Buffer, std::size_t Size) {
    std::size_t Filled = 0;
    while (Filled < Size) {
        // One read may bring less than asked, so reading goes on until the block is full or a read
        // brings nothing.
        const std::size_t Count = File.ReadSome(Buffer + Filled, Size - Filled);
        if (Count == 0)
            break;
        Filled += Count;
    }
    return Filled;
}

} // namespace

dualserv::fs::FileHandle OpenForDigest(const dualserv::fs::FileSystem& Files,
                                       std::string_view Path) {
    return Files.OpenForRead(Path, dualserv::fs::ShareMode::DenyWrite);
}

std::string ComputeFileMd5(const dualserv::fs::FileSystem& Files, std::string_view Path,
                           const std::function<bool()>& ShouldStop) {
    dualserv::fs::FileHandle File = OpenForDigest(Files, Path);
    return ComputeMd5(File, ShouldStop);
}

std::string ComputeMd5(dualserv::fs::FileHandle& File, const std::function<bool()>& ShouldStop) {
    // Bytes appended after this point are not digested.
    std::int64_t Left = File.Size();
    std::vector<std::uint8_t> Block(Md5BlockSize);
    TMd5Context Context = StartMd5();
    // A file of 250,000 bytes goes in as 102,400, 102,400 and 45,200; an empty file skips the loop
    // and still gets the digest of no bytes.
    while (Left > 0) {
        const auto Wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(Left, static_cast<std::int64_t>(Block.size())));
        const std::size_t Count = ReadBlock(File, Block.data(), Wanted);
        UpdateMd5(*Context, Block.data(), Count);
        if (Count < Wanted)
            break; // the file shrank meanwhile: digest what there was
        Left -= static_cast<std::int64_t>(Count);
        // An empty function is tested for first, since calling it would throw. A short last block,
        // such as those 45,200 bytes, does not ask.
        if (ShouldStop && Count == Block.size() && ShouldStop())
            return {};
    }
    return Md5DigestText(FinishMd5(*Context));
}
