#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace dualserv::http {

// File-name extension to content type. Filled once, then only read (by any number of threads).
class TMimeTable {
public:
    using TFillTableEvent = std::function<void(TMimeTable&)>;

    explicit TMimeTable(bool autoFill = true);
    virtual ~TMimeTable() = default;

    // Replaces the built-in filling when set.
    TFillTableEvent OnFillTable;

    virtual void FillTable();
    // The built-in lines overlaid with the host's registry (kTypeRegistryFile), when it exists.
    virtual void FillDefault();
    // Replaces the content with "extension<separator>type" lines; the first line per extension
    // wins and lines without an extension are skipped.
    void LoadFromList(const std::vector<std::string>& lines, char separator = '=');
    // Raises EHTTPServerError for an empty extension or type, or an extension already present.
    void AddType(std::string_view extension, std::string_view mimeType);
    // The type for a file name's extension, or "application/octet-stream".
    std::string TypeOfFile(std::string_view fileName);
    std::size_t Count() const { return extensions_.size(); }

private:
    int IndexOfExtension(std::string_view extension) const;

    std::vector<std::string> extensions_; // each with its ".", lower case
    std::vector<std::string> types_;      // lower case, parallel to extensions_
};

// The built-in "extension=type" lines, in their order.
const std::vector<std::string>& DefaultMimeLines();

// The host's file-type registry: "type ext ext ..." lines, "#" comments.
inline constexpr const char* kTypeRegistryFile = "/etc/mime.types";

// Overlays "extension=type" lines with a registry in the form of kTypeRegistryFile: for each of
// its extensions, the first line for it (case aside) takes the registry's type, or a line is
// appended when there is none.
void OverlayTypeRegistry(std::vector<std::string>& lines, std::istream& registry);

// The type as a Content-Type field value: text types say that their bytes are UTF-8.
std::string ContentTypeWithCharset(std::string_view type);

} // namespace dualserv::http
