#include "host/AprsIsLineReader.h"

#include <algorithm>

namespace qm {

namespace {

// Where the first CR or LF is: find_first_of would look each byte up in the pair with a call
// of its own, the larger part of what splitting a busy feed costs.
std::size_t LineEnd(std::string_view bytes) {
  const auto at = std::find_if(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n'; });
  return at == bytes.end() ? std::string_view::npos : static_cast<std::size_t>(at - bytes.begin());
}

}  // namespace

void TAprsIsLineReader::Feed(std::string_view bytes, const TOnLine& onLine) {
  while (!bytes.empty()) {
    const auto end = LineEnd(bytes);
    const auto part = bytes.substr(0, end);
    if (!FTooLong) {
      if (FLine.size() + part.size() > FMaxLine) {
        FTooLong = true;
        FLine.clear();
        FLine.shrink_to_fit();
      } else {
        FLine += part;
      }
    }
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
    if (FTooLong) {
      ++FDropped;
      FTooLong = false;
    } else if (!FLine.empty()) {
      std::string line;
      line.swap(FLine);
      if (onLine) onLine(line);
    }
  }
}

void TAprsIsLineReader::Reset() {
  FLine.clear();
  FTooLong = false;
}

}  // namespace qm
