/*
 * Maps file-name extensions to content types through two parallel vectors searched from the front.
 * FillTable runs the application's handler or, on an empty table, FillDefault, which overlays the
 * built-in lines with the host's registry and passes them through LoadFromList to AddType.
 * TypeOfFile looks an extension up and tries the filling once more on a miss.
 */
#include "http/mime_table.h"

#include "http/http_errors.h"
#include "http/text_utils.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace dualserv::http {

namespace {

// From the last "." on, unless a "\" or ":" follows it.
std::string ExtensionOf(std::string_view fileName) {
    // "Photo.JPG" gives ".jpg"; "a.b\c" gives nothing, as its dot belongs to a directory.
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos ||
        fileName.find_first_of("\\:", dot) != std::string_view::npos) {
        return {};
    }
    return LowerCase(fileName.substr(dot));
}

} // namespace

TMimeTable::TMimeTable(bool autoFill) {
    if (autoFill) {
        // OnFillTable cannot be set yet, so this is the built-in filling. To use only a handler,
        // construct with false and set it; the first miss then calls it.
        FillTable();
    }
}

void TMimeTable::FillTable() {
    // A handler runs on every call, thus on every miss of TypeOfFile, and may find its entries
    // already there: AddType raises on those, while LoadFromList clears first.
    if (OnFillTable) {
        OnFillTable(*this);
    } else if (extensions_.empty()) {
        FillDefault();
    }
}

void TMimeTable::FillDefault() {
    std::vector<std::string> lines = DefaultMimeLines();
    std::ifstream registry(kTypeRegistryFile);
    if (registry) {
        OverlayTypeRegistry(lines, registry);
    }
    LoadFromList(lines, '=');
}

void OverlayTypeRegistry(std::vector<std::string>& lines, std::istream& registry) {
    std::unordered_map<std::string, std::size_t> firstLine; // extension -> its first line
    for (std::size_t i = lines.size(); i-- > 0;) {
        firstLine[LowerCase(std::string_view(lines[i]).substr(0, lines[i].find('=')))] = i;
    }
    std::string entry;
    while (std::getline(registry, entry)) {
        // "text/html html HTM # note" yields the type and the keys ".html" and ".htm". A blank or
        // comment line yields no words and changes nothing.
        std::istringstream words(entry.substr(0, entry.find('#')));
        std::string type;
        std::string extension;
        words >> type;
        while (words >> extension) {
            const std::string key = "." + LowerCase(extension);
            // lines.size() is the index the appended line will get, so a later registry entry for
            // the same extension replaces that line.
            const auto [found, added] = firstLine.try_emplace(key, lines.size());
            if (added) {
                lines.push_back(key + "=" + type);
            } else {
                lines[found->second] = key + "=" + type;
            }
        }
    }
}

std::string ContentTypeWithCharset(std::string_view type) {
    std::string value(type);
    if (value.starts_with("text/")) {
        value += "; charset=utf-8";
    }
    return value;
}

void TMimeTable::LoadFromList(const std::vector<std::string>& lines, char separator) {
    extensions_.clear();
    types_.clear();
    for (const auto& line : lines) {
        const auto position = line.find(separator);
        const std::string extension =
            position == std::string::npos ? std::string() : LowerCase(line.substr(0, position));
        if (extension.empty() || IndexOfExtension(extension) >= 0) {
            continue;
        }
        // A line without the separator had an empty extension and was skipped, so position is
        // valid here.
        AddType(extension, std::string_view(line).substr(position + 1));
    }
}

void TMimeTable::AddType(std::string_view extension, std::string_view mimeType) {
    std::string key = LowerCase(extension);
    if (key.empty()) {
        throw EHTTPServerError("Extension is empty");
    }
    if (key.front() != '.') {
        key = "." + key;
    }
    std::string type = LowerCase(mimeType);
    if (type.empty()) {
        throw EHTTPServerError("Mimetype is empty");
    }
    // Checked after lower-casing and adding the dot, so "HTML" collides with ".html". All checks
    // come before the two appends, which keeps the vectors parallel.
    if (IndexOfExtension(key) >= 0) {
        throw EHTTPServerError("Extension already exits");
    }
    extensions_.push_back(std::move(key));
    types_.push_back(std::move(type));
}

// Compares exactly, so callers pass lower case with the dot.
int TMimeTable::IndexOfExtension(std::string_view extension) const {
    const auto found = std::find(extensions_.begin(), extensions_.end(), extension);
    return found == extensions_.end() ? -1 : static_cast<int>(found - extensions_.begin());
}

std::string TMimeTable::TypeOfFile(std::string_view fileName) {
    const std::string extension = ExtensionOf(fileName);
    int index = IndexOfExtension(extension);
    if (index < 0) {
        FillTable();
        index = IndexOfExtension(extension);
    }
    return index < 0 ? "application/octet-stream" : types_[static_cast<std::size_t>(index)];
}

} // namespace dualserv::http
