// Parsing of the fault flags and of fault scripts.
#include "tools/mediaserver/FaultSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mediaserver {

namespace {

// Accepts only text strtod consumes whole with a value in [low, high]: "2.5" in 0..3600 gives 2.5,
// while "2.5s" or "" fails and leaves out unchanged.
bool toNumber(const std::string& text, double low, double high, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// The bounds are checked on the long before narrowing, so with int-sized bounds the cast is exact;
// "65537" against a high of 65536 fails.
bool toInt(const std::string& text, long low, long high, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// Switches must come without a value and the valued names with one; isFault and applyScript use
// these sets to check script lines.
const std::set<std::string> kSwitches = {"refuse-connections", "wrong-conf-id", "split-frames"};
const std::set<std::string> kValued = {"accept-after", "close-after", "silent-after", "return-code",
                                       "trailer", "oversized-answer", "rtp-drop", "rtp-duplicate",
                                       "rtp-reorder", "rtp-garbage", "web-delay", "seed"};

}  // namespace

// For an unknown name takesValue is set to false as well.
bool FaultSettings::isFault(const std::string& name, bool& takesValue) {
    takesValue = kValued.count(name) > 0;
    return takesValue || kSwitches.count(name) > 0;
}

// A switch ignores value; an unknown name returns false with its own message, and a bad value gets
// the generic message at the end.
bool FaultSettings::apply(const std::string& name, const std::string& value, std::string& error) {
    bool ok = true;
    int code = 0;
    if (name == "refuse-connections") refuseConnections = true;
    else if (name == "wrong-conf-id") wrongConfId = true;
    else if (name == "split-frames") splitFrames = true;
    else if (name == "accept-after") ok = toNumber(value, 0, 3600, acceptAfterSeconds);
    else if (name == "close-after") ok = toNumber(value, 0, 3600, closeAfterSeconds);
    else if (name == "silent-after") ok = toNumber(value, 0, 3600, silentAfterSeconds);
    else if (name == "trailer") ok = toInt(value, 0, 65536, trailerBytes);
    else if (name == "web-delay") ok = toInt(value, 0, 60000, webDelayMs);
    else if (name == "rtp-drop") ok = toNumber(value, 0, 100, dropPercent);
    else if (name == "rtp-duplicate") ok = toNumber(value, 0, 100, duplicatePercent);
    else if (name == "rtp-reorder") ok = toNumber(value, 0, 100, reorderPercent);
    else if (name == "rtp-garbage") ok = toNumber(value, 0, 100, garbagePercent);
    else if (name == "seed") {
        int seedValue = 0;
        // The range fits an int, so the value is stored unchanged as unsigned.
        ok = toInt(value, 0, 2147483647, seedValue);
        seed = static_cast<unsigned>(seedValue);
    } else if (name == "oversized-answer") {
        // Codes accumulate across repeated flags; a repeated code stays one entry.
        ok = toInt(value, 1, 99999, code);
        if (ok) oversizedAnswers.insert(code);
    } else if (name == "return-code") {
        // CODE or CODE=RC; a bare code answers ReturnCode 1.
        const auto equals = value.find('=');
        int returnCode = 1;
        ok = toInt(value.substr(0, equals), 1, 99999, code) &&
             (equals == std::string::npos || toInt(value.substr(equals + 1), -2147483647, 2147483647, returnCode));
        if (ok) returnCodes[code] = returnCode;
    } else {
        error = "unknown fault: " + name;
        return false;
    }
    if (!ok) error = "bad value for --" + name + ": '" + value + "'";
    return ok;
}

// Stops at the first bad line with "path:number:" before the reason; faults set by earlier lines
// stay set.
bool FaultSettings::applyScript(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the fault script " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // '#' anywhere cuts the rest of the line, so no value can contain it.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string name, value, extra;
        // Blank and comment-only lines are skipped but still counted for the line number.
        if (!(words >> name)) continue;
        words >> value >> extra;
        // "--trailer 100" and "trailer 100" are both accepted.
        if (name.rfind("--", 0) == 0) name.erase(0, 2);
        bool takesValue = false;
        // takesValue == value.empty() rejects a switch given a value and a valued fault given
        // none; a third word rejects the line too.
        if (!isFault(name, takesValue) || takesValue == value.empty() || !extra.empty()) {
            error = path + ":" + std::to_string(number) + ": not a fault line: " + line;
            return false;
        }
        if (!apply(name, value, error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

}  // namespace mediaserver
