#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dualserv::http {

// Header fields as raw lines "Name: value", with lookups by name and folded continuation lines.
class THeaderList {
public:
    std::string NameValueSeparator = ": ";
    bool CaseSensitive = false; // when false, Names reports names upper-cased
    bool UnfoldLines = true;
    bool FoldLines = true;
    std::size_t FoldLength = 78;

    std::size_t Count() const { return lines_.size(); }
    const std::string& operator[](std::size_t index) const { return lines_.at(index); }
    const std::vector<std::string>& Lines() const { return lines_; }
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Assign(std::vector<std::string> lines) { lines_ = std::move(lines); }
    void Clear() { lines_.clear(); }

    // The text before the line's first ":", or empty when it has none.
    std::string Names(std::size_t index) const;
    // The value of line `index`, with its continuation lines when unfolding; empty out of range.
    std::string ValueFromIndex(std::size_t index) const;
    // The first line whose name equals `name` regardless of case, or -1.
    int IndexOfName(std::string_view name) const;
    std::string Values(std::string_view name) const;
    // Replaces the named line in place or appends it; an empty value deletes the line.
    void SetValue(std::string_view name, std::string_view value);
    // Appends the value of every line named `name`, in order.
    void Extract(std::string_view name, std::vector<std::string>& values) const;

private:
    std::string NameOf(std::size_t index) const;
    std::size_t ContinuationEnd(std::size_t index) const;
    std::vector<std::string> Fold(const std::string& line) const;

    std::vector<std::string> lines_;
};

} // namespace dualserv::http
