/*
 * Keeps header fields as a vector of lines in which a folded field takes up several neighbours:
 * its first line, then lines that begin with a blank. SetValue writes that layout through Fold,
 * and ValueFromIndex joins it again, both relying on ContinuationEnd to find where a field stops.
 * Lookups go by the first character of NameValueSeparator, so that text must not be empty.
 */
#include "http/header_list.h"

#include "http/text_utils.h"

namespace dualserv::http {

namespace {

constexpr std::size_t kUsualLines = 8;

bool IsContinuation(const std::string& line) {
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

} // namespace

std::string THeaderList::NameOf(std::size_t index) const {
    const std::string& line = lines_[index];
    const char nameEnd = NameValueSeparator.front();
    const auto position = line.find(nameEnd);
    return position == std::string::npos ? std::string() : line.substr(0, position);
}

std::string THeaderList::Names(std::size_t index) const {
    // CaseSensitive changes only the case reported here; lookups ignore case either way.
    return CaseSensitive ? NameOf(index) : UpperCase(NameOf(index));
}

// Returns the index just after the field's last line, which is index + 1 for an unfolded field.
std::size_t THeaderList::ContinuationEnd(std::size_t index) const {
    std::size_t end = index + 1;
    while (end < lines_.size() && IsContinuation(lines_[end])) {
        ++end;
    }
    return end;
}

std::string THeaderList::ValueFromIndex(std::size_t index) const {
    if (index >= lines_.size()) {
        return {};
    }
    const std::string& line = lines_[index];
    const auto position = line.find(NameValueSeparator.front());
    if (position == std::string::npos) {
        return {};
    }
    std::string value = line.substr(position + 1);
    if (UnfoldLines) {
        for (std::size_t next = index + 1; next < ContinuationEnd(index); ++next) {
            // Lines "X: a" and "  b" give "a b": each join leaves one blank, whatever the indent
            // was.
            value = std::string(Trim(value)) + " " + std::string(Trim(lines_[next]));
        }
    }
    return std::string(Trim(value));
}

int THeaderList::IndexOfName(std::string_view name) const {
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        const auto position = lines_[index].find(NameValueSeparator.front());
        if (position != std::string::npos &&
            SameText(std::string_view(lines_[index]).substr(0, position), name)) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

std::string THeaderList::Values(std::string_view name) const {
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(static_cast<std::size_t>(index));
}

void THeaderList::SetValue(std::string_view name, std::string_view value) {
    const int found = IndexOfName(name);
    if (value.empty()) {
        if (found >= 0) {
            const auto index = static_cast<std::size_t>(found);
            // With folding, the continuation lines go too; left behind, they would attach to the
            // field before.
            const auto end = FoldLines ? ContinuationEnd(index) : index + 1;
            lines_.erase(lines_.begin() + index, lines_.begin() + end);
        }
        return;
    }
    std::string line;
    line.reserve(name.size() + NameValueSeparator.size() + value.size());
    line.append(name).append(NameValueSeparator).append(value);
    if (!FoldLines) {
        // One line in, one line out: no list of folded pieces to build.
        if (found < 0) {
            if (lines_.empty()) {
                lines_.reserve(kUsualLines); // a response's fields, without regrowing one by one
            }
            lines_.push_back(std::move(line));
        } else {
            lines_[static_cast<std::size_t>(found)] = std::move(line);
        }
        return;
    }
    std::vector<std::string> replacement = Fold(line);
    if (found < 0) {
        lines_.insert(lines_.end(), replacement.begin(), replacement.end());
        return;
    }
    const auto index = static_cast<std::size_t>(found);
    // Old and new value may take different numbers of lines, so the whole field is erased and the
    // new lines go in at the same index, which keeps the field's place.
    lines_.erase(lines_.begin() + index, lines_.begin() + ContinuationEnd(index));
    lines_.insert(lines_.begin() + index, replacement.begin(), replacement.end());
}

void THeaderList::Extract(std::string_view name, std::vector<std::string>& values) const {
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        if (SameText(NameOf(index), name)) {
            values.push_back(ValueFromIndex(index));
        }
    }
}

std::vector<std::string> THeaderList::Fold(const std::string& line) const {
    std::vector<std::string> folded;
    std::string rest = line;
    // With FoldLength 10, "A: bb, cc dd" breaks at the blank at index 9 into "A: bb, cc" and "
    // dd".
    while (rest.size() > FoldLength) {
        // Break after the last blank or comma before the limit that is not inside quotes.
        std::size_t breakAfter = std::string::npos;
        // Each pass may start unquoted, because the break before it lay outside quotes.
        bool quoted = false;
        for (std::size_t i = 0; i < FoldLength; ++i) {
            if (rest[i] == '"') {
                quoted = !quoted;
            } else if (!quoted && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == ',')) {
                breakAfter = i;
            }
        }
        // Index 0 can be the blank put in front of a continuation; breaking there would give the
        // same rest again and never end. Text with no usable break therefore stays on one overlong
        // line.
        if (breakAfter == std::string::npos || breakAfter == 0) {
            break;
        }
        folded.emplace_back(TrimRight(std::string_view(rest).substr(0, breakAfter + 1)));
        const auto tail = TrimLeft(std::string_view(rest).substr(breakAfter + 1));
        if (tail.empty()) {
            return folded;
        }
        // The leading blank is what marks the line as a continuation for IsContinuation.
        rest = " " + std::string(tail);
    }
    folded.emplace_back(TrimRight(rest));
    return folded;
}

} // namespace dualserv::http
