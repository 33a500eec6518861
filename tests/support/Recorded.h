#pragma once
// What a test recorded along the way, read back a batch at a time: the texts of the message
// boxes shown, and the lines a recording stand-in library wrote to its log.
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageService.h"

// The texts of the boxes shown since the last call (the record is emptied).
inline std::vector<std::string> TakeBoxTexts(TRecordingMessageService& Boxes) {
    std::vector<std::string> texts;
    for (const auto& e : Boxes.entries) texts.push_back(e.text);
    Boxes.entries.clear();
    return texts;
}

// The lines of Log that Keep accepts, past the first Seen of them; Seen becomes their count.
inline std::vector<std::string> NewLogLines(const std::string& Log, size_t& Seen,
                                            const std::function<bool(const std::string&)>& Keep) {
    std::vector<std::string> lines;
    std::ifstream in(Log);
    for (std::string line; std::getline(in, line);)
        if (Keep(line)) lines.push_back(line);
    std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(Seen, lines.size())), lines.end());
    Seen = lines.size();
    return fresh;
}
